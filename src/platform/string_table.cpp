#include "platform/string_table.h"

#include <array>
#include <utility>

namespace tavrel {

namespace {

#ifdef _WIN32
constexpr const char* kCRuntimeModule = "msvcrt.dll";
#else
constexpr const char* kCRuntimeModule = "libc.so.6";
#endif

constexpr std::array<std::pair<int, const char*>, 19> kStrings{{
    {65328, "png_set_write_status_fn"},
    {65329, "png_write_end"},
    {65330, "png_write_flush"},
    {65331, "png_write_image"},
    {65332, "png_write_info"},
    {65333, "fopen"},
    {65334, "fclose"},
    {65335, "png_set_longjmp_fn"},
    {65336, "png_write_row"},
    {65350, kCRuntimeModule},
    {65351, "png_close_file"},
    {65352, "png_create_info_struct"},
    {65353, "png_create_write_struct"},
    {65354, "png_destroy_write_struct"},
    {65355, "png_init_io"},
    {65356, "png_open_file"},
    {65357, "png_set_IHDR"},
    {65358, "png_set_swap"},
    {65359, "png_set_text"},
}};

}  // namespace

std::string LoadResString(int id) {
  for (const auto& [key, text] : kStrings) {
    if (key == id) return text;
  }
  return {};
}

}  // namespace tavrel
