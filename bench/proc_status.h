#pragma once

#include <string>

namespace tavrel::bench {

// A memory field of a process's status ("VmRSS:", "VmHWM:", ...) in kB; -1 when it cannot be
// read. `pid` 0 is this process.
long StatusKb(const char* field, int pid = 0);

}  // namespace tavrel::bench
