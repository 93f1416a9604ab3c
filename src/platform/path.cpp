#include "platform/path.h"

namespace tavrel {

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder + kPathSeparator + name;
}

std::string ChangeFileExt(const std::string& name, const std::string& ext) {
  const std::size_t dot = name.find_last_of(".\\/:");
  if (dot != std::string::npos && name[dot] == '.') return name.substr(0, dot) + ext;
  return name + ext;
}

}  // namespace tavrel
