#include "png/png_binding.h"

#include <type_traits>

#include "platform/format.h"
#include "platform/module.h"
#include "platform/string_table.h"

namespace tavrel {

namespace {

// String table ids of the names the binding resolves.
constexpr int kIdCloseFile = 65351;
constexpr int kIdOpenFile = 65356;
constexpr int kIdCreateInfoStruct = 65352;
constexpr int kIdCreateWriteStruct = 65353;
constexpr int kIdDestroyWriteStruct = 65354;
constexpr int kIdInitIo = 65355;
constexpr int kIdSetIHDR = 65357;
constexpr int kIdSetSwap = 65358;
constexpr int kIdSetText = 65359;
constexpr int kIdSetWriteStatusFn = 65328;
constexpr int kIdWriteEnd = 65329;
constexpr int kIdWriteFlush = 65330;
constexpr int kIdWriteImage = 65331;
constexpr int kIdWriteInfo = 65332;
constexpr int kIdSetLongjmpFn = 65335;
constexpr int kIdWriteRow = 65336;
constexpr int kIdCRuntime = 65350;
constexpr int kIdFopen = 65333;
constexpr int kIdFclose = 65334;

struct Binding {
  Module png;  // PngLibHandle
  Module crt;  // CrtLibHandle
  PngEntries entries;
};

Binding& TheBinding() {
  static Binding binding;
  return binding;
}

template <typename Fn>
void Bind(const Module& module, int id, Fn& slot) {
  slot = reinterpret_cast<Fn>(module.Resolve(LoadResString(id)));
}

// A module already in the process is used as it is; otherwise it is loaded.
Module Obtain(const std::string& name) {
  Module found = Module::FindLoaded(name);
  return found.valid() ? std::move(found) : Module::Load(name);
}

// The optional entries PngReader needs, bound by their own names.
void BindReading(const Module& png, PngEntries& e) {
  const auto bind = [&png](const char* name, auto& slot) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(png.Resolve(name));
  };
  bind("png_create_read_struct", e.create_read_struct);
  bind("png_destroy_read_struct", e.destroy_read_struct);
  bind("png_set_read_fn", e.set_read_fn);
  bind("png_get_io_ptr", e.get_io_ptr);
  bind("png_error", e.error);
  bind("png_set_user_limits", e.set_user_limits);
  bind("png_read_info", e.read_info);
  bind("png_get_IHDR", e.get_IHDR);
  bind("png_get_valid", e.get_valid);
  bind("png_set_expand", e.set_expand);
  bind("png_set_scale_16", e.set_scale_16);
  bind("png_set_gray_to_rgb", e.set_gray_to_rgb);
  bind("png_set_interlace_handling", e.set_interlace_handling);
  bind("png_read_update_info", e.read_update_info);
  bind("png_get_rowbytes", e.get_rowbytes);
  bind("png_read_row", e.read_row);
  bind("png_read_end", e.read_end);
}

}  // namespace

bool PngEntries::complete() const {
  return close_file && open_file && create_info_struct && create_write_struct &&
         destroy_write_struct && init_io && set_IHDR && set_swap && set_text &&
         set_write_status_fn && write_end && write_flush && write_image && write_info &&
         set_longjmp_fn && write_row;
}

bool PngEntries::can_read() const {
  return create_read_struct && destroy_read_struct && set_read_fn && get_io_ptr && error &&
         set_user_limits && read_info && get_IHDR && get_valid && set_expand && set_scale_16 &&
         set_gray_to_rgb && set_interlace_handling && read_update_info && get_rowbytes &&
         read_row && read_end && set_longjmp_fn;
}

const PngEntries& PngApi() { return TheBinding().entries; }

bool LoadPngLibrary(const std::string& library_name) {
  Binding& b = TheBinding();
  b.png = Obtain(library_name);
  if (!b.png.valid()) return false;

  PngEntries& e = b.entries;
  Bind(b.png, kIdCloseFile, e.close_file);
  Bind(b.png, kIdOpenFile, e.open_file);
  Bind(b.png, kIdCreateInfoStruct, e.create_info_struct);
  Bind(b.png, kIdCreateWriteStruct, e.create_write_struct);
  Bind(b.png, kIdDestroyWriteStruct, e.destroy_write_struct);
  Bind(b.png, kIdInitIo, e.init_io);
  Bind(b.png, kIdSetIHDR, e.set_IHDR);
  Bind(b.png, kIdSetSwap, e.set_swap);
  Bind(b.png, kIdSetText, e.set_text);
  Bind(b.png, kIdSetWriteStatusFn, e.set_write_status_fn);
  Bind(b.png, kIdWriteEnd, e.write_end);
  Bind(b.png, kIdWriteFlush, e.write_flush);
  Bind(b.png, kIdWriteImage, e.write_image);
  Bind(b.png, kIdWriteInfo, e.write_info);
  Bind(b.png, kIdSetLongjmpFn, e.set_longjmp_fn);
  Bind(b.png, kIdWriteRow, e.write_row);
  e.set_filter = reinterpret_cast<decltype(e.set_filter)>(b.png.Resolve("png_set_filter"));
  e.set_pHYs = reinterpret_cast<decltype(e.set_pHYs)>(b.png.Resolve("png_set_pHYs"));
  BindReading(b.png, e);

  // The open and close entries must be a pair over one kind of file handle: when the library
  // lacks either, both come from the C library.
  if (!e.close_file || !e.open_file) {
    b.crt = Obtain(LoadResString(kIdCRuntime));
    if (b.crt.valid()) {
      Bind(b.crt, kIdFclose, e.close_file);
      Bind(b.crt, kIdFopen, e.open_file);
    }
  }

  if (e.complete()) return true;
  // Releasing drops our references: a module we loaded is unloaded, one found loaded stays.
  e = PngEntries{};
  b.png.Release();
  b.crt.Release();
  return false;
}

void FreePngLibrary() {
  Binding& b = TheBinding();
  b.entries = PngEntries{};
  b.png.Release();
  b.crt.Release();
}

PngBindingState PngBindingStateForTesting() {
  const Binding& b = TheBinding();
  return {b.png.valid(), b.png.loaded_by_us(), b.crt.valid(), b.crt.loaded_by_us()};
}

namespace {
enum class StepState { kNotRun, kStarted, kShutDown };
StepState g_step_state = StepState::kNotRun;
bool g_startup_result = false;
}  // namespace

bool PngStartupStep(const std::string& library_name,
                    const std::function<void(const std::string&)>& show_message) {
  if (g_step_state != StepState::kNotRun) return g_startup_result;
  g_step_state = StepState::kStarted;
  g_startup_result = LoadPngLibrary(library_name);
  if (!g_startup_result && show_message) {
    show_message(Format("Could not load %s", {library_name}));
  }
  return g_startup_result;
}

void PngShutdownStep() {
  if (g_step_state != StepState::kStarted) return;
  g_step_state = StepState::kShutDown;
  FreePngLibrary();
}

}  // namespace tavrel
