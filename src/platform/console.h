#pragma once

namespace tavrel {

// The standard streams' descriptors.
inline constexpr int kStdOut = 1;
inline constexpr int kStdErr = 2;

// True when `fd` is a terminal.
bool IsTerminal(int fd);

// The width in columns of the terminal on `fd`; 80 when it cannot be told.
int TerminalColumns(int fd);

// From now on an interrupt (Ctrl-C), a hang-up or a termination request is recorded instead of
// ending the program; a second one ends it at once, by that signal, after removing the output
// files still staged under temporary names.
void WatchInterrupts();

// From now on writing to a closed pipe (a reader such as `head` that has quit) fails that write
// instead of ending the program, so work in hand is never cut short by it.
void IgnoreBrokenPipes();

// The signal number recorded since WatchInterrupts, or 0. Any thread.
int InterruptSignal();

}  // namespace tavrel
