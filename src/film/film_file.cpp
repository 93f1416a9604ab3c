#include "film/film_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tavrel {

std::optional<FilmFile> FilmFile::Open(const std::string& path) {
  // Non-blocking, so that a pipe or device under the film's name is refused, not waited on.
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FilmFile(std::move(fd), static_cast<std::uint64_t>(info.st_size),
                  std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec);
}

bool FilmFile::ReadAt(std::uint64_t offset, void* out, std::size_t count) const {
  if (offset > size_ || count > size_ - offset) return false;
  auto* to = static_cast<unsigned char*>(out);
  while (count > 0) {
    const ssize_t got = ::pread(fd_.get(), to, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    to += got;
    offset += static_cast<std::uint64_t>(got);
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

namespace {

std::uint32_t BigEndian32(const unsigned char* b) {
  return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

// The CRC of `count` bytes at `offset` continued from `crc`, read in pieces; empty when they
// cannot be read.
std::optional<std::uint32_t> CrcOf(const FilmFile& file, std::uint64_t offset, std::uint64_t count,
                                   std::uint32_t crc, std::vector<unsigned char>& buffer) {
  while (count > 0) {
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer.size()));
    if (!file.ReadAt(offset, buffer.data(), piece)) return std::nullopt;
    crc = static_cast<std::uint32_t>(crc32(crc, buffer.data(), static_cast<uInt>(piece)));
    offset += piece;
    count -= piece;
  }
  return crc;
}

// A comment longer than this is none of ours, and is not held in memory.
constexpr std::uint32_t kLongestComment = 1u << 24;

}  // namespace

std::optional<std::string> WholeApngComment(const FilmFile& file, std::size_t frames) {
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  unsigned char signature[8];
  if (!file.ReadAt(0, signature, 8) || std::memcmp(signature, kSignature, 8) != 0) {
    return std::nullopt;
  }
  // A film cut short lacks its end: told before its chunks are read.
  static constexpr unsigned char kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 'B', '`', 0x82};
  unsigned char end[12];
  if (file.size() < 8 + 12 || !file.ReadAt(file.size() - 12, end, 12) ||
      std::memcmp(end, kEnd, 12) != 0) {
    return std::nullopt;
  }
  std::vector<unsigned char> buffer(1 << 16);
  std::optional<std::string> comment;
  std::optional<std::uint32_t> counted;  // acTL's frame count
  std::size_t controls = 0;              // fcTL chunks
  bool image = false;                    // an IDAT came
  for (std::uint64_t at = 8;;) {
    unsigned char head[8];
    if (!file.ReadAt(at, head, 8)) return std::nullopt;
    const std::uint32_t length = BigEndian32(head);
    const std::string type(reinterpret_cast<const char*>(head) + 4, 4);
    if (length > 0x7FFFFFFFu || (at == 8) != (type == "IHDR")) return std::nullopt;
    const std::optional<std::uint32_t> crc =
        CrcOf(file, at + 8, length, static_cast<std::uint32_t>(crc32(0, head + 4, 4)), buffer);
    unsigned char stated[4];
    if (!crc || !file.ReadAt(at + 8 + length, stated, 4) || BigEndian32(stated) != *crc) {
      return std::nullopt;
    }
    if (type == "IEND") {
      if (length != 0 || at + 12 != file.size() || !image || counted != frames ||
          controls != frames) {
        return std::nullopt;
      }
      return comment.value_or(std::string());
    }
    if (type == "IDAT") image = true;
    if (type == "fcTL") ++controls;
    if (type == "acTL" && length == 8) {
      unsigned char data[4];
      if (!file.ReadAt(at + 8, data, 4)) return std::nullopt;
      counted = BigEndian32(data);
    }
    static constexpr char kKeyword[] = "Comment";  // with its NUL
    if (type == "tEXt" && !image && !comment && length >= sizeof kKeyword &&
        length <= kLongestComment) {
      std::string text(length, '\0');
      if (!file.ReadAt(at + 8, text.data(), length)) return std::nullopt;
      if (text.compare(0, sizeof kKeyword, kKeyword, sizeof kKeyword) == 0) {
        comment = text.substr(sizeof kKeyword);
      }
    }
    at += 12 + std::uint64_t{length};
  }
}

namespace {

// An EBML element's header at `at`: its ID's bytes must be `id`; its size (its data's bytes)
// follows as a variable-length number. Empty when it is not there whole or its size is unknown.
struct EbmlElement {
  std::uint64_t data_at;
  std::uint64_t size;
};
std::optional<EbmlElement> ReadElement(const FilmFile& file, std::uint64_t at,
                                       const unsigned char (&id)[4]) {
  unsigned char bytes[4];
  if (!file.ReadAt(at, bytes, 4) || std::memcmp(bytes, id, 4) != 0) return std::nullopt;
  unsigned char first;
  if (!file.ReadAt(at + 4, &first, 1) || first == 0) return std::nullopt;
  const int length = std::countl_zero(first) + 1;  // 1 to 8 bytes
  unsigned char rest[7];
  if (!file.ReadAt(at + 5, rest, static_cast<std::size_t>(length - 1))) return std::nullopt;
  std::uint64_t size = first & (0xFFu >> length);
  for (int i = 0; i < length - 1; ++i) size = size << 8 | rest[i];
  if (size == (std::uint64_t{1} << (7 * length)) - 1) return std::nullopt;  // unknown size
  return EbmlElement{at + 4 + static_cast<std::uint64_t>(length), size};
}

}  // namespace

bool WebmIsWhole(const FilmFile& file) {
  static constexpr unsigned char kEbml[4] = {0x1A, 0x45, 0xDF, 0xA3};
  static constexpr unsigned char kSegment[4] = {0x18, 0x53, 0x80, 0x67};
  const std::optional<EbmlElement> header = ReadElement(file, 0, kEbml);
  if (!header || header->size > file.size() - header->data_at) return false;
  const std::optional<EbmlElement> segment =
      ReadElement(file, header->data_at + header->size, kSegment);
  return segment && segment->data_at <= file.size() &&
         segment->size == file.size() - segment->data_at;
}

bool Mp4IsWhole(const FilmFile& file) {
  bool index = false;
  bool media = false;
  for (std::uint64_t at = 0; at < file.size();) {
    unsigned char head[16];
    if (!file.ReadAt(at, head, 8)) return false;
    const std::string type(reinterpret_cast<const char*>(head) + 4, 4);
    std::uint64_t size = BigEndian32(head);
    std::uint64_t header = 8;
    if (size == 1) {  // a 64-bit size follows
      if (!file.ReadAt(at + 8, head + 8, 8)) return false;
      size = std::uint64_t{BigEndian32(head + 8)} << 32 | BigEndian32(head + 12);
      header = 16;
    }
    // Size 0 ("to the end of the file") is what a muxer leaves when it never came back.
    if (size < header || size > file.size() - at || (at == 0) != (type == "ftyp")) return false;
    index = index || type == "moov";
    media = media || type == "mdat";
    at += size;
  }
  return index && media;
}

}  // namespace tavrel
