#pragma once

#include <QImage>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "film/folder_film.h"
#include "platform/color.h"

namespace tavrel {

// What a film's failure says of `error`.
std::string FailureText(const std::exception& error);

// A frame ready for the encoders: `frame` holds the picture as its PNG holds it (Format_RGB888
// or Format_RGBA8888); draws the film's label (options.label for the grid of `source`) over its
// upper left corner. Returns how many rows at the top it drew over, none below them (0: no
// label, the frame's pixels are unchanged). REQUIRES: a QGuiApplication exists (the font). Any
// thread.
int LabelFrame(QImage& frame, const FilmFrame& source, const FilmOptions& options);
// The rows LabelFrame would draw over on a frame of this size, without drawing. REQUIRES and
// threads as LabelFrame.
int LabelRows(int width, int height, const FilmFrame& source, const FilmOptions& options);

// The frame of `source` read from its PNG, in the encoders' format and labelled. Throws IoError
// when the picture cannot be read.
QImage FrameFromPng(const FilmFrame& source, const FilmOptions& options);

// The films of one folder in every form asked for, made together frame by frame, so that a
// frame is read, converted and labelled once whatever the number of forms. Each film is staged
// beside its final name and opened when the first frame comes (which gives the size and whether
// the films have an alpha channel); a film that fails is let go (its staged file removed) and
// the others go on. Holds one frame's encoding state a film. One thread at a time.
class FilmEncoders {
 public:
  // `frames`: how many frames each film will have; `record`: what each film stores of what it
  // was made from (FilmRecord).
  FilmEncoders(const std::vector<FilmTarget>& films, int frames, const std::string& record, int fps,
               ColorValue pad);
  ~FilmEncoders();
  FilmEncoders(const FilmEncoders&) = delete;
  FilmEncoders& operator=(const FilmEncoders&) = delete;

  // Adds the next frame, the picture of the grid `name` (labelled), to every film still being
  // written. A frame of another size than the first fails them all, naming both grids.
  // `image_data`, when not empty: the frame's pixels filtered and deflated as an APNG frame
  // (its fast PNG's image data, DeflatePngWriter::KeepImageData), which the APNG takes as it is
  // instead of deflating the frame again.
  void Add(const QImage& frame, const std::string& name,
           const std::vector<std::uint8_t>& image_data = {});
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
  std::vector<std::unique_ptr<Film>> films_;
  int frames_;
  std::string record_;
  int fps_;
  ColorValue pad_;
  bool opened_ = false;
  std::string first_name_;
  QSize size_;
  QImage::Format format_ = QImage::Format_RGB888;
  std::vector<const std::uint8_t*> rows_;
};

}  // namespace tavrel
