#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "film/film_plan.h"
#include "film/video_writer.h"
#include "platform/color.h"

namespace tavrel {

// A folder's grids as one animation: each frame is a grid's picture as its PNG holds it.

// The forms a film takes.
enum class FilmFormat { kApng, kWebm, kMp4 };

// What a run asks of a folder's film.
struct FilmOptions {
  // The forms asked for, each once ("<folder name>.tavrel.apng", ".webm", ".mp4").
  std::vector<FilmFormat> formats;
  int fps = 4;  // frames a second, 1 to kMaxFps
  // Drawn over every frame's upper left corner; "{name}" is the grid's name without ".img" and
  // "{KEY}" the value of the header's line "KEY : value". Empty: no label.
  std::string label;

  bool any() const { return !formats.empty(); }
  bool asks(FilmFormat format) const;
};

inline constexpr int kMaxFps = 60;

// One frame: the grid's name, its PNG and its header.
struct FilmFrame {
  std::string name;
  std::string png_path;
  std::string header_path;
  // Keys of its own, before its header's: a GDAL raster band's metadata and {time}.
  std::map<std::string, std::string> keys = {};
};

class FilmFile;  // film/film_file.h

// One form of film: the word --animate names it by, which is also its file's extension; for a
// video, the codec the video module encodes it with and how a file of it is judged whole (none:
// our own APNG).
struct FilmForm {
  FilmFormat format;
  const char* extension;
  std::optional<VideoCodec> codec;
  bool (*whole)(const FilmFile& file);
};

// Every form, in the order a run writes a folder's films: the --animate option, the films'
// names, their writing and whether one is current all follow this table.
const std::vector<FilmForm>& FilmForms();
const FilmForm& FormOf(FilmFormat format);
const char* FilmExtension(FilmFormat format);

// The film of `folder` in `extension` ("apng"): "<folder>/<folder's own name>.tavrel.apng",
// the folder's own name being the last name of `folder` as given, or, when that is "." or
// "..", the name of the folder it reaches ("film" for the root). A film written elsewhere than
// beside its grids (an output folder) is named after the grids' folder, `named_after`.
std::string FilmPath(const std::string& folder, const std::string& extension,
                     const std::string& named_after = {});

// `text` with "{name}" replaced by `grid_name` (without ".img") and every "{KEY}" by the value
// of the first line "KEY : value" of the header at `header_path` (the key's blanks around the
// colon are free; matched as written). A key without a line is left as written. Reads the
// header; one that cannot be read gives no keys. A key of `keys` goes before the header's.
std::string FrameLabel(const std::string& text, const std::string& grid_name,
                       const std::string& header_path,
                       const std::map<std::string, std::string>& keys = {});

// The record a film holds of what it was made from (its frames, their order and the
// options), its comment, compared by FilmIsCurrent: in plain words, "Tavrel film of 3 grids at 4
// frames a second: a.img, b.img, c.img. Each frame is labelled "{name}"." (the last sentence
// only with a label).
std::string FilmRecord(const std::vector<FilmFrame>& frames, const FilmOptions& options);

// One film to write: its form and its path (FilmPath).
struct FilmTarget {
  FilmFormat format;
  std::string path;
};

// Whether the film is a plain file (not a link), no older than any frame's PNG, whole (every
// frame there and its end: WholeApngComment, WebmIsWhole, Mp4IsWhole, and a video read to its
// end with one packet a frame) and holding the record of `frames` and `options`. Reads files
// only, through its own descriptor; a video through the video module.
bool FilmIsCurrent(const FilmTarget& film, const std::vector<FilmFrame>& frames,
                   const FilmOptions& options);

// What became of a film.
struct FilmOutcome {
  enum class Status {
    kWritten,
    kFailed,  // `problem` says why; nothing was put in place
    kRemake,  // a frame was left out or never came: not written, to be made from the PNGs
  };
  Status status = Status::kRemake;
  std::string problem;
  double seconds = 0;  // the time its making took
};

// Writes the films `films` of `frames` (in this order) from their PNGs, every form from one
// reading of each frame: each frame is its PNG's pixels with the label drawn over; a video pads
// odd sizes with `pad`. Each film is staged under a temporary name and put in place whole, or
// not at all; one failing leaves the others be. A film fails when a picture cannot be read
// (IoError's text), the pictures' sizes differ, the encoder fails or its file cannot be
// written. Once `stop` (when given, asked before each frame) says so, none is put in place and
// each not failed yet is kRemake. One outcome a film, in order; never kRemake otherwise.
// REQUIRES: the PNG library is bound; frames not empty.
std::vector<FilmOutcome> WriteFilms(const std::vector<FilmTarget>& films,
                                    const std::vector<FilmFrame>& frames,
                                    const FilmOptions& options, ColorValue pad,
                                    const std::function<bool()>& stop = {});

}  // namespace tavrel
