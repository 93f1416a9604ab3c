#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tavrel {

// Every JSON text the program writes (the report's lines, the gallery's list and the headers of
// its value scripts) is built as a nlohmann document, whose objects keep their keys in the
// order they were given, and written by JsonText. nlohmann's dump() cannot write three things
// these files hold, so JsonText writes those and leaves every other value to dump():
//  - strings, by the rule of the reader they are for (JsonFor): dump() writes controls as
//    "\n", "\t", ... where the report has always had "\u000a", leaves DEL as it is, takes only
//    well-formed UTF-8 (it throws, drops or replaces any other byte, where the report keeps a
//    name's every byte), and has no form a web page's script element can hold safely;
//  - numbers written as given (JsonNumber): a time to the millisecond ("0.400") or a range in
//    its grid's decimals ("-0.250"), which a double would not keep;
//  - a page's line break before each object of an array (the gallery's list: a card a line).
using Json = nlohmann::ordered_json;

// Who reads the JSON text, which decides how its strings are written.
enum class JsonFor {
  // Programs (the report, JSON Lines): all on one line. UTF-8 stays as it is; '"' and '\' are
  // escaped, C0 controls and DEL as \u00xx; each byte that is not part of well-formed UTF-8
  // (over-long forms, surrogates and values past U+10FFFF are not) as the escape of the lone
  // surrogate U+DC00 + byte (\udc80..\udcff), which no UTF-8 text gives and which Python's
  // "surrogateescape" decodes back to the byte, so that names differing in their bytes stay
  // apart.
  kProgram,
  // A web page's script (the gallery): nothing but printable ASCII, every other character and
  // '"', '\', '<', '>', '&', '\'' as \uXXXX (past U+FFFF as a surrogate pair), so that no text
  // ends the literal or the script element; a byte that is not part of well-formed UTF-8
  // stands for the character of its value (Latin-1), as the page shows names. Each object that
  // is an array's element starts a line.
  kPage,
};

// `value` as compact JSON text (no blanks, as dump() writes it) for `reader`. Strings, number
// texts (JsonNumber) and the page's line breaks are written as the notes above say; null,
// booleans, integers and floating-point numbers by dump(). Throws std::invalid_argument for a
// binary value that is not a number text.
std::string JsonText(const Json& value, JsonFor reader);

// `text` as a JSON string for `reader`, quotes included.
std::string JsonString(std::string_view text, JsonFor reader);

// A number that JsonText writes as `text`, digit for digit. Held in the document as a binary
// value of its own subtype, since nlohmann keeps numbers as doubles or integers only. Throws
// std::invalid_argument when `text` is not a JSON number ("-0.250", "1915" and "0.412" are;
// ".5", "1." and "0x1F" are not).
Json JsonNumber(std::string_view text);

}  // namespace tavrel
