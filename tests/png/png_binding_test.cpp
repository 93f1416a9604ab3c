#include "png/png_binding.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/module.h"

namespace tavrel {
namespace {

std::string StandIn(const std::string& name) {
  return std::string(STANDIN_DIR) + "/lib" + name + ".so";
}

void* CLibrarySymbol(const char* name) {
  void* libc = ::dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
  void* symbol = ::dlsym(libc, name);
  ::dlclose(libc);
  return symbol;
}

struct BindCase {
  const char* name;
  bool binds;
  bool open_close_from_c_library;
};

TEST(PngBinding, StandInsBindByTheOpenCloseSubstituteRule) {
  constexpr BindCase kCases[] = {
      {"standin_full", true, false},      // both entries of its own: the C library untouched
      {"standin_open_only", true, true},  // one of them: both replaced
      {"standin_neither", true, true},    // neither: bound through the C library
      {"standin_no_swap", false, false},  // a required name missing: failure
  };
  for (const BindCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = StandIn(c.name);
    ASSERT_FALSE(IsModuleLoaded(path));

    EXPECT_EQ(LoadPngLibrary(path), c.binds);
    const PngBindingState state = PngBindingStateForTesting();
    const PngEntries& api = PngApi();
    if (c.binds) {
      EXPECT_TRUE(state.png_held);
      EXPECT_TRUE(state.png_loaded_by_us);
      EXPECT_EQ(state.crt_held, c.open_close_from_c_library);
      EXPECT_FALSE(state.crt_loaded_by_us);  // the C library is always loaded already
      Module own = Module::FindLoaded(path);
      if (c.open_close_from_c_library) {
        EXPECT_EQ(reinterpret_cast<void*>(api.open_file), CLibrarySymbol("fopen"));
        EXPECT_EQ(reinterpret_cast<void*>(api.close_file), CLibrarySymbol("fclose"));
      } else {
        EXPECT_EQ(reinterpret_cast<void*>(api.open_file), own.Resolve("png_open_file"));
        EXPECT_EQ(reinterpret_cast<void*>(api.close_file), own.Resolve("png_close_file"));
      }
    } else {
      // What the binding loaded is released at once, and nothing stays bound.
      EXPECT_FALSE(state.png_held);
      EXPECT_FALSE(state.crt_held);
      EXPECT_FALSE(api.complete());
      EXPECT_FALSE(IsModuleLoaded(path));
    }
    FreePngLibrary();
    EXPECT_FALSE(IsModuleLoaded(path));
    EXPECT_TRUE(IsModuleLoaded("libc.so.6"));
  }
}

TEST(PngBinding, RealLibraryFoundLoadedIsUsedButNeverReleased) {
  // The GUI layer has the library loaded already, as in the program.
  ASSERT_TRUE(IsModuleLoaded(kPngLibraryName));
  ASSERT_TRUE(LoadPngLibrary(kPngLibraryName));
  const PngBindingState state = PngBindingStateForTesting();
  EXPECT_TRUE(state.png_held);
  EXPECT_FALSE(state.png_loaded_by_us);
  EXPECT_TRUE(state.crt_held);  // libpng 1.6 has no open/close entries of its own
  EXPECT_TRUE(PngApi().complete());
  FreePngLibrary();
  EXPECT_FALSE(PngApi().complete());
  EXPECT_TRUE(IsModuleLoaded(kPngLibraryName));
}

TEST(PngBinding, MissingModuleFailsWithNothingHeld) {
  EXPECT_FALSE(LoadPngLibrary("libtavrel-no-such-module.so.9"));
  const PngBindingState state = PngBindingStateForTesting();
  EXPECT_FALSE(state.png_held);
  EXPECT_FALSE(state.crt_held);
  FreePngLibrary();
}

TEST(PngBinding, StartupStepReportsTheLibraryItAskedForOnce) {
  std::string shown;
  int calls = 0;
  auto show = [&](const std::string& message) {
    shown = message;
    ++calls;
  };
  EXPECT_FALSE(PngStartupStep("libtavrel-missing.so.1", show));
  EXPECT_EQ(shown, "Could not load libtavrel-missing.so.1");
  // The step runs once per process; a second call neither binds nor shows anything.
  EXPECT_FALSE(PngStartupStep(kPngLibraryName, show));
  EXPECT_EQ(calls, 1);
  PngShutdownStep();
  PngShutdownStep();
  EXPECT_FALSE(PngBindingStateForTesting().png_held);
}

}  // namespace
}  // namespace tavrel
