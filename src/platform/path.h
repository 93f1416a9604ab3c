#pragma once

#include <string>
#include <vector>

namespace tavrel {

// The separator between a folder and a name in the paths the program builds.
inline constexpr char kPathSeparator = '/';

// `folder` + the path separator + `name`, as plain concatenation.
std::string JoinPath(const std::string& folder, const std::string& name);

// `name` with its extension replaced by `ext`: the part from the last "." on, when no path
// separator or ":" follows that dot; `ext` is appended to a name without one.
std::string ChangeFileExt(const std::string& name, const std::string& ext);

// The folder's own name: the last name of `folder` as given, or, when that is "." or "..", the
// name of the folder it reaches; empty for the root.
std::string FolderOwnName(const std::string& folder);

// Where a part of Tavrel that is installed with its programs (a module, a helper program) may
// be, in the order to try: beside the running program, as in a build, and in ../lib/tavrel from
// it, as installed. Found from the running program's own file, never from its arguments or the
// environment. Empty when that file is unknown.
std::vector<std::string> ProgramPartPaths(const std::string& name);

}  // namespace tavrel
