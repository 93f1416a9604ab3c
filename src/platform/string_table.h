#pragma once

#include <string>

namespace tavrel {

// The program's string table: names kept apart from the code, read by id at run time.
// Returns the empty text for an id the table does not hold.
std::string LoadResString(int id);

}  // namespace tavrel
