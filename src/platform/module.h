#pragma once

#include <string>
#include <vector>

namespace tavrel {

// A shared library held by this process, released when the owner goes.
// Move-only. Any thread may resolve names; create and release on one thread.
class Module {
 public:
  Module() = default;
  Module(Module&& other) noexcept;
  Module& operator=(Module&& other) noexcept;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module();

  // A module that is already loaded in the process, without loading it again; empty if none.
  // On POSIX the handle holds a reference of its own, which the owner drops again: that never
  // unloads a module someone else holds.
  static Module FindLoaded(const std::string& name);

  // Loads `name` with the platform's search rules; empty on failure.
  static Module Load(const std::string& name);

  // The address of an exported name, or null.
  void* Resolve(const std::string& name) const;

  bool valid() const { return handle_ != nullptr; }
  // True when this owner loaded the module, rather than finding it loaded.
  bool loaded_by_us() const { return loaded_by_us_; }

  // Drops the reference now; the owner becomes empty.
  void Release();

 private:
  Module(void* handle, bool loaded_by_us) : handle_(handle), loaded_by_us_(loaded_by_us) {}

  void* handle_ = nullptr;
  bool loaded_by_us_ = false;
};

// The first of `candidates` (paths of a module of the program's own, ProgramPartPaths) that is
// a plain file, loaded; empty, with why in `problem` (no candidate: `name` is not installed
// beside the program; the loader's own message), otherwise. `path` gets the candidate taken.
Module LoadProgramPart(const std::vector<std::string>& candidates, const std::string& name,
                       std::string& problem, std::string* path = nullptr);

// True when a module of that name is loaded in the process (does not load it).
bool IsModuleLoaded(const std::string& name);

}  // namespace tavrel
