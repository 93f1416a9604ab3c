#include "outputs/thumbnail.h"

#include <algorithm>
#include <cmath>

#include "grid/value_range.h"

namespace tavrel {

ThumbnailBuilder::ThumbnailBuilder(int width, int height, int longer_side)
    : source_width_(width), source_height_(height) {
  // Never enlarged: a thumbnail as large as its image is the image itself.
  longer_side = std::min(longer_side, std::max(width, height));
  const double shorter =
      static_cast<double>(longer_side) * std::min(width, height) / std::max(width, height);
  const int other = std::max<int>(1, static_cast<int>(RoundHalfEven(shorter)));
  width_ = width >= height ? longer_side : other;
  height_ = width >= height ? other : longer_side;
  column_links_ = Links(width, width_);
  row_links_ = Links(height, height_);
  row_sums_.assign(static_cast<std::size_t>(width_) * 4, 0.0);
  sums_.reserve(row_sums_.size() * kOpenRows);
  out_.reserve(static_cast<std::size_t>(width_) * height_ * 4);
}

std::vector<ThumbnailBuilder::Link> ThumbnailBuilder::Links(int from, int to) {
  // Source pixel i covers [i, i + 1), thumbnail pixel k covers [k * from / to, (k + 1) *
  // from / to) in source units; a link's weight is their overlap in thumbnail units.
  std::vector<Link> links;
  const double side = static_cast<double>(from) / to;
  for (int i = 0; i < from; ++i) {
    const int first = std::min(static_cast<int>(std::floor(i / side)), to - 1);
    for (int k = first; k < to && k * side < i + 1; ++k) {
      const double overlap = std::min(i + 1.0, (k + 1) * side) - std::max<double>(i, k * side);
      if (overlap > 0) links.push_back({i, k, overlap / side});
    }
  }
  return links;
}

void ThumbnailBuilder::AddRow(const Pixel* row) {
  if (next_row_ >= source_height_) return;
  const int y = next_row_++;
  std::fill(row_sums_.begin(), row_sums_.end(), 0.0);
  // Links come in source order, and so in column order: each column's sums are gathered in
  // registers and stored once.
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 0;
  int column = column_links_.empty() ? 0 : column_links_.front().target;
  const auto store = [&] {
    double* sum = row_sums_.data() + std::size_t(column) * 4;
    sum[0] += red;
    sum[1] += green;
    sum[2] += blue;
    sum[3] += alpha;
  };
  for (const Link& link : column_links_) {
    if (link.target != column) {
      store();
      red = green = blue = alpha = 0;
      column = link.target;
    }
    const Pixel p = row[link.source];
    const double weight = link.weight * static_cast<double>(p >> 24);
    red += weight * static_cast<double>((p >> 16) & 0xFF);
    green += weight * static_cast<double>((p >> 8) & 0xFF);
    blue += weight * static_cast<double>(p & 0xFF);
    alpha += weight;
  }
  if (!column_links_.empty()) store();
  // The reduced row goes to the thumbnail rows it covers, by the same links. Rows above the
  // first of them get nothing more from later rows: they are finished.
  if (next_row_link_ < row_links_.size() && row_links_[next_row_link_].source == y) {
    FinishRowsBefore(row_links_[next_row_link_].target);
  }
  for (; next_row_link_ < row_links_.size() && row_links_[next_row_link_].source == y;
       ++next_row_link_) {
    const Link& link = row_links_[next_row_link_];
    const std::size_t offset = std::size_t(link.target - first_open_row_) * row_sums_.size();
    if (sums_.size() < offset + row_sums_.size()) sums_.resize(offset + row_sums_.size(), 0.0);
    double* target = sums_.data() + offset;
    for (std::size_t j = 0; j < row_sums_.size(); ++j) target[j] += link.weight * row_sums_[j];
  }
}

void ThumbnailBuilder::FinishRowsBefore(int row) {
  // The weights of a thumbnail pixel sum to 1: its alpha sum is the average alpha.
  const auto channel = [](double value) {
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(RoundHalfEven(value), 0, 255));
  };
  const std::size_t row_size = row_sums_.size();
  for (; first_open_row_ < row; ++first_open_row_) {
    for (std::size_t p = 0; p < row_size; p += 4) {
      const double* sum = p < sums_.size() ? sums_.data() + p : nullptr;
      const double alpha = sum ? sum[3] : 0.0;
      for (std::size_t c = 0; c < 3; ++c) out_.push_back(channel(alpha > 0 ? sum[c] / alpha : 0.0));
      out_.push_back(channel(alpha));
    }
    sums_.erase(sums_.begin(), sums_.begin() + std::ptrdiff_t(std::min(row_size, sums_.size())));
  }
}

std::vector<std::uint8_t> ThumbnailBuilder::Finish() {
  FinishRowsBefore(height_);
  return std::move(out_);
}

}  // namespace tavrel
