#include "png/parallel_deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace tavrel {

namespace {

void ThrowZlibError(int code) {
  if (code == Z_MEM_ERROR) throw std::bad_alloc();
  throw std::runtime_error("zlib failed to deflate");
}

// Starts `zlib` as a raw deflate at `level`, or resets it when `open` says it was started.
void StartRaw(z_stream& zlib, int level, bool open) {
  const int started = open ? deflateReset(&zlib)
                           : deflateInit2(&zlib, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  if (started != Z_OK) ThrowZlibError(started);
}

// Deflates `size` bytes through the started raw stream `zlib` into `out` from `out_size` on,
// growing `out` as it needs: ended by the final block when `last`, else by a sync flush.
// `out_size` then counts the bytes of `out` written.
void DeflateInto(z_stream& zlib, const std::uint8_t* data, std::size_t size, bool last,
                 std::vector<std::uint8_t>& out, std::size_t& out_size) {
  // Room for the worst case and the flush's marker; more if that was not enough.
  const std::size_t room = out_size + deflateBound(&zlib, size) + 16;
  if (out.size() < room) out.resize(room);
  zlib.next_in = const_cast<std::uint8_t*>(data);
  zlib.avail_in = static_cast<uInt>(size);
  for (;;) {
    zlib.next_out = out.data() + out_size;
    zlib.avail_out = static_cast<uInt>(out.size() - out_size);
    const int result = deflate(&zlib, last ? Z_FINISH : Z_SYNC_FLUSH);
    out_size = out.size() - zlib.avail_out;
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) ThrowZlibError(result);
    if (last ? result == Z_STREAM_END : zlib.avail_out != 0) break;
    out.resize(out.size() * 2);
  }
}

}  // namespace

void PutZlibHeader(int level, std::uint8_t* out) {
  const unsigned level_flags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned header = (Z_DEFLATED + ((15 - 8) << 4)) << 8 | level_flags << 6;
  header += 31 - header % 31;
  out[0] = static_cast<std::uint8_t>(header >> 8);
  out[1] = static_cast<std::uint8_t>(header);
}

namespace {

// A raw deflate stream of this thread at `level`, started anew: a job deflates every piece it
// takes with its own, whose tables stay in its core's cache, rather than with the piece's.
z_stream& ThreadStream(int level) {
  struct Owned {
    z_stream zlib{};
    int level = -1;
    ~Owned() {
      if (level >= 0) deflateEnd(&zlib);
    }
  };
  thread_local Owned owned;
  if (owned.level != level && owned.level >= 0) {
    deflateEnd(&owned.zlib);
    owned.zlib = {};
    owned.level = -1;
  }
  StartRaw(owned.zlib, level, owned.level >= 0);
  owned.level = level;
  return owned.zlib;
}

}  // namespace

std::uint32_t StartTwoPieceStream(int level, const std::uint8_t* data, std::size_t size,
                                  std::vector<std::uint8_t>& out) {
  out.assign(2, 0);
  PutZlibHeader(level, out.data());
  std::size_t out_size = out.size();
  DeflateInto(ThreadStream(level), data, size, false, out, out_size);
  out.resize(out_size);
  return libdeflate_adler32(1, data, size);
}

void EndTwoPieceStream(std::uint32_t first_adler, std::uint32_t second_adler,
                       std::size_t second_bytes, std::vector<std::uint8_t>& out) {
  const auto adler = static_cast<std::uint32_t>(
      adler32_combine(first_adler, second_adler, static_cast<z_off_t>(second_bytes)));
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(adler >> shift));
}

// A piece's bytes and what deflating them made, kept for the pieces that take its place in the
// ring.
struct ParallelDeflate::Piece {
  std::unique_ptr<std::uint8_t[]> in;  // left uninitialised: only what is written is touched
  std::size_t in_size = 0;
  std::size_t in_room = 0;
  std::size_t prepared_size = 0;  // of `in`, once prepared
  std::vector<std::uint8_t> out;
  std::size_t out_size = 0;
  std::uint32_t adler = 1;
  bool last = false;  // the stream's last piece
  SharedTask task;

  ~Piece() {
    try {
      task.Wait();
    } catch (...) {
      // Its stream is being dropped.
    }
  }

