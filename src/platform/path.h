#pragma once

#include <string>

namespace tavrel {

// The separator between a folder and a name in the paths the program builds.
inline constexpr char kPathSeparator = '/';

// `folder` + the path separator + `name`, as plain concatenation.
std::string JoinPath(const std::string& folder, const std::string& name);

// `name` with its extension replaced by `ext`: the part from the last "." on, when no path
// separator or ":" follows that dot; `ext` is appended to a name without one.
std::string ChangeFileExt(const std::string& name, const std::string& ext);

}  // namespace tavrel
