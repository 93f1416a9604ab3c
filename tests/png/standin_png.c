/* A stand-in PNG library for the binding and writer tests. It exports a chosen subset of the
 * library's names (by the STANDIN_* macros it is built with) and forwards each to the real
 * library, except that it can refuse to create write records and records the versions asked. */
#include <dlfcn.h>
#include <png.h>
#include <stdio.h>
#include <string.h>

static void* real_library(void) {
  static void* handle;
  if (!handle) handle = dlopen("libpng16.so.16", RTLD_NOW | RTLD_LOCAL);
  return handle;
}

static void* real(const char* name) { return dlsym(real_library(), name); }

#define FORWARD(ret, name, params, args)               \
  ret name params {                                    \
    typedef ret(*fn_t) params;                         \
    static fn_t fn;                                    \
    if (!fn) fn = (fn_t)real(#name);                   \
    return fn args;                                    \
  }

static int refusals_left;
static char versions_seen[4][32];
static int versions_count;
static int files_opened;

void standin_refuse_next(int count) {
  refusals_left = count;
  versions_count = 0;
  files_opened = 0;
}
int standin_versions_count(void) { return versions_count; }
const char* standin_version(int i) { return versions_seen[i]; }
int standin_files_opened(void) { return files_opened; }

png_structp png_create_write_struct(png_const_charp version, png_voidp error_ptr,
                                    png_error_ptr error_fn, png_error_ptr warn_fn) {
  typedef png_structp (*fn_t)(png_const_charp, png_voidp, png_error_ptr, png_error_ptr);
  if (versions_count < 4) {
    strncpy(versions_seen[versions_count], version ? version : "", 31);
    ++versions_count;
  }
  if (refusals_left > 0) {
    --refusals_left;
    return NULL;
  }
  return ((fn_t)real("png_create_write_struct"))(version, error_ptr, error_fn, warn_fn);
}

#ifdef STANDIN_OPEN
FILE* png_open_file(const char* name, const char* mode) {
  FILE* f = fopen(name, mode);
  if (f) ++files_opened;
  return f;
}
#endif
#ifdef STANDIN_CLOSE
int png_close_file(FILE* f) { return fclose(f); }
#endif
#ifdef STANDIN_SWAP
FORWARD(void, png_set_swap, (png_structrp p), (p))
#endif

FORWARD(png_infop, png_create_info_struct, (png_const_structrp p), (p))
FORWARD(void, png_destroy_write_struct, (png_structpp p, png_infopp i), (p, i))
FORWARD(void, png_init_io, (png_structrp p, png_FILE_p f), (p, f))
FORWARD(void, png_set_IHDR,
        (png_const_structrp p, png_inforp i, png_uint_32 w, png_uint_32 h, int d, int c, int il,
         int cm, int fm),
        (p, i, w, h, d, c, il, cm, fm))
FORWARD(void, png_set_text, (png_const_structrp p, png_inforp i, png_const_textp t, int n),
        (p, i, t, n))
FORWARD(void, png_set_write_status_fn, (png_structrp p, png_write_status_ptr f), (p, f))
FORWARD(void, png_write_end, (png_structrp p, png_inforp i), (p, i))
FORWARD(void, png_write_flush, (png_structrp p), (p))
FORWARD(void, png_write_image, (png_structrp p, png_bytepp r), (p, r))
FORWARD(void, png_write_info, (png_structrp p, png_const_inforp i), (p, i))
FORWARD(void, png_write_row, (png_structrp p, png_const_bytep r), (p, r))
FORWARD(jmp_buf*, png_set_longjmp_fn, (png_structrp p, png_longjmp_ptr f, size_t s), (p, f, s))
