#include "batch/batch_report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "gallery/gallery.h"
#include "outputs/grid_outputs.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "platform/path.h"

namespace tavrel {

namespace {

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

// Whether `name` ends in `suffix`, letters compared in either case.
bool EndsWithIgnoringCase(const std::string& name, const std::string& suffix) {
  if (name.size() < suffix.size()) return false;
  const std::size_t at = name.size() - suffix.size();
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const auto a = static_cast<unsigned char>(name[at + i]);
    const auto b = static_cast<unsigned char>(suffix[i]);
    if (a != b && !(std::isalpha(a) && (a | 0x20) == (b | 0x20))) return false;
  }
  return true;
}

bool IsGridOrHeaderName(const std::string& name) {
  for (const char* ext : {".img", ".doc", ".rst", ".rdc"}) {
    if (EndsWithIgnoringCase(name, ext)) return true;
  }
  return false;
}

// The names of the files a run may write apart from a grid's own outputs: its folders' films
// (FilmPath: "<folder's name>.tavrel.apng", ...) and galleries (the page, its folder).
constexpr const char* kFilmSuffixes[] = {".tavrel.apng", ".tavrel.webm", ".tavrel.mp4"};

// Why `path` names a film, a gallery's page or its folder, or a file in that folder (also
// through a link to it), or empty.
std::optional<std::string> RunOutputProblem(const std::string& path, const std::string& name) {
  for (const char* suffix : kFilmSuffixes) {
    if (EndsWithIgnoringCase(name, suffix)) {
      return std::string("the name is that of a folder's film (NAME") + suffix + ")";
    }
  }
  if (name.size() == std::strlen(kGalleryPage) && EndsWithIgnoringCase(name, kGalleryPage)) {
    return std::string("the name is that of a gallery's page (") + kGalleryPage + ")";
  }
  const auto is_assets = [](const std::string& part) {
    return part.size() == std::strlen(kGalleryAssets) && EndsWithIgnoringCase(part, kGalleryAssets);
  };
  if (is_assets(name)) {
    return std::string("the name is that of a gallery's folder (") + kGalleryAssets + ")";
  }
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path given(path);
  const fs::path folder = fs::weakly_canonical(fs::absolute(given, error).parent_path(), error);
  for (const fs::path* whole : {&given, &folder}) {
    for (const fs::path& part : *whole) {
      if (is_assets(part.string())) {
        return std::string("it lies in a gallery's folder (") + kGalleryAssets + ")";
      }
    }
  }
  return std::nullopt;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A report that is a stream: written straight, a line at a time, never staged.
bool IsStream(const struct stat& st) { return S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode); }

}  // namespace

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = c < 0x80 ? 1 : Utf8SequenceLength(std::string_view(text).substr(i));
    if (c == '"' || c == '\\') {
      json += '\\';
      json += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F || length == 0) {
      // Control characters as themselves; a stray byte as the lone surrogate U+DC80..U+DCFF.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c < 0x80 ? c : 0xDC00 + c);
      json += escaped;
    } else {
      json.append(text, i, length);
      i += length;
      continue;
    }
    ++i;
  }
  return json + "\"";
}

std::optional<std::string> ReportNameProblem(const std::string& path) {
  if (path == "-") return std::nullopt;
  const std::size_t slash = path.find_last_of(kPathSeparator);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (IsGridOrHeaderName(name)) {
    return "the name is a grid's or a header's (.img, .doc, .rst, .rdc), and those are only read";
  }
  for (const OutputWriter& output : StandardOutputs()) {
    for (const char* grid : {".img", ".rst"}) {
      if (EndsWithIgnoringCase(name, grid + std::string(output.suffix))) {
        return "the name is that of a grid's output (NAME" + std::string(grid) + output.suffix +
               ")";
      }
    }
  }
  if (std::optional<std::string> why = RunOutputProblem(path, name)) return why;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;  // a new file, or told when created
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link, and links are never written through";
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (!S_ISREG(st.st_mode) && !IsStream(st)) {
    return "it is neither a plain file nor a pipe nor a character device";
  }
  return std::nullopt;
}

