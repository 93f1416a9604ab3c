#include "grid/ascii_grid.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/errors.h"
#include "platform/format.h"

namespace tavrel {

namespace {

// Bytes read at a time; also the longest number a grid may hold.
constexpr std::size_t kChunkBytes = std::size_t{256} << 10;
// A number that does not read is shown cut to this many characters.
constexpr std::size_t kShownToken = 64;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The value of a number std::from_chars found beyond the double range: the power of ten of its
// leading digit tells an overflow (the infinity of its sign) from an underflow (a zero).
// REQUIRES: `text` is a decimal number's text, without "+".
double OutOfRangeValue(std::string_view text) {
  const bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  const std::size_t e = std::min(text.find_first_of("eE"), text.size());
  const std::string_view mantissa = text.substr(0, e);
  std::int64_t exponent = 0;
  if (e < text.size()) {
    std::string_view digits = text.substr(e + 1);
    const bool minus = digits.front() == '-';
    if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
    for (const char c : digits) {
      exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), std::int64_t{1} << 40);
    }
    if (minus) exponent = -exponent;
  }
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_not_of("0.");
  if (first == std::string_view::npos) return negative ? -0.0 : 0.0;
  const std::int64_t lead = first < point ? static_cast<std::int64_t>(point - first) - 1
                                          : -static_cast<std::int64_t>(first - point);
  const double magnitude = lead + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -magnitude : magnitude;
}

// A whole number of at most nine digits, with an optional "-": the common sample, read without
// the general parser (its value is exact either way).
bool ShortInteger(std::string_view token, std::int32_t& value) {
  const bool negative = !token.empty() && token.front() == '-';
  if (negative) token.remove_prefix(1);
  if (token.empty() || token.size() > 9) return false;
  std::int32_t v = 0;
  for (const char c : token) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = negative ? -v : v;
  return true;
}

// Relative slack that lets the double nearest to a decimal count as that decimal: the parse and
// the scaling each round by at most half a double's step (1.1e-16 of the value).
constexpr double kDecimalSlack = 1e-15;

// `value` in the steps of `scale`, as DecodeRow gives samples: rounded down, the number as
// written rather than its double (so "0.07" with two decimals is 7), less the origin; infinities
// kept within 32 bits as RoundedSample keeps them. Whole steps round it. REQUIRES: `value` is not
// NaN.
std::int32_t ScaledDecimal(double value, const ValueScale& scale) {
  if (scale.whole()) return RoundedSample(value);
  const double x = value * scale.factor();
  if (!std::isfinite(x)) return RoundedSample(x);
  return RoundedSample(std::floor(x + std::abs(x) * kDecimalSlack) -
                       static_cast<double>(scale.origin));
}

// Whether a format's numbers are held as float32 samples: a real grid painted by its values.
bool ReadsFloats(const GridFormat& format, const SampleSteps& steps) {
  return steps.by_value && format.sample_type == SampleType::kFloat32;
}

}  // namespace

std::optional<double> ParseDecimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (stop != end) return std::nullopt;
  if (error == std::errc()) return value;
  if (error == std::errc::result_out_of_range) return OutOfRangeValue(text);
  return std::nullopt;
}

GridFormat DecodedFormat(const GridFormat& format, const SampleSteps& steps) {
  GridFormat decoded = format;
  decoded.storage = SampleStorage::kBinary;
  if (ReadsFloats(format, steps)) {
    // Native float32 samples, no data already NaN.
    decoded.byte_order = std::endian::native == std::endian::little ? ByteOrder::kLittleEndian
                                                                    : ByteOrder::kBigEndian;
    decoded.no_data.reset();
    return decoded;
  }
  decoded.sample_type = SampleType::kDecoded;
  return decoded;
}

AsciiSampleReader::AsciiSampleReader(const LockedFile& file, const GridFormat& format,
                                     const SampleSteps& steps)
    : file_(file),
      no_data_(format.no_data),
      scale_(steps.scale),
      floats_(ReadsFloats(format, steps)),
      buffer_(kChunkBytes) {}

std::size_t AsciiSampleReader::Read(std::int32_t* out, std::size_t count) {
  if (floats_) {
    // Each number's float32, no data NaN, through a few values at a time.
    constexpr std::size_t kStep = 1024;
    double values[kStep];
    std::size_t n = 0;
    while (n < count) {
      const std::size_t want = std::min(kStep, count - n);
      const std::size_t got = ReadValues(values, want);
      for (std::size_t i = 0; i < got; ++i) {
        out[n + i] = std::bit_cast<std::int32_t>(static_cast<float>(values[i]));
      }
      n += got;
      if (got < want) break;  // the file's end
    }
    return n;
  }
  const bool whole_steps = scale_.whole();
  const double factor = scale_.factor();
  const auto origin = static_cast<double>(scale_.origin);
  std::size_t n = 0;
  std::string_view token;
  std::uint64_t offset = 0;
  while (n < count && NextToken(token, offset)) {
    std::int32_t whole = 0;
    if (ShortInteger(token, whole)) {
      out[n++] = no_data_ && double(whole) == *no_data_ ? kNoSample
                 : whole_steps                          ? whole
                               : RoundedSample(double(whole) * factor - origin);
      continue;
    }
    const std::optional<double> value = ParseDecimal(token);
    if (!value) NotANumber(token, offset);
    out[n++] = std::isnan(*value) || (no_data_ && *value == *no_data_)
                   ? kNoSample
                   : ScaledDecimal(*value, scale_);
  }
  position_ += n;
  return n;
}

