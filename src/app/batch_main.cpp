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

#include "app/batch_start.h"
#include "platform/format.h"

namespace {

// Replaces this process with tavrel-batch-qt, beside the program in a build or in ../lib/tavrel
// when installed, with the same arguments; returns only when it cannot.
int HandToQtProgram(char** argv) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path folder = fs::read_symlink("/proc/self/exe", error).parent_path();
  std::string why = error ? std::string("the program's own folder is unknown")
                          : "tavrel-batch-qt is not installed beside the program";
  for (const fs::path& candidate :
       {folder / "tavrel-batch-qt", folder / ".." / "lib" / "tavrel" / "tavrel-batch-qt"}) {
    std::error_code missing;
    if (folder.empty() || !fs::is_regular_file(candidate, missing)) continue;
    ::execv(candidate.c_str(), argv);
    why = "cannot start " + candidate.string() + ": " + std::strerror(errno);
    break;
  }
  std::cerr << tavrel::kBatchProgramName << ": " << tavrel::EscapeControls(why) << '\n';
  return tavrel::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrel;
  BatchOptions options;
  if (const auto done = ReadBatchCommandLine(argc, argv, options)) return *done;
  if (NeedsQtFonts(options)) return HandToQtProgram(argv);
  return StartBatch(options);
}
