#include "platform/console.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>

#include "platform/output_set.h"

namespace tavrel {

namespace {

// Lock-free, so that the handler may store into it.
std::atomic<int> g_interrupt{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The first request is recorded and the work in hand finishes; a second one ends the program
// at once, by that signal, without leaving staged output files behind.
extern "C" void RecordInterrupt(int signal_number) {
  int none = 0;
  if (g_interrupt.compare_exchange_strong(none, signal_number)) return;
  RemoveStagedFilesNow();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);  // delivered as soon as this handler returns
}

}  // namespace

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

int TerminalColumns(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void WatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = RecordInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  // A closed terminal or session is a termination request too.
  ::sigaction(SIGHUP, &action, nullptr);
}

void IgnoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

int InterruptSignal() { return g_interrupt.load(); }

}  // namespace tavrel
