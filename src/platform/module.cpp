#include "platform/module.h"

#include <filesystem>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tavrel {

namespace {

#ifdef _WIN32
void* OpenLoaded(const std::string& name) {
  HMODULE found = ::GetModuleHandleA(name.c_str());
  HMODULE held = nullptr;
  // Take a reference of our own, so that both kinds of handle are released alike.
  if (found && !::GetModuleHandleExA(0, name.c_str(), &held)) return nullptr;
  return held;
}
void* OpenNew(const std::string& name) { return ::LoadLibraryA(name.c_str()); }
void* Lookup(void* handle, const std::string& name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle), name.c_str()));
}
void Close(void* handle) { ::FreeLibrary(static_cast<HMODULE>(handle)); }
#else
void* OpenLoaded(const std::string& name) { return ::dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD); }
void* OpenNew(const std::string& name) { return ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* Lookup(void* handle, const std::string& name) { return ::dlsym(handle, name.c_str()); }
void Close(void* handle) { ::dlclose(handle); }
#endif

}  // namespace

Module::Module(Module&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      loaded_by_us_(std::exchange(other.loaded_by_us_, false)) {}

Module& Module::operator=(Module&& other) noexcept {
  if (this != &other) {
    Release();
    handle_ = std::exchange(other.handle_, nullptr);
    loaded_by_us_ = std::exchange(other.loaded_by_us_, false);
  }
  return *this;
}

Module::~Module() { Release(); }

Module Module::FindLoaded(const std::string& name) { return Module(OpenLoaded(name), false); }

Module Module::Load(const std::string& name) {
  void* handle = OpenNew(name);
  return Module(handle, handle != nullptr);
}

void* Module::Resolve(const std::string& name) const {
  return handle_ ? Lookup(handle_, name) : nullptr;
}

void Module::Release() {
  if (handle_) Close(std::exchange(handle_, nullptr));  // balances our own reference
  loaded_by_us_ = false;
}

Module LoadProgramPart(const std::vector<std::string>& candidates, const std::string& name,
                       std::string& problem, std::string* path) {
  problem = candidates.empty() ? "the program's own folder is unknown"
                               : name + " is not installed beside the program";
  for (const std::string& candidate : candidates) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(candidate, error)) continue;
    if (path) *path = candidate;
    Module module = Module::Load(candidate);
    if (!module.valid()) {
#ifndef _WIN32
      const char* why = ::dlerror();  // such as a library of the module's that is missing
      problem = why ? why : "cannot load " + candidate;
#else
      problem = "cannot load " + candidate;
#endif
    }
    return module;
  }
  return {};
}

bool IsModuleLoaded(const std::string& name) { return Module::FindLoaded(name).valid(); }

}  // namespace tavrel
