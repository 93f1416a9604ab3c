#include "gallery/gallery_page.h"

#include "gallery/gallery_text.h"
#include "platform/json_writer.h"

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
                       const std::vector<PageLink>& links, const PageBar& bar) {
  const auto range = [](const std::optional<ValueRange>& range, const ValueScale& scale) {
    return range ? Json(RangeText(*range, scale)) : Json(nullptr);
  };
  Json link_list = Json::array();
  for (const PageLink& link : links) link_list.push_back({{"name", link.name}, {"url", link.url}});
  // What a page of no bar, title, units or films holds is as it was before they came: each is
  // named only when there is one.
  Json cards = Json::array();
  for (const PageEntry& e : entries) {
    const GalleryGrid& g = *e.grid;
    Json card = {{"name", g.name},
                 {"status", StatusWord(g.status)},
                 {"message", g.message},
                 {"note", e.note},
                 {"size", e.size},
                 {"range", range(g.range, g.scale)},
                 {"png", e.picture_width > 0 ? UrlSegment(g.name + ".png") : ""},
                 {"pw", e.picture_width},
                 {"ph", e.picture_height},
                 {"thumb", e.thumbnail.empty() ? "" : UrlSegment(e.thumbnail)},
                 {"values", e.values.empty() ? "" : UrlSegment(e.values)}};
    if (!e.units.empty()) card["units"] = e.units;
    cards.push_back(std::move(card));
  }
  Json list = {{"folder", folder.folder},
               {"range", range(folder.range, folder.scale)},
               {"bar", bar.colors},
               {"links", std::move(link_list)},
               {"grids", std::move(cards)}};
  if (!bar.ticks.empty()) {
    Json ticks = Json::array();
    for (const PageBar::Tick& tick : bar.ticks) {
      ticks.push_back({{"at", tick.at}, {"label", tick.label}});
    }
    list["ticks"] = std::move(ticks);
  }
  if (!folder.title.empty()) list["title"] = folder.title;
  // The units get a line of their own when the title does not hold them, as on the pictures.
  if (!folder.units.empty() && folder.title.find(folder.units) == std::string::npos) {
    list["units"] = folder.units;
  }
  if (!folder.films.empty()) {
    Json films = Json::array();
    for (const std::string& film : folder.films) {
      films.push_back({{"name", film}, {"url", UrlSegment(film)}});
    }
    list["films"] = std::move(films);
  }
  return std::string(kListCall) + JsonText(list, JsonFor::kPage) + ");\n";
}

}  // namespace tavrel
