#include "platform/path.h"

#include <filesystem>
#include <system_error>

namespace tavrel {

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder + kPathSeparator + name;
}

std::string ChangeFileExt(const std::string& name, const std::string& ext) {
  const std::size_t dot = name.find_last_of(".\\/:");
  if (dot != std::string::npos && name[dot] == '.') return name.substr(0, dot) + ext;
  return name + ext;
}

std::string FolderOwnName(const std::string& folder) {
  namespace fs = std::filesystem;
  const fs::path given(folder);
  fs::path normal = given.lexically_normal();
  if (normal.filename().empty()) normal = normal.parent_path();
  std::string own = normal.filename().string();
  if (own.empty() || own == "." || own == "..") {
    // "." or "..": the name of the folder it reaches, as the system resolves it.
    std::error_code error;
    normal = fs::canonical(given, error);
    if (error) normal = fs::absolute(given).lexically_normal();
    if (normal.filename().empty()) normal = normal.parent_path();
    own = normal.filename().string();
  }
  return own;
}

std::vector<std::string> ProgramPartPaths(const std::string& name) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || program.empty()) return {};
  const std::filesystem::path folder = program.parent_path();
  return {(folder / name).string(), (folder / ".." / "lib" / "tavrel" / name).string()};
}

}  // namespace tavrel
