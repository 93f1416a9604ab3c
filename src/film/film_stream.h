#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "film/apng_writer.h"
#include "film/folder_film.h"
#include "film/frame_queue.h"
#include "film/frame_sink.h"
#include "outputs/output_sink.h"
#include "platform/color.h"

namespace tavrel {

// A folder's films made while its grids are converted: the jobs hand each converted grid's
// picture over as its frame (gathered in the grid's one pass), in any order, and one thread
// encodes the frames in the film's order as they come, through a FrameQueue that holds at most
// `capacity` frames. Frames of grids not converted now (found done) are read from their PNGs
// in their turn. The films name their frames before the first is encoded, so a frame left out
// (its grid failed) or never handed over (the run was stopped) leaves the films unwritten
// (kRemake): they are then made from the PNGs of the frames that are there (WriteFilms).
class FilmStream {
 public:
  // `frames`: the films' frames in order; `queued[i]`: whether frame i is handed over (its grid
  // is converted now), else it is read from its PNG. The frames handed over are counted 0, 1,
  // ... in that order. `films`, `options` and `pad` as WriteFilms takes them.
  FilmStream(std::vector<FilmTarget> films, std::vector<FilmFrame> frames,
             const std::vector<bool>& queued, const FilmOptions& options, ColorValue pad,
             std::size_t capacity);

  // Hands over the picture of the handed-over frame `index`, as FrameSink gathered it, and
  // its PNG's image data when the PNG's encoder handed it over (cut below the rows LabelRows
  // gives): its label is drawn here, on the caller's thread, and so is its APNG image data made
  // (FrameImageData: the PNG's as it is when no label is drawn, else only the rows above the cut
  // deflated again when the label lies above it); then it waits its turn (FrameQueue::Put). Any
  // thread.
  void Hand(std::size_t index, FrameImage frame, FrameData kept = {});
  // The rows at the top of the handed-over frame `index`, `width` x `height`, that its label
  // will cover (0: none). REQUIRES as Hand. Any thread.
  int LabelRows(std::size_t index, int width, int height) const;
  // The handed-over frame `index` will not come (its grid failed or was stopped). Any thread.
  void LeaveOut(std::size_t index);
  // No more frames will be handed over (the grids are done, or stopped). Any thread.
  void Close();
  // Whether an APNG is among the films: its frames take their PNGs' image data.
  bool apng() const { return apng_; }

  // Makes the films, taking the frames as they come, and returns what became of each (in the
  // order of `films`): written, failed (a picture of another size, an encoder or a file that
  // failed), or kRemake when a frame was left out or never came. Returns once the last frame is
  // encoded, or at the first frame left out, or before the next frame once `stop` (when
  // given) says so (kRemake); frames handed over after that are dropped. Its seconds: the time
  // it worked, not the time it waited for frames. One thread, once.
  // REQUIRES: the PNG library is bound when a frame is read from its PNG.
  std::vector<FilmOutcome> Write(const std::function<bool()>& stop = {});

 private:
  std::vector<FilmTarget> films_;
  std::vector<FilmFrame> frames_;
  std::vector<bool> queued_;
  std::vector<std::size_t> handed_;  // the frame of each handed-over index
  FilmOptions options_;
  bool apng_ = false;  // an APNG is among the films: frames get their image data on the jobs
  ColorValue pad_;
  FrameQueue queue_;
};

// The handed-over frame `index` of `stream` on its way from its grid's conversion: the sink that
// gathers it in the grid's one pass (for the grid's OutputSettings::extra_sinks), with its PNG's
// image data cut below the label when the films have an APNG; then Hand once the grid is
// converted. A frame not handed over (the grid failed or threw, or its picture was too large to
// hold) is left out when this goes. Made and let go on the grid's thread.
class GridFrame {
 public:
  GridFrame(FilmStream& stream, std::size_t index) : stream_(stream), index_(index) {}
  ~GridFrame();
  GridFrame(const GridFrame&) = delete;
  GridFrame& operator=(const GridFrame&) = delete;

  // Makes the frame's sink; it must not outlive this.
  ExtraSinkMaker Sink();
  // The grid was converted: its frame goes to the film (FilmStream::Hand), unless it could not be
  // held or labelled (the film made from the PNGs after the run has it).
  void Hand();

 private:
  FilmStream& stream_;
  std::size_t index_;
  FrameImage frame_;
  FrameData data_;
  bool handed_ = false;
};

}  // namespace tavrel
