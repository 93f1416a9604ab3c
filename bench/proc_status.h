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
// used (user and system). True when it exited with 0. The memory is read every 5 ms, or with
// `often` every 0.2 ms, for a program that ends within milliseconds (the reads then take
// processor time from it: not for timing); the wait between reads ends when the program does.
bool RunMeasured(std::vector<std::string> argv, double& seconds, double& peak_mb,
                 double* cpu_seconds = nullptr, bool often = false);

// One iteration of a benchmark that times a program: RunMeasured, with the wall time as the
// iteration's, the peak memory as the counter "peak_MB" and the processor time as "cpu_s". The
// seconds, or empty (the benchmark skipped with an error) when the program failed.
std::optional<double> RunIteration(benchmark::State& state, std::vector<std::string> argv);

// The real elevation model of tools/real_terrain.py as "`stem`.img" and .doc in `folder`,
// resampled to `columns` x `rows`: the smooth real-terrain case. Throws std::runtime_error when
// the script fails (it needs python3-numpy and python-matplotlib-data).
void WriteRealTerrain(const std::string& folder, const std::string& stem, int columns, int rows);

}  // namespace tavrel::bench
