#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "batch/batch_convert.h"
#include "platform/binary_writer.h"
#include "platform/json_writer.h"
#include "platform/output_set.h"

namespace tavrel {

// A run's report for pipelines, in JSON Lines: one object per grid as it is done (folder,
// grid, status "converted", "warning" (converted, with a warning in its message: its file held
// less than its grid), "skipped", "failed" or "stopped" (by an interrupt), message, range,
// output files with their sizes, seconds), then one summary object (totals, the converted with
// a warning among them, and the folders that could not be converted); names and messages are
// written as JsonFor::kProgram says (platform/json_writer.h), a name's every byte kept. Standard
// output ("-"), a pipe or a character device gets each line whole as soon as it is known, so a run
// that is killed leaves a valid prefix. A file is written under a temporary name beside it and put
// in place by Finish, whole: an earlier report is replaced only by a whole one. A line that cannot
// be written is kept as the report's failure, and no further line is written; Finish throws it. One
// thread at a time.
class BatchReport {
 public:
  // The report at `path` ("-" for standard output). Throws IoError when it cannot be opened or
  // its temporary file cannot be created. REQUIRES: ReportNameProblem(path) found nothing.
  explicit BatchReport(const std::string& path);
  BatchReport(const BatchReport&) = delete;
  BatchReport& operator=(const BatchReport&) = delete;

  // A grid of `folder`; its outputs are in `output_folder` when that is not empty (-o), which the
  // line then names ("output_folder"), else beside it.
  void Grid(const std::string& folder, const GridResult& result, const char* status,
            const std::string& output_folder = {});
  // A folder's film: its file, "written", "skipped" (current already), "failed" or "stopped"
  // (by an interrupt), its frames, the grids left out of it (failed), and why it failed or a
  // note.
  void Film(const std::string& folder, const std::string& file, const char* status, int frames,
            const std::vector<std::string>& left_out, const std::string& message);
  // The run's totals, and the folders it could not convert, each with why.
  void Summary(const BatchTotals& totals, double seconds, bool interrupted,
               const std::vector<std::pair<std::string, std::string>>& failed_folders = {});

  // Ends the report: a file is closed and moved onto its name. Throws IoError for the first
  // line that could not be written, or for the close or the move; a file's earlier report then
  // stays as it was. Call once, after the summary.
  void Finish();

 private:
  void Line(const Json& object);

  OutputSet staged_;  // a file's temporary name; none for a stream
  std::unique_ptr<BinaryWriter> out_;
};

// Why the report cannot have the name `path`, or empty: a symbolic link (never written
// through), a folder or another kind of file than a plain file, a pipe or a character device;
// a name of a grid or a header (".img", ".doc", ".rst", ".rdc" in any case), of an output
// written beside a grid ("NAME.img" or "NAME.rst" and the suffix of a standard output), of a
// folder's film ("NAME.tavrel.apng", ".webm", ".mp4") or gallery page ("tavrel.html"), wherever
// it lies, or a name in or of a gallery's folder (".tavrel-gallery", also reached through a
// link). "-" is standard output.
std::optional<std::string> ReportNameProblem(const std::string& path);

// Why the report at `path` would replace an input of the run, or empty: it is, under another
// name, the colour file `color_file` (when not empty) or a grid or header of one of `folders`.
std::optional<std::string> ReportInputProblem(const std::string& path,
                                              const std::vector<std::string>& folders,
                                              const std::string& color_file);

// A failure of the report as its message tells it ("Disk full").
std::string ReportFailureText(const IoError& error);

}  // namespace tavrel
