/*
 * Writes a JSON document as text in one recursive walk that appends to a single string. Append
 * handles containers, strings and number texts itself and leaves the other values to dump(); the
 * reader passed down the walk picks the rule for strings and keys alike. JsonNumber does its part
 * beforehand: it checks the digits and stores them as bytes under kNumberText, which Append later
 * recognises and copies out unchanged.
 */
#include "platform/json_writer.h"

#include <stdexcept>

#include "platform/format.h"

namespace tavrel {

namespace {

// The subtype that marks a binary value as a number's text (JsonNumber): "#N" in ASCII.
constexpr std::uint64_t kNumberText = 0x234E;

constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";

void AppendEscape(std::string& out, char32_t unit, const char* hex) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += hex[unit >> shift & 0xF];
}

// kProgram's rule: the bytes, readable again with surrogateescape.
void AppendForProgram(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = NextUtf8Character(text.substr(i)).length;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      AppendEscape(out, c, kLowerHex);
    } else if (length == 0) {
      AppendEscape(out, 0xDC00 + c, kLowerHex);  // a stray byte as U+DC80..U+DCFF
    } else {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    // Only single bytes get here; a whole sequence has already moved `i` by its own length.
    ++i;
  }
}

// kPage's rule: characters in safe ASCII, a stray byte as its Latin-1 character.
void AppendForPage(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Character c = NextCharacterOrLatin1(text.substr(i));
    i += c.length;
    const bool plain = c.code >= 0x20 && c.code < 0x7F && c.code != '"' && c.code != '\\' &&
                       c.code != '<' && c.code != '>' && c.code != '&' && c.code != '\'';
    if (plain) {
      out += static_cast<char>(c.code);
    } else if (c.code < 0x10000) {
      AppendEscape(out, c.code, kUpperHex);
    } else {
      // U+1F600 leaves v = 0xF600: the upper bits, 0x3D, give D83D and the lower ten, 0x200, give
      // DE00.
      const char32_t v = c.code - 0x10000;
      AppendEscape(out, 0xD800 + (v >> 10), kUpperHex);
      AppendEscape(out, 0xDC00 + (v & 0x3FF), kUpperHex);
    }
  }
}

void AppendString(std::string& out, std::string_view text, JsonFor reader) {
  out += '"';
  if (reader == JsonFor::kProgram) {
    AppendForProgram(out, text);
  } else {
    AppendForPage(out, text);
  }
  out += '"';
}

void Append(std::string& out, const Json& value, JsonFor reader) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        AppendString(out, key, reader);
        out += ':';
        Append(out, member, reader);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& element : value) {
        if (!first) out += ',';
        first = false;
        // The break follows the bracket or comma, so the first object starts a line too.
        if (reader == JsonFor::kPage && element.is_object()) out += '\n';
        Append(out, element, reader);
      }
      out += ']';
      return;
    }
    case Json::value_t::string:
      AppendString(out, value.get_ref<const Json::string_t&>(), reader);
      return;
    case Json::value_t::binary: {
      const Json::binary_t& bytes = value.get_binary();
      // The bytes are copied out unquoted, so only those JsonNumber has checked and marked may
      // pass.
      if (!bytes.has_subtype() || bytes.subtype() != kNumberText) {
        throw std::invalid_argument("a binary value in a JSON text");
      }
      out.append(bytes.begin(), bytes.end());
      return;
    }
    default:
      out += value.dump();  // null, booleans and numbers as nlohmann writes them
      return;
  }
}

}  // namespace

std::string JsonText(const Json& value, JsonFor reader) {
  std::string out;
  Append(out, value, reader);
  return out;
}

std::string JsonString(std::string_view text, JsonFor reader) {
  std::string out;
  AppendString(out, text, reader);
  return out;
}

Json JsonNumber(std::string_view text) {
  // With exceptions off, a failed parse gives a discarded value, for which is_number() is false,
  // so malformed text and other JSON types such as "true" end in the same throw.
  if (!Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false).is_number()) {
    throw std::invalid_argument("not a JSON number: " + std::string(text));
  }
  return Json::binary(Json::binary_t::container_type(text.begin(), text.end()), kNumberText);
}

}  // namespace tavrel
