#pragma once

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

namespace tavrel::bench {

// A memory field of a process's status ("VmRSS:", "VmHWM:", ...) in kB; -1 when it cannot be
// read. `pid` 0 is this process.
long StatusKb(const char* field, int pid = 0);

// Runs the program `argv` (its path first) to its end: wall seconds and its own peak memory in
// MB, read while it runs (the exit status's figure would count this process's memory too,
// which the child shared until it started the program), and, when asked, the processor time it
// used (user and system). True when it exited with 0.
bool RunMeasured(std::vector<std::string> argv, double& seconds, double& peak_mb,
                 double* cpu_seconds = nullptr);

// One iteration of a benchmark that times a program: RunMeasured, with the wall time as the
// iteration's, the peak memory as the counter "peak_MB" and the processor time as "cpu_s". The seconds, or empty (the
// benchmark skipped with an error) when the program failed.
std::optional<double> RunIteration(benchmark::State& state, std::vector<std::string> argv);

}  // namespace tavrel::bench
