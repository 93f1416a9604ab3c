#include "png/png_writer.h"

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "png/png_binding.h"
#include "png/png_rows.h"

namespace tavrel {

namespace {

constexpr std::size_t kInfoHeaderSize = sizeof(BitmapInfoHeader);

std::optional<std::size_t> CheckedMul(std::size_t a, std::size_t b) {
  if (b != 0 && a > SIZE_MAX / b) return std::nullopt;
  return a * b;
}

std::optional<std::size_t> CheckedAdd(std::size_t a, std::size_t b) {
  if (a > SIZE_MAX - b) return std::nullopt;
  return a + b;
}

template <typename T>
std::unique_ptr<T[]> TryAllocate(std::size_t count, bool zero) {
  return std::unique_ptr<T[]>(zero ? new (std::nothrow) T[count]() : new (std::nothrow) T[count]);
}

// The output file, opened and closed through the bound entries. `error` holds the system's
// code of a failed open or close.
class OutputFile {
 public:
  OutputFile(const PngEntries& api, const std::string& name, const char* mode)
      : api_(api), file_(api.open_file(name.c_str(), mode)) {
    if (!file_) error = errno;
  }
  ~OutputFile() { Close(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  FILE* get() const { return file_; }
  // True when the buffered data reached the file and the handle closed cleanly.
  bool Close() {
    if (!file_) return false;
    FILE* file = file_;
    file_ = nullptr;
    errno = 0;
    if (api_.close_file(file) == 0) return true;
    error = errno;
    return false;
  }

  int error = 0;

 private:
  const PngEntries& api_;
  FILE* file_;
};

// The library's write and info records, destroyed together.
class WriteRecords {
 public:
  explicit WriteRecords(const PngEntries& api) : api_(api) {}
  ~WriteRecords() { Destroy(); }
  WriteRecords(const WriteRecords&) = delete;
  WriteRecords& operator=(const WriteRecords&) = delete;

  void Destroy() {
    if (png) api_.destroy_write_struct(&png, info ? &info : nullptr);
    png = nullptr;
    info = nullptr;
  }

  png_structp png = nullptr;
  png_infop info = nullptr;

 private:
  const PngEntries& api_;
};

// Where the library's error handler lands on this thread while a write is under way, and the
// system's error code at the moment of the failure.
struct WriteFailure {
  std::jmp_buf* jump = nullptr;
  int error = 0;
};
thread_local WriteFailure* t_failure = nullptr;

// The library's messages are ours to report: nothing is printed. An error must not return, so
// it ends the write through the frame below; during the library's own set-up (no frame yet) it
// returns, and the library ends that step itself.
void OnPngError(png_structp, png_const_charp) {
  const int error = errno;
  if (t_failure && t_failure->jump) {
    t_failure->error = error;
    std::longjmp(*t_failure->jump, 1);
  }
}
void OnPngWarning(png_structp, png_const_charp) {}

// Every library call that can fail runs in one of these frames, which hold no object with a
// destructor: the library's error path lands in the frame through longjmp and it returns false.
// The header and the text entry, up to the image data.
bool BeginPng(const PngEntries& api, png_structp png, png_infop* info_out, FILE* file, int width,
              int height, int color_type, png_textp text, std::uint32_t pixels_per_metre,
              WriteFailure& failure) {
  failure.jump = api.set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf));
  if (setjmp(*failure.jump)) return false;
  png_infop info = api.create_info_struct(png);
  *info_out = info;
  if (!info) return false;
  api.init_io(png, file);
  api.set_write_status_fn(png, nullptr);
  api.set_IHDR(png, info, width, height, 8, color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  api.set_text(png, info, text, 1);
  if (pixels_per_metre != 0) {
    api.set_pHYs(png, info, pixels_per_metre, pixels_per_metre, PNG_RESOLUTION_METER);
  }
  api.write_info(png, info);
  return true;
}

// `filters`, when given: the filter to set before each row (0: keep the last one).
bool WriteRowsFrame(const PngEntries& api, png_structp png, const std::uint8_t* const* rows,
                    const int* filters, int count, WriteFailure& failure) {
  if (setjmp(*failure.jump)) return false;
  for (int i = 0; i < count; ++i) {
    if (filters && filters[i] != 0) api.set_filter(png, PNG_FILTER_TYPE_BASE, filters[i]);
    api.write_row(png, rows[i]);
  }
  return true;
}

bool EndRows(const PngEntries& api, png_structp png, png_infop info, WriteFailure& failure) {
  if (setjmp(*failure.jump)) return false;
  api.write_end(png, info);
  api.write_flush(png);
  return true;
}

bool WriteImageFrame(const PngEntries& api, png_structp png, png_bytepp rows,
                     WriteFailure& failure) {
  if (setjmp(*failure.jump)) return false;
  api.write_image(png, rows);
  return true;
}

// Points the library's error handler at `failure` for one scope.
class FailureScope {
 public:
  explicit FailureScope(WriteFailure& failure) : outer_(std::exchange(t_failure, &failure)) {}
  ~FailureScope() { t_failure = outer_; }
  FailureScope(const FailureScope&) = delete;
  FailureScope& operator=(const FailureScope&) = delete;

