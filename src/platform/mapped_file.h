#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/errors.h"

namespace tavrel {

// A file mapped read-only and held exclusively: while the mapping lives no other cooperating
// opener (one that takes the same lock) can have the file. The region is unmapped and the file
// closed, in that order, when the owner goes. Move-only; any thread may read the bytes.
class MappedFile {
 public:
  // Maps at most `max_bytes` of `path` from its start. Throws IoError when the file is
  // missing, cannot be opened, is not a plain file, is held by another opener (kInUseCode), is
  // empty (kEmptyCode), or cannot be mapped. REQUIRES: max_bytes > 0.
  static MappedFile Open(const std::string& path, std::size_t max_bytes);
  // As Open, but empty instead of throwing.
  static std::optional<MappedFile> OpenExclusive(const std::string& path, std::size_t max_bytes);

  static constexpr int kInUseCode = 32;
  static constexpr int kEmptyCode = kReadBeyondEnd;

  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&&) = delete;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  const std::byte* data() const { return data_; }
  // The mapped length: the file's size, capped at the requested maximum.
  std::size_t size() const { return size_; }

 private:
  MappedFile(int fd, const std::byte* data, std::size_t size) : fd_(fd), data_(data), size_(size) {}

  int fd_;
  const std::byte* data_;
  std::size_t size_;
};

}  // namespace tavrel
