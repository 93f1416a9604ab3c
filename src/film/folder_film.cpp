#include "film/folder_film.h"

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <vector>

#include "film/film_encoders.h"
#include "film/video_writer.h"
#include "platform/format.h"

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

std::vector<FilmOutcome> WriteFilms(const std::vector<FilmTarget>& films,
                                    const std::vector<FilmFrame>& frames,
                                    const FilmOptions& options, ColorValue pad) {
  const auto started = std::chrono::steady_clock::now();
  FilmEncoders encoders(films, static_cast<int>(frames.size()), FilmRecord(frames, options),
                        options.fps, pad);
  try {
    // The next frame is read and labelled on another thread while this one is encoded: two
    // frames in memory at most.
    // A frame too large to hold is only opened there, and read here as it is encoded.
    const auto read = [&](std::size_t f) { return ReadPngFrame(frames[f], options); };
    std::future<PngFrame> next = std::async(std::launch::async, read, 0);
    for (std::size_t f = 0; f < frames.size() && encoders.writing(); ++f) {
      PngFrame frame = next.get();
      if (f + 1 < frames.size()) next = std::async(std::launch::async, read, f + 1);
      encoders.Add(frame, options);
    }
    encoders.Finish();
  } catch (const std::exception& error) {
    encoders.Fail(FailureText(error));
  }
  return encoders.Outcomes(
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

}  // namespace tavrel
