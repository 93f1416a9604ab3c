// tavrel-batch: the window's Step 1 and Step 2 from the command line, several grids at once.
// This program links no Qt, so that a run starts in a few milliseconds: the classic legend draws
// with its own face. A run that draws or reads with Qt (colour bars, films, galleries, titles
// beyond printable ASCII) is handed to tavrel-batch-qt, the same program with Qt, whose parts
// batch_without_qt.cpp stands in for here.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "app/batch_start.h"
#include "platform/format.h"
#include "platform/path.h"

namespace {

// Replaces this process with tavrel-batch-qt, beside the program in a build or in ../lib/tavrel
// when installed, with the same arguments; returns only when it cannot.
int HandToQtProgram(char** argv) {
  const std::vector<std::string> candidates = tavrel::ProgramPartPaths("tavrel-batch-qt");
  std::string why = candidates.empty() ? "the program's own folder is unknown"
                                       : "tavrel-batch-qt is not installed beside the program";
  for (const std::string& candidate : candidates) {
    std::error_code missing;
    if (!std::filesystem::is_regular_file(candidate, missing)) continue;
    ::execv(candidate.c_str(), argv);
    const int error = errno;
    why = "cannot start " + candidate + ": " + std::strerror(error);
  }
  std::cerr << tavrel::kBatchProgramName << ": " << tavrel::EscapeControls(why) << '\n';
  return tavrel::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrel;
  BatchOptions options;
  if (const auto done = ReadBatchCommandLine(argc, argv, options)) return *done;
  if (NeedsQt(options)) return HandToQtProgram(argv);
  return StartBatch(options);
}
