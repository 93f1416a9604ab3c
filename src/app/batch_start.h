#pragma once

#include <optional>

#include "batch/batch_command.h"

namespace tavrel {

// What both tavrel-batch programs do first: reads the command line into `options`, answers
// --help and --version, and refuses a command line that cannot be run (the message on standard
// error). Returns the exit code when the program is done, empty when it goes on to its run.
std::optional<int> ReadBatchCommandLine(int argc, char** argv, BatchOptions& options);

// The run itself: signals, libpng's binding, the console; the exit code.
int StartBatch(const BatchOptions& options);

}  // namespace tavrel
