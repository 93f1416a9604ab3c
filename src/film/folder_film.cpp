#include "film/folder_film.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <vector>

#include "film/video_writer.h"
#include "outputs/png_sink.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "platform/output_set.h"
#include "png/apng_writer.h"

namespace tavrel {

namespace {

namespace fs = std::filesystem;

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The header's lines "KEY : value", the first of each key.
std::map<std::string, std::string> HeaderKeys(const std::string& header_path) {
  std::map<std::string, std::string> keys;
  std::ifstream in(header_path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = Trimmed(line.substr(0, colon));
    if (!key.empty()) keys.emplace(key, Trimmed(line.substr(colon + 1)));
  }
  return keys;
}

std::string Stem(const std::string& grid_name) {
  const std::size_t dot = grid_name.rfind('.');
  return dot == std::string::npos || dot == 0 ? grid_name : grid_name.substr(0, dot);
}

// The frame as its PNG holds it, red, green, blue (and alpha when `alpha`) bytes a pixel.
QImage ReadFrame(const FilmFrame& frame) {
  QImage image(QString::fromStdString(frame.png_path), "PNG");
  if (image.isNull()) {
    throw IoError(0, Format("cannot read the picture '%s' for the film", {frame.png_path}));
  }
  return image;
}

void DrawLabel(QImage& image, const std::string& text) {
  if (text.empty()) return;
  QPainter painter(&image);
  QFont font = painter.font();
  font.setPixelSize(std::max(10, std::min(image.height(), image.width()) / 24));
  painter.setFont(font);
  const QString label = QString::fromStdString(text);
  const int pad = font.pixelSize() / 3 + 1;
  QRect box = painter.fontMetrics().boundingRect(label);
  box.moveTopLeft(QPoint(pad, pad));
  painter.fillRect(box.adjusted(-pad, -pad, pad, pad), QColor(255, 255, 255, 255));
  painter.setPen(Qt::black);
  painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, label);
}

// The "Comment" text of the PNG at `path` before its image data, or empty.
std::string StoredRecord(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char signature[8];
  if (!in.read(signature, 8)) return {};
  for (;;) {
    unsigned char head[8];
    if (!in.read(reinterpret_cast<char*>(head), 8)) return {};
    const std::uint32_t size = std::uint32_t(head[0]) << 24 | std::uint32_t(head[1]) << 16 |
                               std::uint32_t(head[2]) << 8 | head[3];
    const std::string type(reinterpret_cast<char*>(head) + 4, 4);
    if (type == "IDAT" || type == "IEND" || size > (1u << 24)) return {};
    std::string data(size, '\0');
    if (!in.read(data.data(), size) || !in.ignore(4)) return {};
    if (type == "tEXt" && data.rfind(std::string("Comment") + '\0', 0) == 0) return data.substr(8);
  }
}

}  // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      std::size_t ei = i;
      std::size_t ej = j;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      // Compare values: leading zeros aside, a longer run is larger.
      std::size_t si = i;
      std::size_t sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      if (ei - si != ej - sj) return ei - si < ej - sj;
      const int order = a.compare(si, ei - si, b, sj, ej - sj);
      if (order != 0) return order < 0;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  if ((i < a.size()) != (j < b.size())) return j < b.size();
  return a < b;
}

std::string FilmPath(const std::string& folder, const std::string& extension) {
  fs::path normal = fs::path(folder).lexically_normal();
  if (normal.filename().empty()) normal = normal.parent_path();
  std::string own = normal.filename().string();
  if (own.empty() || own == "." || own == "..") {
    own = fs::absolute(folder).lexically_normal().filename().string();
  }
  if (own.empty()) own = "film";
  return (fs::path(folder) / (own + ".tavrel." + extension)).string();
}

std::string FrameLabel(const std::string& text, const std::string& grid_name,
                       const std::string& header_path) {
  if (text.find('{') == std::string::npos) return text;
  const std::map<std::string, std::string> keys = HeaderKeys(header_path);
  std::string label;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    const std::size_t close = open == std::string::npos ? open : text.find('}', open);
    if (close == std::string::npos) {
      label += text.substr(at);
      break;
    }
    label += text.substr(at, open - at);
    const std::string key = text.substr(open + 1, close - open - 1);
    const auto found = keys.find(key);
    if (key == "name") {
      label += Stem(grid_name);
    } else if (found != keys.end()) {
      label += found->second;
    } else {
      label += text.substr(open, close - open + 1);
    }
    at = close + 1;
  }
  return label;
}

