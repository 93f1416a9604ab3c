#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// What a run's plan asks of a folder's film before any is made: the order of its frames and
// whether their sizes let it be made. Nothing here draws, so the plan needs no Qt.
namespace tavrel {

// Natural name order: runs of digits compare by their value ("t2" before "t10"), the rest byte
// by byte; names equal so far are ordered by their bytes.
bool NaturalLess(const std::string& a, const std::string& b);

// When the grids' sizes (name, width, height) differ: why the film is refused, naming one grid
// of each of two sizes. Empty when they all have one size.
std::optional<std::string> MixedSizes(
    const std::vector<std::pair<std::string, std::pair<int, int>>>& sizes);

}  // namespace tavrel
