#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "batch/batch_convert.h"
#include "platform/binary_writer.h"

namespace tavrel {

// A run's report for pipelines, in JSON Lines: one object per grid as it is done (folder,
// grid, status "converted", "skipped", "failed" or "stopped" (by an interrupt), message, range,
// output files with their sizes, seconds), then one summary object (totals, and the folders that
// could not be converted). Each line is written whole as soon as it is known, so a run that is
// killed leaves a valid prefix. One thread at a time.
class BatchReport {
 public:
  // The report at `path` ("-" for standard output), replacing an existing file. Throws IoError
  // when it cannot be created.
  explicit BatchReport(const std::string& path);
  BatchReport(const BatchReport&) = delete;
  BatchReport& operator=(const BatchReport&) = delete;

  void Grid(const std::string& folder, const GridResult& result, const char* status);
  // The run's totals, and the folders it could not convert, each with why.
  void Summary(const BatchTotals& totals, double seconds, bool interrupted,
               const std::vector<std::pair<std::string, std::string>>& failed_folders = {});

 private:
  void Line(const std::string& json);

  std::unique_ptr<BinaryWriter> file_;  // none for standard output
};

// `text` as a JSON string, quotes included: control characters, quotes and backslashes
// escaped; bytes that are not UTF-8 taken as Latin-1.
std::string JsonString(const std::string& text);

}  // namespace tavrel