std::optional<std::string> MixedSizes(
    const std::vector<std::pair<std::string, std::pair<int, int>>>& sizes) {
  for (const auto& [name, size] : sizes) {
    if (size == sizes.front().second) continue;
    const auto& first = sizes.front();
    return Format(
        "the grids differ in size: %s is %d x %d, %s is %d x %d",
        {first.first, first.second.first, first.second.second, name, size.first, size.second});
  }
  return std::nullopt;
}

std::string FilmRecord(const std::vector<FilmFrame>& frames, const FilmOptions& options) {
  std::string record = Format("fps %d; label %s; frames", {options.fps, options.label});
  for (const FilmFrame& frame : frames) record += " " + frame.name + ";";
  return record;
}

bool FilmIsCurrent(const std::string& path, const std::vector<FilmFrame>& frames,
                   const FilmOptions& options) {
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(path, error))) return false;
  const fs::file_time_type film_time = fs::last_write_time(path, error);
  if (error) return false;
  for (const FilmFrame& frame : frames) {
    const fs::file_time_type time = fs::last_write_time(frame.png_path, error);
    if (error || time > film_time) return false;
  }
  const bool apng = fs::path(path).extension() == ".apng";
  return (apng ? StoredRecord(path) : VideoComment(path)) == FilmRecord(frames, options);
}

const char* FilmExtension(FilmFormat format) {
  return format == FilmFormat::kApng ? "apng" : format == FilmFormat::kWebm ? "webm" : "mp4";
}

void WriteFilm(const std::string& path, FilmFormat format, const std::vector<FilmFrame>& frames,
               const FilmOptions& options, ColorValue pad) {
  OutputSet set;
  const std::string staged = set.Stage(path);
  {
    QImage first = ReadFrame(frames.front());
    const QSize size = first.size();
    const bool alpha = first.hasAlphaChannel();
    const QImage::Format pixels = alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    // A frame as the encoder takes it: its pixels in the film's format, its label drawn.
    const auto prepare = [&](QImage image, const FilmFrame& frame) {
      if (image.size() == size) {
        image.convertTo(pixels);
        DrawLabel(image, FrameLabel(options.label, frame.name, frame.header_path));
      }
      return image;
    };
    const int count = static_cast<int>(frames.size());
    std::unique_ptr<ApngWriter> apng;
    std::unique_ptr<VideoWriter> video;
    if (format == FilmFormat::kApng) {
      apng = std::make_unique<ApngWriter>(staged, size.width(), size.height(), alpha, count,
                                          options.fps, kSoftwareText, FilmRecord(frames, options));
    } else {
      video = std::make_unique<VideoWriter>(
          staged, format == FilmFormat::kWebm ? VideoCodec::kVp9 : VideoCodec::kH264, size.width(),
          size.height(), options.fps, pad, FilmRecord(frames, options));
    }
    std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(size.height()));
    // The next frame is read and labelled on another thread while this one is encoded: two
    // frames in memory at most.
    std::future<QImage> next =
        std::async(std::launch::async, [&] { return prepare(std::move(first), frames.front()); });
    for (std::size_t f = 0; f < frames.size(); ++f) {
      QImage image = next.get();
      if (f + 1 < frames.size()) {
        next = std::async(std::launch::async,
                          [&, f] { return prepare(ReadFrame(frames[f + 1]), frames[f + 1]); });
      }
      if (image.size() != size) {
        throw ConvertError(Format("the pictures differ in size: %s is %d x %d, %s is %d x %d",
                                  {frames.front().name, size.width(), size.height(), frames[f].name,
                                   image.width(), image.height()}));
      }
      for (std::size_t y = 0; y < rows.size(); ++y) {
        rows[y] = image.constScanLine(static_cast<int>(y));
      }
      if (apng) apng->AddFrame(rows.data());
      if (video) video->AddFrame(rows.data(), alpha ? 4 : 3);
    }
    if (apng) apng->Finish();
    if (video) video->Finish();
  }
  set.Commit();
}

}  // namespace tavrel
