/*
 * Passes fonts and painting on to the function table of a drawing module that is loaded while the
 * program runs. Every drawing call goes through Api(), which loads the module on first use. A Font
 * or a Painter holds an opaque handle that the module opened and gives it back through the same
 * table. Text crosses as a pointer and a length, and results come back in plain structs or through
 * a callback. Only Wrapped does real work here, breaking lines with Advance and Fitted.
 */
#include "draw/painter.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/program_part.h"

namespace tavrel {

namespace {

// Qt's drawing module, loaded once and left loaded to the end: Qt cannot be unloaded.
ProgramPart<DrawModuleApi>& Part() {
  static auto* const part = new ProgramPart<DrawModuleApi>(  // never freed
      "tavrel-draw.so", "tavrel_draw_start", kDrawModuleVersion, "Tavrel's drawing module",
      "colour bars, frame labels and text beyond the legend's own face need Qt's drawing module");
  return *part;
}

const DrawModuleApi& Api() { return Part().Get(); }

DrawBox BoxOf(const Box& box) { return {box.left, box.top, box.width, box.height}; }

// The module hands text back by calling this with the caller's std::string as context, so no
// buffer has to change owner between module and program. Appending also lets the text come in
// several pieces.
void Append(void* context, const char* text, std::size_t size) {
  static_cast<std::string*>(context)->append(text, size);
}

}  // namespace

void LoadDrawModule() { Api(); }

bool DrawModuleLoaded() { return Part().Loaded(); }

// Looks the function up by name instead of going through Api(), which loads the module where it is
// not loaded yet. A null result means there is nothing to call.
DrawModuleShutdownOnExit::~DrawModuleShutdownOnExit() {
  if (const auto end = reinterpret_cast<TavrelDrawEnd>(Part().Resolve("tavrel_draw_end"))) end();
}

void SetDrawModuleForTesting(const std::string& path) { Part().SetPathForTesting(path); }

Font::Font(FontFace face, int pixels) : font_(Api().open_font(static_cast<int>(face), pixels)) {
  // A throw here skips the destructor, which is fine as no handle was opened.
  if (!font_) throw ConvertError("Qt's drawing module cannot make a font");
  // Read once and kept, so ascent(), descent() and height() never call the module.
  Api().metrics(font_, &metrics_);
}

Font::~Font() {
  if (font_) Api().close_font(font_);
}

// The null left in `other` tells its destructor that the handle has a new owner, so the font is
// closed once.
Font::Font(Font&& other) noexcept
    : font_(std::exchange(other.font_, nullptr)), metrics_(other.metrics_) {}

Font& Font::operator=(Font&& other) noexcept {
  // Without this test a self-assignment would close the very font it goes on to keep.
  if (this != &other) {
    if (font_) Api().close_font(font_);
    font_ = std::exchange(other.font_, nullptr);
    metrics_ = other.metrics_;
  }
  return *this;
}

int Font::Advance(std::string_view text) const {
  return Api().advance(font_, text.data(), text.size());
}

bool Font::Has(char32_t code) const {
  return Api().has_character(font_, static_cast<std::uint32_t>(code)) != 0;
}

std::string Font::Fitted(std::string_view text, int most) const {
  std::string fitted;
  Api().fit(font_, text.data(), text.size(), most, Append, &fitted);
  return fitted;
}

// Fills each line with as many words as fit. A text that fits whole is returned untouched, blanks
// included; otherwise lines are rebuilt from words.
std::vector<std::string> Font::Wrapped(std::string_view text, int most, int most_lines) const {
  std::vector<std::string> lines;
  if (text.empty() || most_lines <= 0) return lines;
  if (Advance(text) <= most) return {std::string(text)};
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    // Tested before each word, so that the last line gets all the remaining text in one piece and
    // Fitted can end it with an ellipsis. With most_lines 1 this holds on the first pass.
    if (static_cast<int>(lines.size()) == most_lines - 1) {
      // The last line: the rest of the text as much as fits.
      std::string_view rest = text.substr(at);
      if (!line.empty()) {
        lines.push_back(Fitted(line + " " + std::string(rest), most));
      } else {
        lines.push_back(Fitted(rest, most));
      }
      return lines;
    }
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    // Steps over the blank as well, if there is one.
    at = end + (end < text.size() ? 1 : 0);
    // Two blanks in a row give an empty word; skipping it joins the words around them with a
    // single blank.
    if (word.empty()) continue;
    const std::string longer = line.empty() ? std::string(word) : line + " " + std::string(word);
    if (Advance(longer) <= most) {
      line = longer;
      continue;
    }
    // The word does not fit behind the words gathered so far. They become a line and the word is
    // read again, so that the last-line test above sees it first. In "ab cd", reading "cd" moved
    // `at` from 3 to 5, and it goes back by 2 to 3; a blank after the word would add one to both
    // moves.
    if (!line.empty()) {
      lines.push_back(std::move(line));
      line.clear();
      // The word starts the next line, the last one when the lines are all but taken.
      at -= word.size() + (end < text.size() ? 1 : 0);
      continue;
    }
    // `line` is empty here, so the word alone is too wide and takes a shortened line of its own.
    lines.push_back(Fitted(word, most));
  }
  // The text ran out before the last allowed line was reached; these words are still waiting.
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

Box Font::BoundingBox(std::string_view text) const {
  const DrawBox box = Api().bounding_box(font_, text.data(), text.size());
  return {box.left, box.top, box.width, box.height};
}

Painter::Painter(const Surface& surface, bool antialias) {
  // SurfaceFormat's values are the module's own constants, so the cast is all the translation
  // needed.
  const DrawSurface drawn{static_cast<std::uint8_t*>(surface.bits), surface.width, surface.height,
                          surface.stride, static_cast<int>(surface.format)};
  painter_ = Api().begin(&drawn, antialias ? 1 : 0);
  if (!painter_) throw ConvertError("Qt's drawing module cannot paint the picture");
}

// No null test is needed: the constructor throws when it gets no painter, and a Painter cannot be
// moved from.
Painter::~Painter() { Api().end(painter_); }

void Painter::Clip(const Box& box) { Api().clip(painter_, BoxOf(box)); }

void Painter::Translate(double dx, double dy) { Api().translate(painter_, dx, dy); }

void Painter::Fill(const Box& box, std::uint32_t argb) { Api().fill(painter_, BoxOf(box), argb); }

void Painter::Text(const Font& font, double x, double baseline, std::string_view text,
                   std::uint32_t argb) {
  Api().text(painter_, font.handle(), x, baseline, text.data(), text.size(), argb);
}

void Painter::TextInBox(const Font& font, const Box& box, std::string_view text,
                        std::uint32_t argb) {
  Api().text_in_box(painter_, font.handle(), BoxOf(box), text.data(), text.size(), argb);
}

void Painter::Polygon(const double* xy, int points, double width, std::uint32_t pen,
                      std::uint32_t fill) {
  Api().polygon(painter_, xy, points, width, pen, fill);
}

}  // namespace tavrel
