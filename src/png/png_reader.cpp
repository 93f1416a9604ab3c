#include "png/png_reader.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <new>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/locked_file.h"
#include "png/png_binding.h"

namespace tavrel {

namespace {

constexpr std::size_t kReadBuffer = std::size_t{64} << 10;

// Where the library's error handler lands on this thread while a read is under way, and why
// the read failed: the library's text, or the file's own error, kept as it was thrown.
struct ReadFailure {
  std::jmp_buf* jump = nullptr;
  std::string reason;
  std::exception_ptr file_error;
};
thread_local ReadFailure* t_failure = nullptr;

// The library's messages are ours to report: nothing is printed. An error ends the read through
// the frame that called the library.
void OnReadError(png_structp, png_const_charp message) {
  if (t_failure && t_failure->jump) {
    if (t_failure->reason.empty() && !t_failure->file_error) t_failure->reason = message;
    std::longjmp(*t_failure->jump, 1);
  }
}
void OnReadWarning(png_structp, png_const_charp) {}

// Points the library's error handler at `failure` for one scope.
class FailureScope {
 public:
  explicit FailureScope(ReadFailure& failure) : outer_(std::exchange(t_failure, &failure)) {}
  ~FailureScope() { t_failure = outer_; }
  FailureScope(const FailureScope&) = delete;
  FailureScope& operator=(const FailureScope&) = delete;

 private:
  ReadFailure* outer_;
};

struct Header {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  bool alpha = false;
  int passes = 1;
  std::size_t row_bytes = 0;
};

// Every library call that can fail runs in one of these frames, which hold no object with a
// destructor: the library's error path lands here through longjmp and the frame returns false.
// The header, and the transforms that make every picture 8-bit RGB or RGBA.
bool ReadHeaderFrame(const PngEntries& api, png_structp png, png_infop info, Header& header,
                     ReadFailure& failure) {
  if (setjmp(*failure.jump)) return false;
  // Any size a PNG can hold: a picture of a wide grid is wider than the library's default.
  api.set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  api.read_info(png, info);
  int depth = 0;
  int color = 0;
  int interlace = 0;
  api.get_IHDR(png, info, &header.width, &header.height, &depth, &color, &interlace, nullptr,
               nullptr);
  header.alpha = (color & PNG_COLOR_MASK_ALPHA) != 0 || api.get_valid(png, info, PNG_INFO_tRNS);
  api.set_expand(png);  // palette, grey under 8 bits and tRNS to 8-bit channels and alpha
  api.set_scale_16(png);
  if ((color & PNG_COLOR_MASK_COLOR) == 0) api.set_gray_to_rgb(png);
  header.passes = api.set_interlace_handling(png);
  api.read_update_info(png, info);
  header.row_bytes = api.get_rowbytes(png, info);
  return true;
}

// Rows [0, count) of `rows`; with several passes, each pass over all of them.
bool ReadRowsFrame(const PngEntries& api, png_structp png, std::uint8_t* const* rows, int count,
                   int passes, ReadFailure& failure) {
  if (setjmp(*failure.jump)) return false;
  for (int pass = 0; pass < passes; ++pass) {
    for (int i = 0; i < count; ++i) api.read_row(png, rows[i], nullptr);
  }
  return true;
}

bool ReadEndFrame(const PngEntries& api, png_structp png, ReadFailure& failure) {
  if (setjmp(*failure.jump)) return false;
  api.read_end(png, nullptr);
  return true;
}

}  // namespace

struct PngReader::State {
  State(const PngEntries& entries, const std::string& file_name)
      : api(entries), path(file_name), file(LockedFile::OpenUnlocked(file_name)) {}
  ~State() {
    if (png) api.destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  const PngEntries& api;
  std::string path;
  LockedFile file;
  std::uint64_t offset = 0;  // of the file's next byte to be buffered
  std::vector<std::uint8_t> buffer;
  std::size_t buffered_at = 0;  // the buffer's next byte for the library
  png_structp png = nullptr;
  png_infop info = nullptr;
  ReadFailure failure;
  Header header;
  int rows_read = 0;
  bool failed = false;
  std::vector<std::uint8_t> whole;  // an interlaced picture's pixels

  // The library's reads, from the buffer. A failure is the library's error, so that it ends
  // the read in the frame that called the library.
  static void ReadData(png_structp png, png_bytep data, std::size_t length) {
    auto* s = static_cast<State*>(PngApi().get_io_ptr(png));
    while (length > 0) {
      if (s->buffered_at == s->buffer.size() && !s->Refill()) {
        s->api.error(png, "the file ends before its picture does");
      }
      const std::size_t part = std::min(length, s->buffer.size() - s->buffered_at);
      std::memcpy(data, s->buffer.data() + s->buffered_at, part);
      s->buffered_at += part;
      data += part;
      length -= part;
    }
  }

  // The next bytes of the file into the buffer; false at its end or when the read failed.
  bool Refill() {
    const std::uint64_t left = file.size() - offset;
    if (left == 0) return false;
    buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left, kReadBuffer)));
    try {
      file.ReadAt(offset, reinterpret_cast<std::byte*>(buffer.data()), buffer.size());
    } catch (...) {
      failure.file_error = std::current_exception();
      return false;
    }
    offset += buffer.size();
    buffered_at = 0;
    return true;
  }

  // Fails the reader with what `failure` holds.
  [[noreturn]] void Throw() {
    failed = true;
    if (failure.file_error) std::rethrow_exception(failure.file_error);
    throw IoError(0, failure.reason.empty() ? "the picture does not read" : failure.reason);
  }

  void Check() const {
    if (failed) throw IoError(0, "the picture does not read");
  }
};

