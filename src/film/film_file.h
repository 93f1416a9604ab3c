#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/scoped_fd.h"

// A film's file read back (--skip-done): opened through our own descriptor, and judged whole by
// its own structure, as a PNG is by its end. Nothing here needs FFmpeg or Qt.
namespace tavrel {

// A film's file opened read-only: a plain file, never a link, a device or a pipe (opening it
// never waits). Move-only; one thread at a time.
class FilmFile {
 public:
  // Empty when `path` is not a plain file (or a link to anything) or cannot be opened.
  static std::optional<FilmFile> Open(const std::string& path);

  int fd() const { return fd_.get(); }
  std::uint64_t size() const { return size_; }
  std::int64_t modified_ns() const { return modified_ns_; }  // since the epoch

  // Reads the `count` bytes at `offset` into `out`; false when the file ends first or the read
  // fails.
  bool ReadAt(std::uint64_t offset, void* out, std::size_t count) const;

 private:
  FilmFile(ScopedFd fd, std::uint64_t size, std::int64_t modified_ns)
      : fd_(std::move(fd)), size_(size), modified_ns_(modified_ns) {}

  ScopedFd fd_;
  std::uint64_t size_;
  std::int64_t modified_ns_;
};

// An animated PNG's "Comment" text (before its image data) when the file is whole: the PNG
// signature, IHDR first, every chunk there in full with the CRC it states, an acTL and as many
// fcTL chunks as `frames` says, and IEND last, ending the file. Empty otherwise.
std::optional<std::string> WholeApngComment(const FilmFile& file, std::size_t frames);

// Whether a WebM is whole: its EBML header, then its segment, of a stated size that ends where
// the file ends (a muxer states it once the cues at the end are written).
bool WebmIsWhole(const FilmFile& file);

// Whether an MP4 is whole: top-level boxes of stated sizes, ftyp first, that fill the file
// exactly, with its index (moov) and its media data (mdat) among them.
bool Mp4IsWhole(const FilmFile& file);

}  // namespace tavrel
