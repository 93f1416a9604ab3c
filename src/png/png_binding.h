#pragma once

#include <png.h>  // types and constants only: the library is bound at run time

#include <cstdio>
#include <functional>
#include <string>

namespace tavrel {

#ifdef _WIN32
inline constexpr const char* kPngLibraryName = "libpng.dll";
#else
inline constexpr const char* kPngLibraryName = "libpng16.so.16";
#endif

// The versions a read or write record is asked for: the library checks the release line
// (major.minor) of the version it is given. The first attempt names the headers we build
// against, the second the first release of that line.
#define TAVREL_PNG_STR2(x) #x
#define TAVREL_PNG_STR(x) TAVREL_PNG_STR2(x)
inline constexpr const char* kPngFirstVersion = PNG_LIBPNG_VER_STRING;
inline constexpr const char* kPngSecondVersion =
    TAVREL_PNG_STR(PNG_LIBPNG_VER_MAJOR) "." TAVREL_PNG_STR(PNG_LIBPNG_VER_MINOR) ".0";
#undef TAVREL_PNG_STR
#undef TAVREL_PNG_STR2

// The PNG library's entry points as the writer calls them, in the order they are resolved.
// `open_file` and `close_file` may come from the C library instead (fopen and fclose).
// `set_longjmp_fn` lets the writer learn of a failure inside the library without the
// library ending the process.
struct PngEntries {
  int (*close_file)(FILE*) = nullptr;
  FILE* (*open_file)(const char*, const char*) = nullptr;
  decltype(&::png_create_info_struct) create_info_struct = nullptr;
  decltype(&::png_create_write_struct) create_write_struct = nullptr;
  decltype(&::png_destroy_write_struct) destroy_write_struct = nullptr;
  decltype(&::png_init_io) init_io = nullptr;
  decltype(&::png_set_IHDR) set_IHDR = nullptr;
  decltype(&::png_set_swap) set_swap = nullptr;
  decltype(&::png_set_text) set_text = nullptr;
  decltype(&::png_set_write_status_fn) set_write_status_fn = nullptr;
  decltype(&::png_write_end) write_end = nullptr;
  decltype(&::png_write_flush) write_flush = nullptr;
  decltype(&::png_write_image) write_image = nullptr;
  decltype(&::png_write_info) write_info = nullptr;
  decltype(&::png_set_longjmp_fn) set_longjmp_fn = nullptr;
  decltype(&::png_write_row) write_row = nullptr;  // for images written a band at a time
  // Optional, not part of complete(): with it the writer tells the library each row's filter,
  // chosen as the library would choose it, but faster.
  decltype(&::png_set_filter) set_filter = nullptr;
  // Optional, not part of complete(): a pixel size (pHYs), written only when one is asked for.
  decltype(&::png_set_pHYs) set_pHYs = nullptr;

  // Optional, not part of complete(), so that binding a library without them starts the
  // program as before: the entries PngReader reads a file's rows with (can_read()).
  decltype(&::png_create_read_struct) create_read_struct = nullptr;
  decltype(&::png_destroy_read_struct) destroy_read_struct = nullptr;
  decltype(&::png_set_read_fn) set_read_fn = nullptr;
  decltype(&::png_get_io_ptr) get_io_ptr = nullptr;
  decltype(&::png_error) error = nullptr;
  decltype(&::png_set_user_limits) set_user_limits = nullptr;
  decltype(&::png_read_info) read_info = nullptr;
  decltype(&::png_get_IHDR) get_IHDR = nullptr;
  decltype(&::png_get_valid) get_valid = nullptr;
  decltype(&::png_set_expand) set_expand = nullptr;
  decltype(&::png_set_scale_16) set_scale_16 = nullptr;
  decltype(&::png_set_gray_to_rgb) set_gray_to_rgb = nullptr;
  decltype(&::png_set_interlace_handling) set_interlace_handling = nullptr;
  decltype(&::png_read_update_info) read_update_info = nullptr;
  decltype(&::png_get_rowbytes) get_rowbytes = nullptr;
  decltype(&::png_read_row) read_row = nullptr;
  decltype(&::png_read_end) read_end = nullptr;

  bool complete() const;
  bool can_read() const;
};

// The bound entries; all null until LoadPngLibrary succeeded. Read-only after start-up.
const PngEntries& PngApi();

// Binds the PNG library `library_name`: a module already loaded in the process is used as it
// is, otherwise it is loaded. The open and close entries come from the C library when the PNG
// library lacks either. True when every entry is bound; on failure the modules the binding
// loaded itself are released again. Call on one thread, before any writer runs.
bool LoadPngLibrary(const std::string& library_name);

// Releases the modules the binding holds; only those it loaded itself are unloaded.
void FreePngLibrary();

// What the binding holds now, for tests.
struct PngBindingState {
  bool png_held = false;
  bool png_loaded_by_us = false;
  bool crt_held = false;
  bool crt_loaded_by_us = false;
};
PngBindingState PngBindingStateForTesting();

// The program's start-up step: binds `library_name`; when that fails, passes
// "Could not load <library_name>" to `show_message` and returns false, and the program ends
// with exit code 0. Runs once per process; a later call returns the first call's result.
bool PngStartupStep(const std::string& library_name,
                    const std::function<void(const std::string&)>& show_message);

// The program's shutdown step: releases the binding, once, and only after the start-up step.
void PngShutdownStep();

// Runs the shutdown step when it goes, so that every way out of a program takes it.
class PngShutdownOnExit {
 public:
  PngShutdownOnExit() = default;
  PngShutdownOnExit(const PngShutdownOnExit&) = delete;
  PngShutdownOnExit& operator=(const PngShutdownOnExit&) = delete;
  ~PngShutdownOnExit() { PngShutdownStep(); }
};

}  // namespace tavrel
