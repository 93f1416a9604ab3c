/*
 * Turns the executable's path into a display title and gives an error message its closing full
 * stop.
 */
#include "platform/application.h"

#include <cctype>

namespace tavrel {

std::string ApplicationTitle(const std::string& executable_path) {
  const std::size_t slash = executable_path.find_last_of("/\\");
  std::string name =
      slash == std::string::npos ? executable_path : executable_path.substr(slash + 1);
  name = name.substr(0, name.find('.'));
  for (std::size_t i = 1; i < name.size(); ++i) {
    name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  }
  return name;
}

std::string ErrorBoxText(const std::string& message) {
  // The unsigned cast makes bytes above 0x7F, as in accented letters, sort after "." instead of as
  // negative values.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

}  // namespace tavrel
