#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/module.h"
#include "platform/path.h"

namespace tavrel {

// A module of the program's own (such as tavrel-gdal.so) loaded the first time any thread asks
// for its entry points, and kept loaded to the end of the process: the libraries it binds keep
// their state until then. Its start entry takes the version the program was built against and
// gives the module's table of entry points, `Api`, or null with why in `problem`.
template <typename Api>
class ProgramPart {
 public:
  using Start = const Api* (*)(int version, char* problem, int size);

  // `file`: the module's file name; `start_symbol`: its start entry; `what`: what it is, for a
  // file that lacks the entry ("Tavrel's GDAL module"); `needs`: what needs it, beginning the
  // message of a failed load ("rasters of GDAL's formats need the GDAL module").
  ProgramPart(std::string file, std::string start_symbol, int version, std::string what,
              std::string needs)
      : file_(std::move(file)),
        start_symbol_(std::move(start_symbol)),
        version_(version),
        what_(std::move(what)),
        needs_(std::move(needs)) {}

  ProgramPart(const ProgramPart&) = delete;
  ProgramPart& operator=(const ProgramPart&) = delete;

  // The module's entry points, loading it first. Throws ConvertError saying why it cannot be
  // loaded (each call again: a failed load is not retried).
  const Api& Get() {
    if (const Api* api = api_.load(std::memory_order_acquire)) return *api;
    const std::lock_guard lock(mutex_);
    if (!loaded_) Load();
    if (!loaded_->api) {
      throw ConvertError(needs_ + ", which could not be loaded: " + loaded_->problem);
    }
    return *loaded_->api;
  }

  // True once the module is loaded and started (loads nothing).
  bool Loaded() const { return api_.load(std::memory_order_acquire) != nullptr; }

  // Another entry point of the started module; null when it is not started or lacks it.
  void* Resolve(const std::string& symbol) {
    const std::lock_guard lock(mutex_);
    return loaded_ && loaded_->api ? loaded_->module.Resolve(symbol) : nullptr;
  }

  // Tests: the module is looked for at `path` alone (before it is first loaded).
  void SetPathForTesting(const std::string& path) {
    const std::lock_guard lock(mutex_);
    path_for_testing_ = path;
  }

 private:
  struct Started {
    Module module;
    const Api* api = nullptr;
    std::string problem;  // why it could not be loaded
  };

  void Load() {
    auto started = std::make_unique<Started>();
    const std::vector<std::string> candidates = path_for_testing_.empty()
                                                    ? ProgramPartPaths(file_)
                                                    : std::vector<std::string>{path_for_testing_};
    std::string path;
    started->module = LoadProgramPart(candidates, file_, started->problem, &path);
    if (started->module.valid()) {
      const auto start = reinterpret_cast<Start>(started->module.Resolve(start_symbol_));
      if (!start) {
        started->problem = path + " is not " + what_;
      } else {
        char problem[256] = {};
        started->api = start(version_, problem, sizeof problem);
        if (!started->api) started->problem = problem;
      }
    }
    loaded_ = started.release();  // never freed: the module stays loaded
    if (loaded_->api) api_.store(loaded_->api, std::memory_order_release);
  }

  const std::string file_;
  const std::string start_symbol_;
  const int version_;
  const std::string what_;
  const std::string needs_;
  std::mutex mutex_;
  std::string path_for_testing_;  // guarded by mutex_
  Started* loaded_ = nullptr;     // guarded by mutex_
  std::atomic<const Api*> api_{};
};

}  // namespace tavrel
