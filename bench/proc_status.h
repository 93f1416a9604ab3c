#pragma once

#include <string>
#include <vector>

namespace tavrel::bench {

// A memory field of a process's status ("VmRSS:", "VmHWM:", ...) in kB; -1 when it cannot be
// read. `pid` 0 is this process.
long StatusKb(const char* field, int pid = 0);

// Runs the program `argv` (its path first) to its end: wall seconds and its own peak memory in
// MB, read while it runs (the exit status's figure would count this process's memory too,
// which the child shared until it started the program). True when it exited with 0.
bool RunMeasured(std::vector<std::string> argv, double& seconds, double& peak_mb);

}  // namespace tavrel::bench
