#include "proc_status.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace tavrel::bench {

long StatusKb(const char* field, int pid) {
  std::ifstream status(pid == 0 ? "/proc/self/status" : "/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return -1;
}

bool RunMeasured(std::vector<std::string> args, double& seconds, double& peak_mb,
                 double* cpu_seconds, bool often) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  // The program's standard output (a version line, say) would fall among the results.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  long peak_kb = 0;
  rusage usage{};
  // Between the memory reads the wait wakes as the program ends (its process descriptor turns
  // readable), so the time is the program's own, not rounded up to the next read.
  const int ended_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  const timespec interval{0, often ? 200'000 : 5'000'000};
  for (;;) {
    const pid_t ended = ::wait4(pid, &status, WNOHANG, &usage);
    if (ended == pid) break;
    if (ended < 0) {
      if (ended_fd >= 0) ::close(ended_fd);
      return false;
    }
    peak_kb = std::max(peak_kb, StatusKb("VmHWM:", pid));
    if (ended_fd >= 0) {
      pollfd wait{ended_fd, POLLIN, 0};
      ::ppoll(&wait, 1, &interval, nullptr);
    } else {
      std::this_thread::sleep_for(std::chrono::nanoseconds(interval.tv_nsec));
    }
  }
  if (ended_fd >= 0) ::close(ended_fd);
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  peak_mb = peak_kb / 1024.0;
  if (cpu_seconds) {
    *cpu_seconds = double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec) +
                   (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) / 1e6;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<double> RunIteration(benchmark::State& state, std::vector<std::string> argv) {
  const std::string program = argv.empty() ? std::string() : argv.front();
  double seconds = 0;
  double peak_mb = 0;
  double cpu_seconds = 0;
  if (!RunMeasured(std::move(argv), seconds, peak_mb, &cpu_seconds)) {
    state.SkipWithError((program.substr(program.rfind('/') + 1) + " failed").c_str());
    return std::nullopt;
  }
  state.SetIterationTime(seconds);
  state.counters["peak_MB"] = peak_mb;
  // The program's own processor time, averaged over the iterations: steadier than the wall
  // time on a machine that other work shares.
  benchmark::Counter& cpu = state.counters["cpu_s"];
  cpu.value += cpu_seconds;
  cpu.flags = benchmark::Counter::kAvgIterations;
  return seconds;
}

void WriteRealTerrain(const std::string& folder, const std::string& stem, int columns, int rows) {
  double seconds = 0, peak_mb = 0;
  if (!RunMeasured({TAVREL_SOURCE_DIR "/tools/real_terrain.py", folder, stem, "--size",
                    std::to_string(columns), std::to_string(rows)},
                   seconds, peak_mb)) {
    throw std::runtime_error("tools/real_terrain.py could not write " + folder + "/" + stem);
  }
}

}  // namespace tavrel::bench
