#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// True when `path` names an existing file (not a folder).
bool FileExists(const std::string& path);

// True when `path` names an existing folder (a link to one included).
bool FolderExists(const std::string& path);

// The names of every entry of `folder` (files, folders and hidden entries alike, without "."
// and ".."), in the order the folder yields them. Throws IoError when the folder cannot be read.
std::vector<std::string> ReadFolder(const std::string& folder);

// As ReadFolder, but empty instead of throwing when the folder cannot be read.
std::optional<std::vector<std::string>> TryReadFolder(const std::string& folder);

}  // namespace tavrel