 private:
  WriteFailure* outer_;
};

// The writer of both entry points: the bitmap's pixels, then its rows to the file.
PngWriteResult SavePng(const std::string& file_name, PngCreate create, BitmapHandle bitmap,
                       int width, int height, const char* software_text) {
  const PngEntries& api = PngApi();
  if (!api.complete() || width <= 0 || height <= 0) return {};
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);

  // The fetch buffer: the information header, then bottom-up rows on a 4-byte stride.
  const auto fetch_row_room = CheckedMul(w + 4, 3);
  const auto fetch_rows = fetch_row_room ? CheckedMul(*fetch_row_room, h) : std::nullopt;
  const auto fetch_size = fetch_rows ? CheckedAdd(*fetch_rows, kInfoHeaderSize) : std::nullopt;
  const auto out_row = CheckedMul(w, 3);
  const auto out_size = out_row ? CheckedMul(*out_row, h) : std::nullopt;
  if (!fetch_size || !out_size) return {};

  auto fetch = TryAllocate<std::uint8_t>(*fetch_size, /*zero=*/true);
  if (!fetch) return {};
  BitmapInfoHeader header{};
  header.biSize = kInfoHeaderSize;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biXPelsPerMeter = 1;
  header.biYPelsPerMeter = 1;
  std::memcpy(fetch.get(), &header, kInfoHeaderSize);
  std::uint8_t* fetched = fetch.get() + kInfoHeaderSize;
  // A fetch that fails would leave the buffer black: nothing is written from it.
  if (GetDIBits(bitmap, 0, height, fetched, reinterpret_cast<BitmapInfoHeader*>(fetch.get())) !=
      height) {
    return {};
  }
  const std::size_t stride = (*out_row + 3) / 4 * 4;

  // Every byte of the image buffer is written by the conversion below, so it is not cleared.
  auto image = TryAllocate<png_byte>(*out_size, /*zero=*/false);
  auto rows = TryAllocate<png_bytep>(h, /*zero=*/true);
  if (!image || !rows) return {};
  for (std::size_t y = 0; y < h; ++y) rows[y] = image.get() + y * *out_row;

  // One pass: bottom-up blue-green-red rows become top-down red-green-blue rows.
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* src = fetched + y * stride;
    png_bytep dst = rows[h - 1 - y];
    for (std::size_t x = 0; x < w; ++x, src += 3, dst += 3) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }

  PngRowWriter png(file_name, create, width, height, software_text);
  png.WriteImage(rows.get());
  return png.Finish();
}

}  // namespace

bool SaveBitmapAsPng(const std::string& file_name, BitmapHandle bitmap, int width, int height,
                     const char* software_text) {
  return SavePng(file_name, PngCreate::kReplace, bitmap, width, height, software_text).written;
}

PngWriteResult WriteBitmapPng(const std::string& file_name, PngCreate create, BitmapHandle bitmap,
                              int width, int height, const char* software_text) {
  return SavePng(file_name, create, bitmap, width, height, software_text);
}

struct PngRowWriter::State {
  // "x": created exclusively, so a link or an existing file under the name is never written.
  State(const PngEntries& entries, const std::string& file_name, PngCreate create)
      : api(entries),
        file(entries, file_name, create == PngCreate::kNew ? "wbx" : "wb"),
        records(entries) {}

  const PngEntries& api;
  OutputFile file;
  WriteRecords records;
  WriteFailure failure;
  std::vector<char> key;
  std::vector<char> text_value;
  png_text text{};
  bool ok = false;
  int error = 0;

