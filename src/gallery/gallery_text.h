#pragma once

#include <string>
#include <string_view>

namespace tavrel {

// Texts from outside (grids' and folders' names, headers' words) made safe for the page. Names
// are bytes: valid UTF-8 is kept as its characters, any other byte stands for the character of
// its value (Latin-1), so that every name shows as some text and none is lost or breaks the page.

// `text` as HTML text content or a quoted attribute value: &, <, >, " and ' as entities.
std::string HtmlText(std::string_view text);

// `text` as a double-quoted JavaScript (and JSON) string literal, quotes included: nothing but
// printable ASCII in it (every other character as \uXXXX), and no <, >, & or quote that could
// end a script element or the literal.
std::string JsString(std::string_view text);

// `name` as one segment of a relative URL: every byte but letters, digits and -._~ as %XX, so
// the URL names exactly these bytes from file:// and from a web server alike.
std::string UrlSegment(std::string_view name);

// `bytes` in base64 (RFC 4648, with padding).
std::string Base64(std::string_view bytes);

}  // namespace tavrel