PngReader::PngReader(const std::string& path) {
  const PngEntries& api = PngApi();
  if (!api.can_read()) throw IoError(0, "the PNG library bound cannot read pictures");
  state_ = std::make_unique<State>(api, path);
  State& s = *state_;
  // No frame yet: an error of the library's own set-up returns, and the library ends that step.
  const FailureScope scope(s.failure);
  s.png = api.create_read_struct(kPngFirstVersion, nullptr, OnReadError, OnReadWarning);
  if (!s.png)
    s.png = api.create_read_struct(kPngSecondVersion, nullptr, OnReadError, OnReadWarning);
  if (!s.png) throw IoError(0, "the PNG library cannot start a read");
  s.failure.jump = api.set_longjmp_fn(s.png, std::longjmp, sizeof(std::jmp_buf));
  if (!s.failure.jump) throw IoError(0, "the PNG library cannot start a read");
  s.info = api.create_info_struct(s.png);
  if (!s.info) throw std::bad_alloc();
  api.set_read_fn(s.png, &s, State::ReadData);
  if (!ReadHeaderFrame(api, s.png, s.info, s.header, s.failure)) s.Throw();
  const std::size_t expected = std::size_t{s.header.width} * std::size_t(channels());
  if (s.header.width == 0 || s.header.height == 0 || s.header.width > INT_MAX ||
      s.header.height > INT_MAX || s.header.row_bytes != expected) {
    s.failed = true;
    throw IoError(0, "the picture's size or form is not one Tavrel reads");
  }
}

PngReader::~PngReader() = default;

int PngReader::width() const { return static_cast<int>(state_->header.width); }
int PngReader::height() const { return static_cast<int>(state_->header.height); }
bool PngReader::alpha() const { return state_->header.alpha; }
std::size_t PngReader::row_bytes() const { return state_->header.row_bytes; }

void PngReader::ReadRows(std::uint8_t* const* rows, int count) {
  State& s = *state_;
  s.Check();
  if (count <= 0) return;
  if (count > height() - s.rows_read) {
    s.failed = true;
    throw IoError(kReadBeyondEnd);
  }
  const FailureScope scope(s.failure);
  if (s.header.passes == 1) {
    if (!ReadRowsFrame(s.api, s.png, rows, count, 1, s.failure)) s.Throw();
  } else {
    // An interlaced picture's rows are whole only after its last pass: read whole at once.
    if (s.whole.empty()) {
      const std::uint64_t bytes = std::uint64_t{s.header.row_bytes} * s.header.height;
      if (bytes > kMostInterlacedBytes) {
        s.failed = true;
        throw IoError(0, "the picture is interlaced and too large to read");
      }
      s.whole.resize(static_cast<std::size_t>(bytes));
      std::vector<std::uint8_t*> all(s.header.height);
      for (std::size_t y = 0; y < all.size(); ++y) {
        all[y] = s.whole.data() + y * s.header.row_bytes;
      }
      if (!ReadRowsFrame(s.api, s.png, all.data(), height(), s.header.passes, s.failure)) {
        s.Throw();
      }
    }
    for (int i = 0; i < count; ++i) {
      std::memcpy(rows[i], s.whole.data() + std::size_t(s.rows_read + i) * s.header.row_bytes,
                  s.header.row_bytes);
    }
  }
  s.rows_read += count;
}

void PngReader::Finish() {
  State& s = *state_;
  s.Check();
  if (s.rows_read != height()) {
    s.failed = true;
    throw IoError(0, "the picture was not read to its end");
  }
  const FailureScope scope(s.failure);
  if (!ReadEndFrame(s.api, s.png, s.failure)) s.Throw();
  s.whole = {};
  s.file.CheckUnchanged();
}

}  // namespace tavrel
