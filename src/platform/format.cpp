#include "platform/format.h"

#include <cstdlib>

#include "platform/errors.h"

namespace tavrel {

namespace {

[[noreturn]] void ThrowBadFormat(std::string_view format) {
  throw ConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
}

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
        const std::uint32_t magnitude =
            negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
        digits = Digits(magnitude, 10, false);
      } else {
        digits = Digits(static_cast<std::uint32_t>(value), 16, kind == 'X');
      }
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

}  // namespace tavrel
