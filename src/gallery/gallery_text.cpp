#include "gallery/gallery_text.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace tavrel {

namespace {

// The characters of `text`: its UTF-8 sequences decoded, any byte that does not begin a valid
// sequence taken as the character of its value.
std::vector<char32_t> Characters(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    int length = lead < 0x80                    ? 1
                 : lead >= 0xC2 && lead <= 0xDF ? 2
                 : lead >= 0xE0 && lead <= 0xEF ? 3
                 : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                : 0;
    char32_t c = length == 1   ? lead
                 : length == 2 ? lead & 0x1F
                 : length == 3 ? lead & 0x0F
                               : lead & 0x07;
    for (int k = 1; k < length; ++k) {
      if (i + k >= text.size() || (byte(i + k) & 0xC0) != 0x80) {
        length = 0;
        break;
      }
      c = c << 6 | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
    if (length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) length = 0;
    if (length == 4 && (c < 0x10000 || c > 0x10FFFF)) length = 0;
    if (length == 0) {
      out.push_back(lead);
      ++i;
    } else {
      out.push_back(c);
      i += std::size_t(length);
    }
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendUnit(std::string& out, unsigned unit) {
  char escape[16];
  std::snprintf(escape, sizeof escape, "\\u%04X", unit);
  out += escape;
}

}  // namespace

std::string HtmlText(std::string_view text) {
  std::string out;
  for (const char32_t c : Characters(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // Controls show as the replacement character: none has a place in a name shown.
        AppendUtf8(out, c < 0x20 || c == 0x7F ? char32_t{0xFFFD} : c);
    }
  }
  return out;
}

std::string JsString(std::string_view text) {
  std::string out = "\"";
  for (const char32_t c : Characters(text)) {
    const bool plain = c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '<' && c != '>' &&
                       c != '&' && c != '\'';
    if (plain) {
      out += static_cast<char>(c);
    } else if (c < 0x10000) {
      AppendUnit(out, unsigned(c));
    } else {
      const char32_t v = c - 0x10000;
      AppendUnit(out, unsigned(0xD800 + (v >> 10)));
      AppendUnit(out, unsigned(0xDC00 + (v & 0x3FF)));
    }
  }
  return out + "\"";
}

std::string UrlSegment(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : name) {
    const auto b = static_cast<unsigned char>(ch);
    const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                            (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto at = [&](std::size_t k) {
    return std::uint32_t(static_cast<unsigned char>(bytes[k]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out += kDigits[v >> shift & 0x3F];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    const std::uint32_t v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out += kDigits[v >> 18 & 0x3F];
    out += kDigits[v >> 12 & 0x3F];
    out += rest == 2 ? kDigits[v >> 6 & 0x3F] : '=';
    out += '=';
  }
  return out;
}

}  // namespace tavrel
