/*
 * Builds message texts and turns arbitrary bytes into forms fit for their reader. Format walks its
 * format once, taking the next argument at each specification and padding the finished field.
 * NextUtf8Character decodes and checks one sequence, which is how EscapeControls tells letters
 * from stray bytes. EscapeForRecord and UnescapeFromRecord are a pair: a change to what one writes
 * must be matched in the other. The functions share no mutable state.
 */
#include "platform/format.h"

#include <charconv>
#include <cstdlib>

#include "platform/errors.h"

namespace tavrel {

namespace {

[[noreturn]] void ThrowBadFormat(std::string_view format) {
  throw ConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
}

// Peels digits off from the lowest and puts each in front: 26 in base 16 gives "a", then "1a". The
// loop runs once even for zero, so 0 gives "0" and not an empty text.
std::string Digits(std::uint32_t value, unsigned base, bool upper) {
  const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), symbols[value % base]);
    value /= base;
  } while (value != 0);
  return out;
}

// Reads a run of decimal digits at `pos`; -1 when there is none.
int ReadCount(std::string_view format, std::size_t& pos) {
  int count = -1;
  while (pos < format.size() && format[pos] >= '0' && format[pos] <= '9') {
    count = (count < 0 ? 0 : count * 10) + (format[pos] - '0');
    // Checked after each digit, so the count going into the next step is at most 1,000,000 and ten
    // times that plus nine still fits an int.
    if (count > 1'000'000) ThrowBadFormat(format);
    ++pos;
  }
  return count;
}

}  // namespace

std::string Format(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string out;
  auto next_arg = args.begin();
  std::size_t pos = 0;
  while (pos < format.size()) {
    const char c = format[pos++];
    if (c != '%') {
      out += c;
      continue;
    }
    if (pos < format.size() && format[pos] == '%') {
      out += '%';
      ++pos;
      continue;
    }
    bool left = false;
    if (pos < format.size() && format[pos] == '-') {
      left = true;
      ++pos;
    }
    const int width = ReadCount(format, pos);
    int precision = -1;
    if (pos < format.size() && format[pos] == '.') {
      ++pos;
      precision = ReadCount(format, pos);
      // A dot without digits means zero, so "%.s" gives an empty text, while -1 stands for no
      // precision at all.
      if (precision < 0) precision = 0;
    }
    if (pos >= format.size() || next_arg == args.end()) ThrowBadFormat(format);
    const char kind = format[pos++];
    const FormatArg& arg = *next_arg++;

    std::string field;
    if (kind == 's') {
      if (!arg.is_text()) ThrowBadFormat(format);
      field = std::string(arg.text());
      if (precision >= 0 && field.size() > static_cast<std::size_t>(precision)) {
        field.resize(precision);
      }
    } else if (kind == 'd' || kind == 'x' || kind == 'X') {
      if (arg.is_text()) ThrowBadFormat(format);
      const std::int32_t value = arg.number();
      std::string digits;
      bool negative = false;
      if (kind == 'd') {
        negative = value < 0;
        // Negated as unsigned because the lowest int32 has no positive counterpart: -2147483648
        // becomes 2147483648 without overflow.
        const std::uint32_t magnitude =
            negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
        digits = Digits(magnitude, 10, false);
      } else {
        digits = Digits(static_cast<std::uint32_t>(value), 16, kind == 'X');
      }
      // The zeros go in before the sign, and the width below counts both: -7 with "%6.3d" becomes
      // "007", "-007", then "  -007".
      if (precision > 0 && digits.size() < static_cast<std::size_t>(precision)) {
        digits.insert(0, precision - digits.size(), '0');
      }
      field = negative ? "-" + digits : digits;
    } else {
      ThrowBadFormat(format);
    }
    if (width > 0 && field.size() < static_cast<std::size_t>(width)) {
      const std::string pad(width - field.size(), ' ');
      field = left ? field + pad : pad + field;
    }
    out += field;
  }
  return out;
}

Utf8Character NextUtf8Character(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length;
  char32_t code;
  // C0 and C1 are left out since they could only start over-long forms; F5 and above could only
  // start values past U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return {};
  }
  if (text.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
    code = code << 6 | (byte(i) & 0x3F);
  }
  // Over-long forms, surrogates and values past U+10FFFF are not UTF-8.
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return {};
  return {code, length};
}

std::string EscapeControls(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    switch (c) {
      case '\n':
        out += "\\n";
        ++i;
        continue;
      case '\t':
        out += "\\t";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      case 0x1B:
        out += "\\e";
        ++i;
        continue;
      default:
        break;
    }
    const std::size_t length = c >= 0x80 ? Utf8SequenceLength(text.substr(i)) : 0;
    // The lead C2 contributes 0x80, so the second byte equals the code itself: C2 9B is U+009B.
    // Length 2 also proves that this byte exists.
    if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // A C1 control (U+0080 to U+009F), which terminals obey like ESC sequences.
      const auto code = static_cast<unsigned char>(text[i + 1]);
      out += "\\u00";
      out += kHex[code >> 4];
      out += kHex[code & 0xF];
    } else if (length > 0) {
      out.append(text.substr(i, length));
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      // Moves on by one byte only, so a well-formed sequence right after a stray byte is still
      // found.
      i += 1;
      continue;
    }
    i += length;
  }
  return out;
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string EscapeForRecord(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      escaped += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F) {
      // The precision of 2 keeps a leading zero, so a line feed gives "\x0A": UnescapeFromRecord
      // takes exactly two digits.
      escaped += Format("\\x%2.2X", {byte});
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string UnescapeFromRecord(std::string_view escaped) {
  std::string text;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '\\' || i + 1 >= escaped.size()) {
      text += escaped[i];
    } else if (escaped[i + 1] == 'x' && i + 3 < escaped.size()) {
      int byte = 0;
      std::from_chars(escaped.data() + i + 2, escaped.data() + i + 4, byte, 16);
      text += static_cast<char>(byte);
      // Together with the loop's own step this passes the four characters of "\xHH".
      i += 3;
    } else {
      text += escaped[++i];
    }
  }
  return text;
}

std::string ValueTextForMessage(std::string_view text) {
  std::string shown;
  const std::string_view kept =
      text.size() > kLongValueText ? text.substr(0, kShownOfLongValueText) : text;
  // A NUL would end the message where it stands; it is shown as an escape instead.
  for (const char c : kept) {
    if (c == '\0') {
      shown += "\\0";
    } else {
      shown += c;
    }
  }
  if (text.size() > kLongValueText) {
    // The size goes in as text since a FormatArg number holds only 32 bits. Both strings live
    // until Format returns, which matters because FormatArg keeps only a view of them.
    return Format("'%s...' (%s characters)", {shown, std::to_string(text.size())});
  }
  return "'" + shown + "'";
}

}  // namespace tavrel
