#pragma once

#include <string>

namespace tavrel {

// The whole program: the application object, the PNG library's start-up step (on failure the
// message "Could not load <library>" and exit code 0, before any window exists), the main
// window, the message loop, and the shutdown step. With "--view GRID", the viewer alone on that
// grid (no PNG library is needed), the program ending with it. Returns the exit code.
int RunProgram(int argc, char** argv, const std::string& png_library);

}  // namespace tavrel
