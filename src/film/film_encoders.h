#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "film/folder_film.h"
#include "film/frame_sink.h"
#include "platform/color.h"
#include "png/png_reader.h"

namespace tavrel {

// What a film's failure says of `error`.
std::string FailureText(const std::exception& error);

// A frame ready for the encoders: `frame` holds the picture as its PNG holds it; draws the
// film's label (options.label for the grid of `source`) over its upper left corner, in the
// colour bar's face and size (ColorBarFontPixels) on a translucent white strip. Returns how many
// rows at the top it drew over, none below them (0: no label, the frame's pixels are unchanged).
// The label is drawn through Qt's drawing module (ConvertError when it cannot be loaded). Any
// thread.
int LabelFrame(FrameImage& frame, const FilmFrame& source, const FilmOptions& options);
// The rows LabelFrame would draw over on a frame of this size, without drawing. REQUIRES and
// threads as LabelFrame.
int LabelRows(int width, int height, const FilmFrame& source, const FilmOptions& options);

// A frame read from its PNG (ReadPngFrame): held whole when it has at most MostHeldFramePixels()
// pixels (film/frame_sink.h), as its PNG holds it, and labelled; a larger one is left open, to
// be read a band of rows at a time as it is encoded (FilmEncoders::Add), so that memory holds a
// band of it and the rows under its label, never the frame.
struct PngFrame {
  FilmFrame source;
  FrameImage held;
  std::unique_ptr<PngReader> reader;  // when not held
};

// The frame of `source` from its PNG, opened by its path's bytes. Throws IoError ("cannot read
// the picture '...' for the film: <why>") when the picture cannot be read. REQUIRES as
// LabelFrame; the PNG library is bound.
PngFrame ReadPngFrame(const FilmFrame& source, const FilmOptions& options);

// The films of one folder in every form asked for, made together frame by frame, so that a
// frame is read, converted and labelled once whatever the number of forms. Each film is staged
// beside its final name and opened when the first frame comes (which gives the size and whether
// the films have an alpha channel); a film that fails is let go (its staged file removed) and
// the others go on. Holds one frame's encoding state a film. One thread at a time.
class FilmEncoders {
 public:
  // `frames`: each film's frames, in order, whose record each film stores with what `options`
  // asked (FilmRecord).
  FilmEncoders(const std::vector<FilmTarget>& films, const std::vector<FilmFrame>& frames,
               const FilmOptions& options, ColorValue pad);
  ~FilmEncoders();
  FilmEncoders(const FilmEncoders&) = delete;
  FilmEncoders& operator=(const FilmEncoders&) = delete;

  // Adds the next frame, the picture of the grid `name` (labelled), to every film still being
  // written. A frame of another size than the first fails them all, naming both grids.
  // `image_data`, when not empty: the frame's pixels filtered and deflated as an APNG frame
  // (its fast PNG's image data, DeflatePngWriter::KeepImageData), which the APNG takes as it is
  // instead of deflating the frame again.
  void Add(const FrameImage& frame, const std::string& name,
           const std::vector<std::uint8_t>& image_data = {});
  // Adds the next frame read from its PNG: a held frame as above; one left open is read a band
  // of rows at a time, labelled as `options` says, into every animated PNG still being written
  // (ApngWriter::AddFrameRows). A video cannot take frames of more than MostHeldFramePixels()
  // (the largest any level of H.264 or VP9 holds is about as large): it fails, saying so, when
  // the first frame is larger. Throws IoError when the picture does not read to its end.
  void Add(PngFrame& frame, const FilmOptions& options);
  // Ends each film still being written and puts it in place.
  void Finish();
  // Fails every film still being written with `problem`.
  void Fail(const std::string& problem);
  // Whether some film is still being written.
  bool writing() const;
  // What became of each film, in order; a film neither failed nor finished is kRemake.
  std::vector<FilmOutcome> Outcomes(double seconds) const;

 private:
  struct Film;
  // Opens the films at the first frame, of `width` x `height` with an alpha channel or not;
  // false, every film failed, when a later frame (of the grid `name`) differs in size from the
  // first.
  bool Open(int width, int height, bool alpha, const std::string& name);
  std::vector<std::unique_ptr<Film>> films_;
  int frames_;
  int fps_;
  ColorValue pad_;
  bool opened_ = false;
  std::string first_name_;
  int width_ = 0;
  int height_ = 0;
  bool alpha_ = false;  // the films': every frame is written with an alpha channel or without
  std::vector<const std::uint8_t*> rows_;
  std::vector<std::uint8_t> converted_;  // a frame's rows with the films' channels
};

}  // namespace tavrel
