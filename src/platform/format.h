#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tavrel {

// One argument of Format: a 32-bit integer or a text.
class FormatArg {
 public:
  FormatArg(std::int32_t value) : is_text_(false), number_(value) {}         // NOLINT: implicit
  FormatArg(std::string_view text) : is_text_(true), text_(text) {}          // NOLINT: implicit
  FormatArg(const char* text) : FormatArg(std::string_view(text)) {}         // NOLINT: implicit
  FormatArg(const std::string& text) : FormatArg(std::string_view(text)) {}  // NOLINT

  bool is_text() const { return is_text_; }
  std::int32_t number() const { return number_; }
  std::string_view text() const { return text_; }

 private:
  bool is_text_;
  std::int32_t number_ = 0;
  std::string_view text_;
};

// Fills `format` with `args`: "%d" decimal, "%x"/"%X" hexadecimal (a negative number as its
// 32-bit pattern), "%s" text, "%%" a percent sign. Between "%" and the letter: an optional "-"
// (pad on the right), a minimum width, and "." with a precision: the least number of digits
// for numbers (zeros on the left, the sign in front of them), the most characters for texts.
// Throws ConvertError when the format and the arguments do not match.
std::string Format(std::string_view format, std::initializer_list<FormatArg> args);

// Texts for where they go. Each reader of a text has its one function, and no two do the same
// job:
//  - a message naming a file, a folder or an option's value: Quoted; a value read from a file
//    (which may be long or hold a NUL): ValueTextForMessage;
//  - a terminal: EscapeControls, once, where a message is printed;
//  - the settings record beside each grid: EscapeForRecord, read back by UnescapeFromRecord;
//  - JSON, for a program or for a web page's script: JsonString (platform/json_writer.h);
//  - a web page's HTML and its URLs: HtmlText, UrlSegment (gallery/gallery_text.h).

// `text` in single quotes, as messages name things: "'data/a b.img'". The text is kept as it
// is; the terminal's escapes come where the message is printed.
std::string Quoted(std::string_view text);

// `text` made safe to print on a terminal: control characters (C0, DEL, and C1 in UTF-8) and
// bytes that are not UTF-8 become escapes ("\n", "\t", "\r", "\e", "\xHH", "\u009B");
// printable text, UTF-8 letters included, stays as it is.
std::string EscapeControls(std::string_view text);

// `text` on one line of the settings record: a backslash as "\\", a control character (C0 and
// DEL) as "\xHH"; every other byte as it is.
std::string EscapeForRecord(std::string_view text);

// The text EscapeForRecord wrote as `escaped`: "\\" a backslash, "\xHH" the byte HH.
std::string UnescapeFromRecord(std::string_view escaped);

// The character whose well-formed UTF-8 sequence starts `text` (over-long forms, surrogates and
// values past U+10FFFF are not well-formed), and the sequence's length in bytes; length 0 when
// `text` starts with no such sequence. REQUIRES: `text` is not empty.
struct Utf8Character {
  char32_t code = 0;
  std::size_t length = 0;
};
Utf8Character NextUtf8Character(std::string_view text);

// The character at the start of `text` as a page shows names: its well-formed UTF-8 sequence,
// or else its first byte taken as the character of its value (Latin-1), one byte long: so that
// every name shows as some text. REQUIRES: `text` is not empty.
inline Utf8Character NextCharacterOrLatin1(std::string_view text) {
  const Utf8Character c = NextUtf8Character(text);
  return c.length > 0 ? c : Utf8Character{static_cast<unsigned char>(text[0]), 1};
}

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
inline std::size_t Utf8SequenceLength(std::string_view text) {
  return NextUtf8Character(text).length;
}

// A value text longer than this is shown cut in messages.
inline constexpr std::size_t kLongValueText = 4096;
inline constexpr std::size_t kShownOfLongValueText = 64;

// A value text as messages show it: quoted; a NUL as \0; one longer than kLongValueText cut
// to its first kShownOfLongValueText characters, with its length: "'5AAA...' (100000011
// characters)".
std::string ValueTextForMessage(std::string_view text);

}  // namespace tavrel
