#pragma once

#include <string>
#include <string_view>

namespace tavrel {

// Texts from outside (grids' and folders' names, headers' words) made safe for the page. Names
// are bytes: valid UTF-8 is kept as its characters, any other byte stands for the character of
// its value (Latin-1), so that every name shows as some text and none is lost or breaks the page.
// The page's scripts hold them as JSON strings (JsonFor::kPage, platform/json_writer.h), which
// take a name's characters the same way.

// `text` as HTML text content or a quoted attribute value: &, <, >, " and ' as entities.
std::string HtmlText(std::string_view text);

// `name` as one segment of a relative URL: every byte but letters, digits and -._~ as %XX, so
// the URL names exactly these bytes from file:// and from a web server alike.
std::string UrlSegment(std::string_view name);

// `bytes` in base64 (RFC 4648, with padding).
std::string Base64(std::string_view bytes);

}  // namespace tavrel
