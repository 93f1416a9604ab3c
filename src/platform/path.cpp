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

std::vector<std::string> ProgramPartPaths(const std::string& name) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || program.empty()) return {};
  const std::filesystem::path folder = program.parent_path();
  return {(folder / name).string(), (folder / ".." / "lib" / "tavrel" / name).string()};
}

}  // namespace tavrel
