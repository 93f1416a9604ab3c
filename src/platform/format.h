#pragma once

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

// `text` made safe to print on a terminal: control characters (C0, DEL, and C1 in UTF-8) and
// bytes that are not UTF-8 become escapes ("\n", "\t", "\r", "\e", "\xHH", "\u009B");
// printable text, UTF-8 letters included, stays as it is.
std::string EscapeControls(std::string_view text);

}  // namespace tavrel
