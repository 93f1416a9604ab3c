#include "gallery/gallery_page.h"

#include "gallery/gallery_text.h"

namespace tavrel {

namespace {

// Scripts and styles from the page's own folder only, images also from data: URLs (its empty
// icon), nothing from elsewhere. A file:// page's own files are named too: not every browser
// counts them as 'self'.
constexpr const char* kPolicy =
    "default-src 'self' file:; script-src 'self' file:; style-src 'self' file:; "
    "img-src 'self' file: data:; connect-src 'none'; object-src 'none'; base-uri 'none'; "
    "form-action 'none'";

const char* StatusWord(GalleryStatus status) {
  switch (status) {
    case GalleryStatus::kConverted:
      return "converted";
    case GalleryStatus::kDone:
      return "done";
    case GalleryStatus::kFailed:
      return "failed";
  }
  return "failed";
}

}  // namespace

std::string RangeText(const ValueRange& range, const ValueScale& scale) {
  return scale.Text(range.min) + " to " + scale.Text(range.max);
}

std::string PageHtml(std::string_view folder) {
  const std::string assets = kGalleryAssets;
  return std::string("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n") +
         "<meta http-equiv=\"Content-Security-Policy\" content=\"" + kPolicy + "\">\n" +
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n" +
         "<meta name=\"generator\" content=\"tavrel-batch\">\n" +
         "<link rel=\"icon\" href=\"data:,\">\n" + "<title>" + HtmlText(folder) +
         " - Tavrel gallery</title>\n" + "<link rel=\"stylesheet\" href=\"" + assets +
         "/gallery.css\">\n" + "<script src=\"" + assets + "/gallery.js\"></script>\n" +
         "<script src=\"" + assets + "/list.js\"></script>\n" + "</head>\n<body>\n" +
         "<noscript><p>The gallery needs JavaScript to show the pictures.</p></noscript>\n" +
         "</body>\n</html>\n" + std::string(kPageMark);
}

std::string ListScript(const GalleryFolder& folder, const std::vector<PageEntry>& entries,
                       const std::vector<PageLink>& links, const std::vector<std::string>& bar) {
  std::string out = "tavrelList({\"folder\":" + JsString(folder.folder);
  out += ",\"range\":" +
         (folder.range ? JsString(RangeText(*folder.range, folder.scale)) : std::string("null"));
  out += ",\"bar\":[";
  for (std::size_t i = 0; i < bar.size(); ++i) out += (i ? "," : "") + JsString(bar[i]);
  out += "],\"links\":[";
  for (std::size_t i = 0; i < links.size(); ++i) {
    out += std::string(i ? "," : "") + "\n{\"name\":" + JsString(links[i].name) +
           ",\"url\":" + JsString(links[i].url) + "}";
  }
  out += "],\"grids\":[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PageEntry& e = entries[i];
    const GalleryGrid& g = *e.grid;
    out += std::string(i ? "," : "") + "\n{\"name\":" + JsString(g.name) + ",\"status\":\"" +
           StatusWord(g.status) + "\",\"message\":" + JsString(g.message) +
           ",\"note\":" + JsString(e.note) + ",\"size\":" + JsString(e.size) + ",\"range\":" +
           (g.range ? JsString(RangeText(*g.range, g.scale)) : std::string("null")) +
           ",\"png\":" + JsString(e.picture_width > 0 ? UrlSegment(g.name + ".png") : "") +
           ",\"pw\":" + std::to_string(e.picture_width) +
           ",\"ph\":" + std::to_string(e.picture_height) +
           ",\"thumb\":" + JsString(e.thumbnail.empty() ? "" : UrlSegment(e.thumbnail)) +
           ",\"values\":" + JsString(e.values.empty() ? "" : UrlSegment(e.values)) + "}";
  }
  return out + "]});\n";
}

}  // namespace tavrel
