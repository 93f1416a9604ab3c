#pragma once

#include <functional>
#include <stdexcept>

namespace tavrel {

// Thrown in a thread whose hand-off can no longer run because the program is ending.
class HandOffCancelled : public std::runtime_error {
 public:
  HandOffCancelled() : std::runtime_error("The program is ending") {}
};

// Runs `fn` on the UI thread (the application object's thread) and returns once it has run;
// an exception `fn` throws is thrown again in the caller. The UI thread runs waiting hand-offs
// whenever it handles events: its main loop, ProcessMessages and modal loops. Called on the UI
// thread, runs `fn` at once. Throws HandOffCancelled after CancelHandOffs.
// REQUIRES: a QCoreApplication exists.
void Synchronize(const std::function<void()>& fn);

// Releases every waiting hand-off with HandOffCancelled, and refuses new ones, so that threads
// blocked on the UI thread can end. UI thread, when the program is ending.
void CancelHandOffs();

// Makes hand-offs possible again (tests that start another run in the same process).
void ResumeHandOffsForTesting();

// Handles every event waiting for the UI thread, then returns.
void ProcessMessages();

}  // namespace tavrel
