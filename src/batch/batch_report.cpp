/*
 * Writes a run's report as JSON Lines and settles beforehand whether its path may be used.
 * RunBatch shows the order the calls need: ReportNameProblem judges the path before the report is
 * opened, ReportInputProblem compares it with the run's inputs once the plan has named the
 * folders, then come the lines, and Finish last. Grid, Film and Summary each build one JSON object
 * and hand it to Line, the one place that writes to out_. staged_ is used for a plain file only,
 * so Finish has something to move into place just in that case.
 */
#include "batch/batch_report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "film/folder_film.h"
#include "gallery/gallery.h"
#include "outputs/grid_outputs.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "platform/json_writer.h"
#include "platform/path.h"

namespace tavrel {

namespace {

// Seconds to the millisecond, as every report has written them: "0.400".
Json Seconds(double value) {
  // Rounds to three decimals and keeps trailing zeros: 12.34567 becomes 12.346 and 2 becomes
  // 2.000.
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return JsonNumber(text);
}

// Whether `name` ends in `suffix`, letters compared in either case.
bool EndsWithIgnoringCase(const std::string& name, const std::string& suffix) {
  // Without this test the subtraction below would wrap around for a name shorter than the suffix.
  if (name.size() < suffix.size()) return false;
  const std::size_t at = name.size() - suffix.size();
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    // isalpha is defined only for values an unsigned char can hold, and a name may contain bytes
    // above 127.
    const auto a = static_cast<unsigned char>(name[at + i]);
    const auto b = static_cast<unsigned char>(suffix[i]);
    // Bit 0x20 is what separates the cases of an ASCII letter: 'I' (0x49) and 'i' (0x69) both give
    // 0x69. The isalpha test keeps other pairs that differ in that bit apart, such as '@' (0x40)
    // and '`' (0x60).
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
// Why `path` names a film, a gallery's page or its folder, or a file in that folder (also
// through a link to it), or empty.
std::optional<std::string> RunOutputProblem(const std::string& path, const std::string& name) {
  for (const FilmForm& form : FilmForms()) {
    const std::string suffix = std::string(".tavrel.") + form.extension;
    if (EndsWithIgnoringCase(name, suffix)) {
      return std::string("the name is that of a folder's film (NAME") + suffix + ")";
    }
  }
  // Equal lengths turn the suffix test into a test of the whole name, so "my-tavrel.html" is not
  // taken for the page "tavrel.html".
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
  // Resolves links in the parent folder only, and works when its last parts do not exist yet. A
  // report that is itself a link is left to the lstat test in ReportNameProblem.
  const fs::path folder = fs::weakly_canonical(fs::absolute(given, error).parent_path(), error);
  // The path as given catches a part that bears the gallery folder's name, and the resolved one
  // catches a link into it: "pages/run.jsonl" is refused when "pages" points to
  // "maps/.tavrel-gallery".
  for (const fs::path* whole : {&given, &folder}) {
    for (const fs::path& part : *whole) {
      if (is_assets(part.string())) {
        return std::string("it lies in a gallery's folder (") + kGalleryAssets + ")";
      }
    }
  }
  return std::nullopt;
}

// An inode number is unique only within its device, so both must agree.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A report that is a stream: written straight, a line at a time, never staged.
bool IsStream(const struct stat& st) { return S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode); }

}  // namespace

std::optional<std::string> ReportNameProblem(const std::string& path) {
  if (path == "-") return std::nullopt;
  const std::size_t slash = path.find_last_of(kPathSeparator);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (IsGridOrHeaderName(name)) {
    return "the name is a grid's or a header's (.img, .doc, .rst, .rdc), and those are only read";
  }
  // The suffixes come from the list of standard writers, so an output added there is refused here
  // too.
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
  // lstat describes a link itself; stat would describe its target, and the link test below could
  // never succeed.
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
  // A plain file's new report is still under its temporary name when RunBatch asks this, so what
  // stat finds here is an earlier file that Finish would replace. With nothing there, or a stream,
  // no input can be lost.
  if (path == "-" || ::stat(path.c_str(), &report) != 0 || !S_ISREG(report.st_mode)) {
    return std::nullopt;
  }
  struct stat other;
  if (!color_file.empty() && ::stat(color_file.c_str(), &other) == 0 && SameFile(report, other)) {
    return "it is the colour file";
  }
  // A grid or header reached through a link, or a hard link to one under the report's name.
  for (const std::string& folder : folders) {
    // A folder that cannot be read counts as empty, which matters because RunBatch passes the
    // plan's failed folders as well.
    for (const std::string& name : TryReadFolder(folder).value_or(std::vector<std::string>{})) {
      const std::string file = JoinPath(folder, name);
      // The name is tested first, which spares a stat for files that are neither grids nor
      // headers.
      if (IsGridOrHeaderName(name) && ::stat(file.c_str(), &other) == 0 &&
          SameFile(report, other)) {
        return "it is " + EscapeControls(Quoted(file)) + " under another name";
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
    // Staging here is what makes staged_.staged() non-zero, which Finish relies on to know there
    // is a file to move.
    out_ = std::make_unique<BinaryWriter>(staged_.Stage(path), BinaryWriter::Create::kNew);
  }
  if (!out_->ok()) throw IoError::FromErrno(out_->error());
}

void BatchReport::Line(const Json& object) {
  const std::string line = JsonText(object, JsonFor::kProgram) + "\n";
  out_->Write(line.data(), line.size());  // one write: a line is whole or absent
}

// Closes before moving, because a write may fail as late as the close. The throw comes ahead of
// Commit, so an incomplete file never takes the report's name.
void BatchReport::Finish() {
  const bool written = out_->Close();
  if (!written) throw IoError::FromErrno(out_->error());
  if (staged_.staged() > 0) staged_.Commit();
}

void BatchReport::Grid(const std::string& folder, const GridResult& result, const char* status,
                       const std::string& output_folder) {
  // Stays null for a grid without a range, so a reader must expect either null or a pair of
  // minimum and maximum.
  Json range = nullptr;
  if (result.range) {
    range = {JsonNumber(result.scale.Text(result.range->min)),
             JsonNumber(result.scale.Text(result.range->max))};
  }
  Json outputs = Json::array();
  // Follows the same rule as FolderPlan::outputs(): an empty output folder means beside the grid.
  // result.outputs holds suffixes, each of which is appended to the grid's full name, extension
  // included.
  const std::string path = JoinPath(output_folder.empty() ? folder : output_folder, result.name);
  for (const std::string& suffix : result.outputs) {
    // The size is read from disk as the line is built; a file whose size cannot be had is still
    // listed, with null for its bytes.
    const std::optional<std::uint64_t> bytes = FileSize(path + suffix);
    outputs.push_back({{"file", result.name + suffix}, {"bytes", bytes ? Json(*bytes) : nullptr}});
  }
  Json line = {{"folder", folder},
               {"grid", result.name},
               {"status", status},
               {"message", result.message},
               {"range", std::move(range)},
               {"outputs", std::move(outputs)},
               {"seconds", Seconds(result.seconds)}};
  // The key is left out, not written empty, when outputs lie beside the grids.
  if (!output_folder.empty()) line["output_folder"] = output_folder;
  Line(line);
}

// Film lines carry "film" where grid lines carry "grid", which is how a reader tells them apart.
void BatchReport::Film(const std::string& folder, const std::string& file, const char* status,
                       int frames, const std::vector<std::string>& left_out,
                       const std::string& message) {
  Line({{"folder", folder},
        {"film", file},
        {"status", status},
        {"frames", frames},
        {"left_out", left_out},
        {"message", message}});
}

void BatchReport::Summary(const BatchTotals& totals, double seconds, bool interrupted,
                          const std::vector<std::pair<std::string, std::string>>& failed_folders) {
  // Starting from an array makes a run without failed folders write an empty list and not null.
  Json folders = Json::array();
  for (const auto& [folder, message] : failed_folders) {
    folders.push_back({{"folder", folder}, {"message", message}});
  }
  // "interrupted" is kept apart from "stopped" because RunPlan also counts an interrupt that comes
  // in the films' or galleries' stage, when no grid need have been stopped.
  Line({{"summary", true},
        {"converted", totals.converted},
        {"warnings", totals.warnings},
        {"skipped", totals.skipped},
        {"failed", totals.failed},
        {"stopped", totals.stopped},
        {"not_started", totals.not_started},
        {"interrupted", interrupted},
        {"seconds", Seconds(seconds)},
        {"failed_folders", std::move(folders)}});
}

}  // namespace tavrel
