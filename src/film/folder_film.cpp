/*
 * Turns a list of frames into films and decides whether a film on disk still matches its frames.
 * The table in FilmForms drives both: FormOf picks the row that gives a format its extension,
 * codec and wholeness test. FilmRecord ties the two ends together, since FilmIsCurrent rebuilds
 * the text from the present frames and options and compares it with the comment stored in the
 * film. WriteFilms reads frames one ahead on another thread and feeds them in order to a single
 * FilmEncoders, which gives the outcomes.
 */
#include "film/folder_film.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <vector>

#include "film/film_encoders.h"
#include "film/film_file.h"
#include "film/video_writer.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "platform/path.h"
#include "platform/text_file.h"

namespace tavrel {

namespace {

namespace fs = std::filesystem;

// Text of blanks alone gives an empty string; the early return keeps npos out of the length sum
// below.
std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The header's lines "KEY : value", the first of each key; lines end at CR, LF or both. Read as a
// plain file only (never a pipe or a device); a header that cannot be read gives no keys.
std::map<std::string, std::string> HeaderKeys(const std::string& header_path) {
  std::map<std::string, std::string> keys;
  try {
    TextReader in(header_path);
    std::string text;
    while (in.ReadLine(text)) {
      std::size_t start = 0;
      while (start <= text.size()) {
        // With no further LF the end is clamped to the text's size, so the last piece is still
        // read and start then passes the size, which ends the loop.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // Split at the first colon only, so "TIME : 12:30" gives the key "TIME" and the value
        // "12:30".
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = Trimmed(line.substr(0, colon));
        if (!key.empty()) keys.emplace(key, Trimmed(line.substr(colon + 1)));
      }
    }
  } catch (const IoError&) {
    return {};
  }
  return keys;
}

// Cuts at the last dot, so "a.b.img" gives "a.b"; a name whose only dot comes first is kept whole
// rather than becoming empty.
std::string Stem(const std::string& grid_name) {
  const std::size_t dot = grid_name.rfind('.');
  return dot == std::string::npos || dot == 0 ? grid_name : grid_name.substr(0, dot);
}

}  // namespace

std::string FilmPath(const std::string& folder, const std::string& extension,
                     const std::string& named_after) {
  std::string own = FolderOwnName(named_after.empty() ? folder : named_after);
  if (own.empty()) own = "film";  // the root has no name
  return (fs::path(folder) / (own + ".tavrel." + extension)).string();
}

std::string FrameLabel(const std::string& text, const std::string& grid_name,
                       const std::string& header_path,
                       const std::map<std::string, std::string>& own_keys) {
  // Without a brace there is nothing to fill in, and the header is not opened.
  if (text.find('{') == std::string::npos) return text;
  std::map<std::string, std::string> keys = HeaderKeys(header_path);
  // Overwrites on purpose: the frame's own keys win over the header's.
  for (const auto& [key, value] : own_keys) keys.insert_or_assign(key, value);
  std::string label;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    // A missing "{" makes close npos too, so one test below covers both plain text to the end and
    // a brace that is never closed; either is copied as it stands.
    const std::size_t close = open == std::string::npos ? open : text.find('}', open);
    if (close == std::string::npos) {
      label += text.substr(at);
      break;
    }
    label += text.substr(at, open - at);
    const std::string key = text.substr(open + 1, close - open - 1);
    const auto found = keys.find(key);
    // Tested before the keys, so a header line "name : x" cannot replace the grid's name.
    if (key == "name") {
      label += Stem(grid_name);
    } else if (found != keys.end()) {
      label += found->second;
    } else {
      label += text.substr(open, close - open + 1);
    }
    at = close + 1;
  }
  return label;
}

// The label goes in with its placeholders unfilled. FilmIsCurrent compares this text exactly, so
// any change to its wording makes films already written count as out of date.
std::string FilmRecord(const std::vector<FilmFrame>& frames, const FilmOptions& options) {
  std::string record =
      Format("Tavrel film of %d %s at %d %s: ",
             {int(frames.size()), frames.size() == 1 ? "grid" : "grids", options.fps,
              options.fps == 1 ? "frame a second" : "frames a second"});
  for (std::size_t f = 0; f < frames.size(); ++f) {
    record += (f == 0 ? "" : ", ") + frames[f].name;
  }
  record += ".";
  if (!options.label.empty()) record += " Each frame is labelled \"" + options.label + "\".";
  return record;
}

