#include "platform/large_buffer.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>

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

}  // namespace tavrel