std::size_t AsciiSampleReader::ReadValues(double* out, std::size_t count) {
  std::size_t n = 0;
  std::string_view token;
  std::uint64_t offset = 0;
  while (n < count && NextToken(token, offset)) {
    const std::optional<double> value = ParseDecimal(token);
    if (!value) NotANumber(token, offset);
    out[n++] = no_data_ && *value == *no_data_ ? std::numeric_limits<double>::quiet_NaN() : *value;
  }
  position_ += n;
  return n;
}

std::size_t AsciiSampleReader::Skip(std::size_t count) {
  std::size_t n = 0;
  std::string_view token;
  std::uint64_t offset = 0;
  while (n < count && NextToken(token, offset)) ++n;
  position_ += n;
  return n;
}

bool AsciiSampleReader::MoreText() { return SkipBlanks(); }

AsciiSampleReader::Mark AsciiSampleReader::Here() const {
  return {buffer_offset_ + begin_, line_, line_start_, after_cr_, position_};
}

void AsciiSampleReader::Seek(const Mark& mark) {
  begin_ = end_ = 0;
  buffer_offset_ = mark.offset;
  line_ = mark.line;
  line_start_ = mark.line_start;
  after_cr_ = mark.after_cr;
  position_ = mark.position;
}

bool AsciiSampleReader::SkipBlanks() {
  for (;;) {
    for (; begin_ < end_; ++begin_) {
      const char c = buffer_[begin_];
      if (c == ' ' || c == '\t') {
        after_cr_ = false;
      } else if (c == '\r' || c == '\n') {
        // CR, LF and CR LF each end one line.
        if (c == '\r' || !after_cr_) ++line_;
        after_cr_ = c == '\r';
        line_start_ = buffer_offset_ + begin_ + 1;
      } else {
        after_cr_ = false;
        return true;
      }
    }
    if (!Fill()) return false;
  }
}

bool AsciiSampleReader::NextToken(std::string_view& token, std::uint64_t& offset) {
  if (!SkipBlanks()) return false;
  std::size_t length = 0;
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const char* stop = start + length;
    const char* end = buffer_.data() + end_;
    while (stop != end && !IsBlank(*stop)) ++stop;
    length = static_cast<std::size_t>(stop - start);
    if (stop != end) break;
    if (begin_ == 0 && end_ == buffer_.size()) {
      // Longer than any number: it is shown cut, as any text that does not read.
      NotANumber({start, length}, buffer_offset_);
    }
    if (!Fill()) break;  // the file's end ends it
  }
  token = {buffer_.data() + begin_, length};
  offset = buffer_offset_ + begin_;
  begin_ += length;
  return true;
}

bool AsciiSampleReader::Fill() {
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    buffer_offset_ += begin_;
    end_ -= begin_;
    begin_ = 0;
  }
  const std::uint64_t next = buffer_offset_ + end_;
  const std::size_t want = static_cast<std::size_t>(
      std::min<std::uint64_t>(buffer_.size() - end_, file_.size() - std::min(next, file_.size())));
  if (want == 0) return false;
  file_.ReadAt(next, reinterpret_cast<std::byte*>(buffer_.data() + end_), want);
  end_ += want;
  return true;
}

void AsciiSampleReader::NotANumber(std::string_view token, std::uint64_t offset) const {
  file_.CheckUnchanged();  // a file changed under us is that, not a bad number
  throw ConvertError(Quoted(token.substr(0, kShownToken)) + " at line " + std::to_string(line_) +
                     ", column " + std::to_string(offset - line_start_ + 1) + " is not a number");
}

namespace {

// An ascii grid's bands, decoded as the file streams.
class AsciiRows : public GridRows {
 public:
  AsciiRows(const LockedFile& file, const GridFormat& format, const SampleSteps& steps, int halo)
      : GridRows(format.height, FileBandRows(format), halo),
        format_(format),
        steps_(steps),
        reader_(file, format, steps),
        samples_((std::size_t(band_rows()) + 2 * std::size_t(halo)) * std::size_t(format.width)) {}

  GridFill Fill() override {
    const std::size_t samples = reader_.position();
    return {samples, samples == format_.sample_count() && reader_.MoreText()};
  }

 protected:
  GridView ReadSpan(int first, int count) override;

 private:
  GridFormat format_;
  SampleSteps steps_;
  AsciiSampleReader reader_;
  std::vector<std::int32_t> samples_;  // the band, decoded:
  std::size_t held_first_ = 0;         // the samples from this one on,
  std::size_t held_ = 0;               // this many of them
};

GridView AsciiRows::ReadSpan(int first, int count) {
  const std::size_t width = std::size_t(format_.width);
  const std::size_t start = std::size_t(first) * width;
  const std::size_t want = std::size_t(count) * width;
  // The rows this band shares with the last one (the rows around both) are kept, not read again:
  // a band before the file's position would otherwise start the file over.
  std::size_t kept = 0;
  const std::size_t held_end = held_first_ + held_;
  if (start >= held_first_ && start < held_end && reader_.position() == held_end) {
    kept = std::min(held_end - start, want);
    std::memmove(samples_.data(), samples_.data() + (start - held_first_),
                 kept * sizeof(std::int32_t));
  } else {
    if (reader_.position() > start) reader_.Rewind();
    reader_.Skip(start - reader_.position());
  }
  std::size_t samples = kept;
  if (kept < want && reader_.position() == start + kept) {  // else the file ended before
    samples += reader_.Read(samples_.data() + kept, want - kept);
  }
  held_first_ = start;
  held_ = samples;
  GridFormat band = DecodedFormat(format_, steps_);
  band.height = count;
  return GridView(band, reinterpret_cast<const std::byte*>(samples_.data()),
                  samples * sizeof(std::int32_t), steps_);
}

}  // namespace

std::unique_ptr<GridRows> AsciiGridFile::Rows(int halo) const {
  return std::make_unique<AsciiRows>(file(), format(), steps(), halo);
}

}  // namespace tavrel
