#include "testing/apng_reader.h"

#include <zlib.h>

#include <cstdlib>

namespace tavrel::testing {

namespace {

std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
  return std::uint32_t(std::uint8_t(bytes[at])) << 24 |
         std::uint32_t(std::uint8_t(bytes[at + 1])) << 16 |
         std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint8_t(bytes[at + 3]);
}

std::vector<std::uint8_t> Inflate(const std::string& data, std::size_t size) {
  std::vector<std::uint8_t> out(size);
  uLongf length = size;
  if (uncompress(out.data(), &length, reinterpret_cast<const Bytef*>(data.data()), data.size()) !=
          Z_OK ||
      length != size) {
    return {};
  }
  return out;
}

std::vector<std::uint8_t> Unfilter(const std::vector<std::uint8_t>& data, int width, int height,
                                   int channels) {
  const std::size_t row = std::size_t(width) * channels;
  std::vector<std::uint8_t> out(row * height);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = data.data() + y * (row + 1);
    std::uint8_t* cur = out.data() + y * row;
    const std::uint8_t* up = y > 0 ? cur - row : nullptr;
    for (std::size_t i = 0; i < row; ++i) {
      const int a = i >= std::size_t(channels) ? cur[i - channels] : 0;
      const int b = up ? up[i] : 0;
      const int c = up && i >= std::size_t(channels) ? up[i - channels] : 0;
      int p = 0;
      switch (in[0]) {
        case 0:
          p = 0;
          break;
        case 1:
          p = a;
          break;
        case 2:
          p = b;
          break;
        case 3:
          p = (a + b) / 2;
          break;
        case 4: {
          const int e = a + b - c, pa = std::abs(e - a), pb = std::abs(e - b), pc = std::abs(e - c);
          p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default:
          return {};
      }
      cur[i] = std::uint8_t(in[1 + i] + p);
    }
  }
  return out;
}

}  // namespace

Animation ReadAnimation(const std::string& bytes) {
  Animation a;
  if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return a.error = "no signature", a;
  std::string data;
  std::uint32_t sequence = 0;
  bool in_frame = false;
  const auto end_frame = [&] {
    if (!in_frame) return;
    const std::size_t size = (std::size_t(a.width) * a.channels + 1) * a.height;
    a.pixels.push_back(Unfilter(Inflate(data, size), a.width, a.height, a.channels));
    data.clear();
    in_frame = false;
  };
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::uint32_t size = BigEndian(bytes, at);
    const std::string type = bytes.substr(at + 4, 4);
    const std::string body = bytes.substr(at + 8, size);
    const std::uint32_t crc = crc32(crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4),
                                    reinterpret_cast<const Bytef*>(body.data()), size);
    if (crc != BigEndian(bytes, at + 8 + size)) return a.error = "bad CRC in " + type, a;
    at += 12 + size;
    if (type == "IHDR") {
      a.width = int(BigEndian(body, 0));
      a.height = int(BigEndian(body, 4));
      a.channels = body[9] == 6 ? 4 : 3;
    } else if (type == "acTL") {
      a.frames = BigEndian(body, 0);
      a.plays = BigEndian(body, 4);
    } else if (type == "tEXt") {
      const std::size_t zero = body.find('\0');
      a.texts.push_back(body.substr(0, zero) + "=" + body.substr(zero + 1));
    } else if (type == "fcTL" || type == "fdAT") {
      if (BigEndian(body, 0) != sequence++) return a.error = "sequence out of order", a;
      if (type == "fcTL") {
        end_frame();
        in_frame = true;
        if (int(BigEndian(body, 4)) != a.width || int(BigEndian(body, 8)) != a.height ||
            BigEndian(body, 12) != 0 || BigEndian(body, 16) != 0) {
          return a.error = "a frame not the whole picture", a;
        }
        a.delays.push_back({(std::uint8_t(body[20]) << 8) | std::uint8_t(body[21]),
                            (std::uint8_t(body[22]) << 8) | std::uint8_t(body[23])});
      } else {
        data += body.substr(4);
      }
    } else if (type == "IDAT") {
      if (!in_frame) return a.error = "IDAT outside the first frame", a;
      data += body;
    } else if (type == "IEND") {
      end_frame();
      return a;
    }
  }
  a.error = "no IEND";
  return a;
}

}  // namespace tavrel::testing
