#pragma once

#include <string_view>

namespace tavrel {

// The page's style and script, the same for every folder; the list script says what to show.
extern const std::string_view kGalleryCss;
extern const std::string_view kGalleryScript;
// The last line of the script the gallery writes: an assets folder whose script ends so is
// Tavrel's own.
inline constexpr std::string_view kScriptMark = "// written by tavrel-batch --gallery\n";

}  // namespace tavrel
