#include "platform/large_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

namespace tavrel {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kCacheLine = 64;

}  // namespace

LargeMemory AllocateLarge(std::size_t bytes) {
  if (bytes < kHugePage / 2) {
    void* memory = std::malloc(bytes == 0 ? 1 : bytes);
    return {memory, memory};
  }
  // Offsets of 1 to 63 cache lines, in turn.
  static std::atomic<std::size_t> next{0};
  const std::size_t offset = (next.fetch_add(1, std::memory_order_relaxed) % 63 + 1) * kCacheLine;
  const std::size_t rounded = (bytes + offset + kHugePage - 1) / kHugePage * kHugePage;
  if (rounded < bytes) return {};
  void* base = std::aligned_alloc(kHugePage, rounded);
  if (!base) return {};
  // Only a hint: where huge pages are not offered the memory is ordinary.
  ::madvise(base, rounded, MADV_HUGEPAGE);
  return {static_cast<std::uint8_t*>(base) + offset, base};
}

namespace {

// Blocks let go, kept for the next of the same size: frames are made on the jobs and let go on
// the film's thread at one steady pace, so two spares spare nearly every page fault.
class MappedSpares {
 public:
  void* Take(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    for (Block& block : spares_) {
      if (block.data && block.bytes == bytes) return std::exchange(block.data, nullptr);
    }
    return nullptr;
  }
  // False when the block is not kept. A spare of another size (of a film before) gives way.
  bool Keep(void* data, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    for (Block& block : spares_) {
      if (!block.data) {
        block = {data, bytes};
        return true;
      }
    }
    for (Block& block : spares_) {
      if (block.bytes != bytes) {
        ::munmap(block.data, block.bytes);
        block = {data, bytes};
        return true;
      }
    }
    return false;
  }

 private:
  struct Block {
    void* data = nullptr;
    std::size_t bytes = 0;
  };
  std::mutex mutex_;
  Block spares_[2];
};

// Never destroyed: a frame may be let go as the program ends.
MappedSpares& Spares() {
  static MappedSpares& spares = *new MappedSpares;
  return spares;
}

}  // namespace

void* AllocateMapped(std::size_t bytes) {
  bytes = std::max<std::size_t>(bytes, 1);
  if (void* spare = Spares().Take(bytes)) return spare;
  void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return data == MAP_FAILED ? nullptr : data;
}

void ReleaseMapped(void* data, std::size_t bytes) {
  bytes = std::max<std::size_t>(bytes, 1);
  if (data && !Spares().Keep(data, bytes)) ::munmap(data, bytes);
}

}  // namespace tavrel
