#pragma once

#include <string>

namespace tavrel {

// The application title derived from the executable's path: the file name without its folder,
// cut at its first ".", every character after the first in lower case ("TAVREL.EXE" -> "Tavrel").
std::string ApplicationTitle(const std::string& executable_path);

// The text of the error box for an error's message: a "." is appended when the message is not
// empty and its last character sorts after "." in byte order.
std::string ErrorBoxText(const std::string& message);

}  // namespace tavrel