std::optional<std::string> ReportInputProblem(const std::string& path,
                                              const std::vector<std::string>& folders,
                                              const std::string& color_file) {
  struct stat report;
  if (path == "-" || ::stat(path.c_str(), &report) != 0 || !S_ISREG(report.st_mode)) {
    return std::nullopt;
  }
  struct stat other;
  if (!color_file.empty() && ::stat(color_file.c_str(), &other) == 0 && SameFile(report, other)) {
    return "it is the colour file";
  }
  // A grid or header reached through a link, or a hard link to one under the report's name.
  for (const std::string& folder : folders) {
    for (const std::string& name : TryReadFolder(folder).value_or(std::vector<std::string>{})) {
      const std::string file = JoinPath(folder, name);
      if (IsGridOrHeaderName(name) && ::stat(file.c_str(), &other) == 0 &&
          SameFile(report, other)) {
        return "it is " + EscapeControls("'" + file + "'") + " under another name";
      }
    }
  }
  return std::nullopt;
}

std::string ReportFailureText(const IoError& error) {
  if (error.system_code() == EPIPE) return "its reader has closed the pipe";
  return error.what();
}

BatchReport::BatchReport(const std::string& path) {
  struct stat st;
  if (path == "-") {
    out_ = BinaryWriter::Duplicate(kStdOut);
  } else if (::lstat(path.c_str(), &st) == 0 && IsStream(st)) {
    out_ = BinaryWriter::OpenStream(path);
  } else {
    out_ = std::make_unique<BinaryWriter>(staged_.Stage(path), BinaryWriter::Create::kNew);
  }
  if (!out_->ok()) throw IoError::FromErrno(out_->error());
}

void BatchReport::Line(const std::string& json) {
  const std::string line = json + "\n";
  out_->Write(line.data(), line.size());  // one write: a line is whole or absent
}

void BatchReport::Finish() {
  const bool written = out_->Close();
  if (!written) throw IoError::FromErrno(out_->error());
  if (staged_.staged() > 0) staged_.Commit();
}

void BatchReport::Grid(const std::string& folder, const GridResult& result, const char* status) {
  std::string json = "{\"folder\":" + JsonString(folder) + ",\"grid\":" + JsonString(result.name) +
                     ",\"status\":\"" + status + "\",\"message\":" + JsonString(result.message) +
                     ",\"range\":";
  json += result.range ? "[" + result.scale.Text(result.range->min) + "," +
                             result.scale.Text(result.range->max) + "]"
                       : std::string("null");
  json += ",\"outputs\":[";
  const std::string path = JoinPath(folder, result.name);
  for (std::size_t i = 0; i < result.outputs.size(); ++i) {
    const std::string file = result.name + result.outputs[i];
    const std::optional<std::uint64_t> bytes = FileSize(path + result.outputs[i]);
    json += (i > 0 ? ",{\"file\":" : "{\"file\":") + JsonString(file) +
            ",\"bytes\":" + (bytes ? std::to_string(*bytes) : std::string("null")) + "}";
  }
  json += "],\"seconds\":" + Number(result.seconds) + "}";
  Line(json);
}

void BatchReport::Film(const std::string& folder, const std::string& file, const char* status,
                       int frames, const std::vector<std::string>& left_out,
                       const std::string& message) {
  std::string json = "{\"folder\":" + JsonString(folder) + ",\"film\":" + JsonString(file) +
                     ",\"status\":\"" + status + "\",\"frames\":" + std::to_string(frames) +
                     ",\"left_out\":[";
  for (std::size_t i = 0; i < left_out.size(); ++i) {
    json += (i > 0 ? "," : "") + JsonString(left_out[i]);
  }
  Line(json + "],\"message\":" + JsonString(message) + "}");
}

void BatchReport::Summary(const BatchTotals& totals, double seconds, bool interrupted,
                          const std::vector<std::pair<std::string, std::string>>& failed_folders) {
  std::string folders;
  for (const auto& [folder, message] : failed_folders) {
    folders += std::string(folders.empty() ? "" : ",") + "{\"folder\":" + JsonString(folder) +
               ",\"message\":" + JsonString(message) + "}";
  }
  Line("{\"summary\":true,\"converted\":" + std::to_string(totals.converted) + ",\"warnings\":" +
       std::to_string(totals.warnings) + ",\"skipped\":" + std::to_string(totals.skipped) +
       ",\"failed\":" + std::to_string(totals.failed) + ",\"stopped\":" +
       std::to_string(totals.stopped) + ",\"not_started\":" + std::to_string(totals.not_started) +
       ",\"interrupted\":" + (interrupted ? "true" : "false") + ",\"seconds\":" + Number(seconds) +
       ",\"failed_folders\":[" + folders + "]}");
}

}  // namespace tavrel
