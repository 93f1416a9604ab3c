#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/job_share.h"

namespace tavrel {

// The zlib header of a stream deflated at `level` with a 32 KB window: what zlib's deflate writes
// (and libdeflate's, at levels up to 6).
void PutZlibHeader(int level, std::uint8_t* out);

// A zlib stream joined from two independent pieces, as parallel gzip joins its pieces: `out`
// becomes the header of a stream at `level` and the first piece, `size` bytes deflated raw by
// zlib and ended by a sync flush, so that the second piece (raw deflate ending in the final
// block) follows it as it is. Returns the first piece's Adler-32. Throws std::bad_alloc, or
// std::runtime_error when zlib fails otherwise.
std::uint32_t StartTwoPieceStream(int level, const std::uint8_t* data, std::size_t size,
                                  std::vector<std::uint8_t>& out);
// Ends such a stream, its second piece appended: the Adler-32 of all its bytes, joined from the
// first piece's and the second's (`second_bytes` bytes).
void EndTwoPieceStream(std::uint32_t first_adler, std::uint32_t second_adler,
                       std::size_t second_bytes, std::vector<std::uint8_t>& out);

// How a ParallelDeflate's prepare step changes the bytes' size: each `written` bytes become
// `prepared` bytes.
struct PrepareUnits {
  std::size_t written = 1;
  std::size_t prepared = 1;
};

// One zlib stream deflated in independent pieces, as parallel gzip does, so that the pieces can
// be deflated at once on several jobs: the bytes are cut into pieces of at least `piece_bytes`
// (at the end of the Write that fills one), each deflated raw on its own and ended by a sync
// flush, the last by the final block; the pieces follow the zlib header in order and the
// stream ends with the Adler-32 of all the bytes, joined from the pieces'. The stream's bytes
// depend only on the bytes written, the level and `piece_bytes`, never on the jobs.
// The pieces are deflated on the jobs of `share` (at most twice its jobs held at once) or, with
// no share, on the calling thread. The stream goes to `out` on the calling thread, in order, a
// piece at a time (the header with the first, the Adler-32 with the last).
// `prepare`, when given, is run on each piece's bytes in place, on the job that deflates it,
// before they are deflated and counted: work on the bytes that can be done a piece at a time
// (a PNG's row filter, or making a PNG's rows of pixels) is spread over the jobs too; the stream
// holds the prepared bytes. Prepare may make the bytes fewer, as `units` says: the bytes are
// written in units of `units.written` bytes (each Write or Extend a whole number of them), each
// of which prepare turns into `units.prepared` bytes, packed from the piece's start; pieces are
// cut, and the stream's bytes counted, in prepared bytes.
// One thread at a time; Write, Extend and Finish throw std::bad_alloc, or std::runtime_error
// when zlib fails otherwise, after which the stream is unfinished and only destruction is left.
class ParallelDeflate {
 public:
  using Output = std::function<void(const std::uint8_t* data, std::size_t size)>;
  using Prepare = std::function<void(std::uint8_t* data, std::size_t size)>;

  using Units = PrepareUnits;

  static constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

  // REQUIRES: 0 <= level <= 9; piece_bytes > 0; 0 < units.prepared <= units.written, and
  // units other than 1 to 1 only with a `prepare`.
  ParallelDeflate(int level, JobShare* share, Output out, std::size_t piece_bytes = kPieceBytes,
                  Prepare prepare = {}, Units units = {});
  ~ParallelDeflate();
  ParallelDeflate(const ParallelDeflate&) = delete;
  ParallelDeflate& operator=(const ParallelDeflate&) = delete;

  // Adds `size` bytes to the stream.
  void Write(const std::uint8_t* data, std::size_t size);
  // Adds `size` bytes to the stream that the caller writes at the place returned before it
  // calls anything else of the stream: Write without a copy.
  std::uint8_t* Extend(std::size_t size);
  // Ends the stream: the last piece (empty when the bytes ended a piece) and the Adler-32.
  void Finish();

 private:
  struct Piece;
  Piece& Filling();
  void Submit(bool last);
  // Sends the oldest piece in hand to `out`, waiting for its deflate.
  void SendOldest();
  // Whether the piece being filled holds piece_bytes_ prepared bytes or more.
  bool FillingIsFull();

  int level_;
  JobShare* share_;
  Output out_;
  std::size_t piece_bytes_;
  Prepare prepare_;
  Units units_;
  std::vector<std::unique_ptr<Piece>> pieces_;  // a ring: piece n in pieces_[n % size]
  std::uint64_t submitted_ = 0;                 // pieces handed to be deflated
  std::uint64_t sent_ = 0;                      // and sent to `out`
  bool filling_ = false;                        // piece `submitted_` holds bytes not handed yet
  std::uint32_t adler_ = 1;                     // of the bytes sent
};

}  // namespace tavrel