  // Each row's filter is chosen here, the library's own way but faster, when the library lets
  // us set it. The first row is left to the library, so that it starts its compressor exactly
  // as when it chooses alone.
  bool choose_filters = false;
  int height = 0;
  std::size_t row_bytes = 0;
  std::size_t bytes_per_pixel = 0;
  int rows_written = 0;
  int filter_set = 0;                  // the filter mask the library holds; 0: its own choice
  std::vector<std::uint8_t> last_row;  // the last row written, the next one's row above
  std::vector<int> filters;            // per row of one call: the mask to set, or 0

  void ChooseFilters(const std::uint8_t* const* rows, int count) {
    filters.assign(static_cast<std::size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
      if (rows_written + i == 0) continue;
      const std::uint8_t* above = i > 0 ? rows[i - 1] : last_row.data();
      const int mask = PNG_FILTER_NONE << static_cast<int>(
                           LeastSumFilter(rows[i], above, row_bytes, bytes_per_pixel));
      if (mask != filter_set) filters[static_cast<std::size_t>(i)] = filter_set = mask;
    }
    if (count > 0) last_row.assign(rows[count - 1], rows[count - 1] + row_bytes);
    rows_written += count;
  }
};

PngRowWriter::PngRowWriter(const std::string& file_name, PngCreate create, int width, int height,
                           const char* software_text, bool alpha, std::uint32_t pixels_per_metre) {
  const PngEntries& api = PngApi();
  if (!api.complete() || width <= 0 || height <= 0) return;
  if (pixels_per_metre != 0 && !api.set_pHYs) return;
  state_ = std::make_unique<State>(api, file_name, create);
  State& s = *state_;
  if (!s.file.get()) {
    s.error = s.file.error;
    return;
  }
  const FailureScope scope(s.failure);
  s.records.png = api.create_write_struct(kPngFirstVersion, nullptr, OnPngError, OnPngWarning);
  if (!s.records.png) {
    s.records.png = api.create_write_struct(kPngSecondVersion, nullptr, OnPngError, OnPngWarning);
  }
  if (!s.records.png) return;  // the file stays, empty
  s.key.assign({'S', 'o', 'f', 't', 'w', 'a', 'r', 'e', '\0'});
  s.text_value.assign(software_text, software_text + std::strlen(software_text) + 1);
  s.text.compression = PNG_TEXT_COMPRESSION_NONE;
  s.text.key = s.key.data();
  s.text.text = s.text_value.data();
  errno = 0;
  s.ok = BeginPng(api, s.records.png, &s.records.info, s.file.get(), width, height,
                  alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, &s.text, pixels_per_metre,
                  s.failure);
  if (!s.ok) {
    s.error = s.failure.error;
    return;
  }
  // Rows of one pixel, or of one row, leave the library fewer filters to choose from.
  s.choose_filters = api.set_filter && width > 1 && height > 1;
  s.height = height;
  s.bytes_per_pixel = alpha ? 4 : 3;
  s.row_bytes = static_cast<std::size_t>(width) * s.bytes_per_pixel;
}

PngRowWriter::~PngRowWriter() = default;

void PngRowWriter::WriteRows(const std::uint8_t* const* rows, int count) {
  if (!state_ || !state_->ok) return;
  State& s = *state_;
  if (s.choose_filters) s.ChooseFilters(rows, count);
  const FailureScope scope(s.failure);
  errno = 0;
  s.ok = WriteRowsFrame(s.api, s.records.png, rows, s.choose_filters ? s.filters.data() : nullptr,
                        count, s.failure);
  if (!s.ok) s.error = s.failure.error;
}

void PngRowWriter::WriteImage(std::uint8_t** rows) {
  if (!state_ || !state_->ok) return;
  State& s = *state_;
  if (s.choose_filters) {
    WriteRows(rows, s.height);
    return;
  }
  const FailureScope scope(s.failure);
  errno = 0;
  s.ok = WriteImageFrame(s.api, s.records.png, rows, s.failure);
  if (!s.ok) s.error = s.failure.error;
}

PngWriteResult PngRowWriter::Finish() {
  if (!state_) return {};
  State& s = *state_;
  if (s.ok) {
    const FailureScope scope(s.failure);
    errno = 0;
    s.ok = EndRows(s.api, s.records.png, s.records.info, s.failure);
    if (!s.ok) s.error = s.failure.error;
  }
  s.records.Destroy();
  const bool closed = s.file.Close();
  if (!s.ok) return {false, s.error};
  if (!closed) return {false, s.file.error};
  return {true, 0};
}

}  // namespace tavrel