// Runs the cheap tests first: file times, then the comment or the film's structure, and last the
// reading of a whole video.
bool FilmIsCurrent(const FilmTarget& film, const std::vector<FilmFrame>& frames,
                   const FilmOptions& options) {
  const std::optional<FilmFile> file = FilmFile::Open(film.path);
  if (!file) return false;
  for (const FilmFrame& frame : frames) {
    // A PNG whose time cannot be had makes the film out of date; equal times still count as
    // current.
    const std::optional<std::int64_t> time = FileModifiedNs(frame.png_path);
    if (!time || *time > file->modified_ns()) return false;
  }
  const std::string record = FilmRecord(frames, options);
  const FilmForm& form = FormOf(film.format);
  // An APNG must return here, as its row has no `whole` function to call below.
  if (!form.codec) return WholeApngComment(*file, frames.size()) == record;
  if (!form.whole(*file)) return false;
  // One packet a frame: no frame is held back or split by these encoders' settings.
  const std::optional<VideoContents> video = ReadVideo(file->fd(), *form.codec, record.size());
  return video && video->comment_bytes == record.size() && video->comment == record &&
         video->packets == static_cast<std::int64_t>(frames.size());
}

bool FilmOptions::asks(FilmFormat format) const {
  return std::find(formats.begin(), formats.end(), format) != formats.end();
}

const std::vector<FilmForm>& FilmForms() {
  static const std::vector<FilmForm> forms = {
      {FilmFormat::kApng, "apng", std::nullopt, nullptr},
      {FilmFormat::kWebm, "webm", VideoCodec::kVp9, WebmIsWhole},
      {FilmFormat::kMp4, "mp4", VideoCodec::kH264, Mp4IsWhole},
  };
  return forms;
}

// The result of the search is dereferenced unchecked, so every FilmFormat needs its row in
// FilmForms.
const FilmForm& FormOf(FilmFormat format) {
  const std::vector<FilmForm>& forms = FilmForms();
  return *std::find_if(forms.begin(), forms.end(),
                       [format](const FilmForm& form) { return form.format == format; });
}

const char* FilmExtension(FilmFormat format) { return FormOf(format).extension; }

std::vector<FilmOutcome> WriteFilms(const std::vector<FilmTarget>& films,
                                    const std::vector<FilmFrame>& frames,
                                    const FilmOptions& options, ColorValue pad,
                                    const std::function<bool()>& stop) {
  const auto started = std::chrono::steady_clock::now();
  FilmEncoders encoders(films, frames, options, pad);
  try {
    // The next frame is read and labelled on another thread while this one is encoded: two
    // frames in memory at most.
    // A frame too large to hold is only opened there, and read here as it is encoded.
    const auto read = [&](std::size_t f) { return ReadPngFrame(frames[f], options); };
    // The future of std::async waits in its destructor, so leaving early by a stop or an exception
    // still blocks until the read under way ends; the references it holds to `frames` and
    // `options` stay valid until then.
    std::future<PngFrame> next = std::async(std::launch::async, read, 0);
    bool stopped = false;
    for (std::size_t f = 0; f < frames.size() && encoders.writing(); ++f) {
      if (stop && stop()) {
        stopped = true;  // the frame being read is let go
        break;
      }
      // A read that threw on the other thread throws again here, and the catch below hands its
      // text to Fail.
      PngFrame frame = next.get();
      // Started before this frame is encoded, so that reading frame f + 1 overlaps the encoding of
      // frame f.
      if (f + 1 < frames.size()) next = std::async(std::launch::async, read, f + 1);
      encoders.Add(frame, options);
    }
    if (!stopped) encoders.Finish();
  } catch (const std::exception& error) {
    encoders.Fail(FailureText(error));
  }
  // Counts all the time since the start, waits for reads included.
  return encoders.Outcomes(
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

}  // namespace tavrel
