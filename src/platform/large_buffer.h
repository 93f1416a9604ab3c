#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace tavrel {

// Memory for large buffers (grids, images, encoder buffers) that are written once from start to
// end: asked of the kernel in huge pages where it offers them, so that touching a buffer costs
// a few page faults instead of thousands. Each buffer starts at another offset within its
// first page, so that buffers read and written side by side (a grid's row and its image's row)
// do not fall on the same cache sets. Small buffers come from the ordinary heap.
struct LargeMemory {
  void* data = nullptr;  // the buffer
  void* base = nullptr;  // what to free
};
// Empty (null data) when the memory cannot be had. Release with std::free(base).
LargeMemory AllocateLarge(std::size_t bytes);

// Memory of whole pages straight from the kernel, given back to it by ReleaseMapped but for a
// spare or two kept for the next such buffer of the same size: for buffers let go on another
// thread than the one that made them (a film's frames), which the heap would otherwise keep
// for the thread that made them. Null when the memory cannot be had. Any thread.
void* AllocateMapped(std::size_t bytes);
void ReleaseMapped(void* data, std::size_t bytes);

struct LargeFree {
  void* base = nullptr;
  void operator()(void*) const { std::free(base); }
};

template <typename T>
using LargeArray = std::unique_ptr<T[], LargeFree>;

// `count` uninitialised elements of a trivial type, or null when they cannot be had.
template <typename T>
LargeArray<T> MakeLargeArray(std::size_t count) {
  const LargeMemory memory = AllocateLarge(count * sizeof(T));
  return LargeArray<T>(static_cast<T*>(memory.data), LargeFree{memory.base});
}

}  // namespace tavrel