  // Room for `size` more bytes of `in`, at the place returned; when `in` grows, at least
  // `full` bytes (what a piece holds when it is cut).
  std::uint8_t* Extend(std::size_t size, std::size_t full) {
    if (in_size + size > in_room) {
      const std::size_t room = std::max({in_size + size, 2 * in_room, full});
      std::unique_ptr<std::uint8_t[]> more = std::make_unique_for_overwrite<std::uint8_t[]>(room);
      if (in_size > 0) std::memcpy(more.get(), in.get(), in_size);
      in = std::move(more);
      in_room = room;
    }
    in_size += size;
    return in.get() + in_size - size;
  }

  // Prepares `in` and deflates it into `out` after `header_bytes` bytes left for the header: a
  // sync flush at the end, or the final block for the last piece.
  void Deflate(int level, std::size_t header_bytes, const Prepare& prepare, const Units& units) {
    if (prepare && in_size > 0) prepare(in.get(), in_size);
    prepared_size = in_size / units.written * units.prepared;
    out_size = header_bytes;
    DeflateInto(ThreadStream(level), in.get(), prepared_size, last, out, out_size);
    adler = libdeflate_adler32(1, in.get(), prepared_size);
  }
};

ParallelDeflate::ParallelDeflate(int level, JobShare* share, Output out, std::size_t piece_bytes,
                                 Prepare prepare, Units units)
    : level_(level),
      share_(share),
      out_(std::move(out)),
      piece_bytes_(piece_bytes),
      prepare_(std::move(prepare)),
      units_(units) {
  // One piece deflated while the next fills, without a share; twice the jobs with one, so that
  // every job finds a piece while the oldest is sent.
  const std::size_t ring = share ? 2 * static_cast<std::size_t>(share->jobs()) : 1;
  for (std::size_t i = 0; i < ring; ++i) pieces_.push_back(std::make_unique<Piece>());
}

ParallelDeflate::~ParallelDeflate() = default;

ParallelDeflate::Piece& ParallelDeflate::Filling() {
  if (!filling_) {
    if (submitted_ - sent_ == pieces_.size()) SendOldest();
    pieces_[submitted_ % pieces_.size()]->in_size = 0;
    filling_ = true;
  }
  return *pieces_[submitted_ % pieces_.size()];
}

void ParallelDeflate::Write(const std::uint8_t* data, std::size_t size) {
  if (size > 0) std::memcpy(Extend(size), data, size);
}

bool ParallelDeflate::FillingIsFull() {
  return Filling().in_size / units_.written * units_.prepared >= piece_bytes_;
}

std::uint8_t* ParallelDeflate::Extend(std::size_t size) {
  // A piece full with the bytes before goes now: a piece ends with the bytes that fill it.
  if (FillingIsFull()) Submit(false);
  // A piece is cut with the bytes that make it full: at most this many, unless they are many.
  const std::size_t full = (piece_bytes_ + units_.prepared - 1) / units_.prepared * units_.written;
  return Filling().Extend(size, full + size);
}

void ParallelDeflate::Finish() {
  if (FillingIsFull()) Submit(false);
  Filling();
  Submit(true);
  while (sent_ < submitted_) SendOldest();
}

void ParallelDeflate::Submit(bool last) {
  Piece& piece = *pieces_[submitted_ % pieces_.size()];
  const std::size_t header_bytes = submitted_ == 0 ? 2 : 0;
  const int level = level_;
  piece.last = last;
  const Prepare& prepare = prepare_;
  const Units& units = units_;
  piece.task.Post(share_, [&piece, level, header_bytes, &prepare, &units] {
    piece.Deflate(level, header_bytes, prepare, units);
  });
  ++submitted_;
  filling_ = false;
  // Pieces already deflated go out now, so that the file grows as they are done.
  while (sent_ < submitted_ && pieces_[sent_ % pieces_.size()]->task.Done()) SendOldest();
}

void ParallelDeflate::SendOldest() {
  Piece& piece = *pieces_[sent_ % pieces_.size()];
  piece.task.Wait();
  if (sent_ == 0) PutZlibHeader(level_, piece.out.data());
  ++sent_;
  adler_ = static_cast<std::uint32_t>(
      adler32_combine(adler_, piece.adler, static_cast<z_off_t>(piece.prepared_size)));
  if (piece.last) {  // the stream's end: the Adler-32 of every byte, most significant first
    if (piece.out.size() < piece.out_size + 4) piece.out.resize(piece.out_size + 4);
    for (int shift = 24; shift >= 0; shift -= 8) {
      piece.out[piece.out_size++] = static_cast<std::uint8_t>(adler_ >> shift);
    }
  }
  out_(piece.out.data(), piece.out_size);
}

}  // namespace tavrel
