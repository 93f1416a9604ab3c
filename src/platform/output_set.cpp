#include "platform/output_set.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/errors.h"

namespace tavrel {

namespace {

// Keeps a temporary name within the file system's usual 255-byte limit.
constexpr std::size_t kMaxBaseInName = 200;

// A token no other process or call is likely to pick: a random per-process seed and a counter.
std::string UniqueToken() {
  static const std::uint64_t seed = [] {
    std::random_device device;
    return (std::uint64_t{device()} << 32) ^ device() ^ static_cast<std::uint64_t>(::getpid());
  }();
  static std::atomic<std::uint64_t> counter{0};
  char token[40];
  std::snprintf(token, sizeof token, "%012llx%llx",
                static_cast<unsigned long long>(seed & 0xFFFFFFFFFFFFull),
                static_cast<unsigned long long>(counter.fetch_add(1)));
  return token;
}

}  // namespace

OutputSet::~OutputSet() {
  for (const Entry& entry : entries_) {
    if (!entry.moved) ::unlink(entry.temp.c_str());
  }
}

std::string OutputSet::Stage(const std::string& final_path) {
  const std::size_t slash = final_path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : final_path.substr(0, slash + 1);
  const std::string base = final_path.substr(folder.size()).substr(0, kMaxBaseInName);
  entries_.push_back({folder + "." + base + "." + UniqueToken() + ".tmp", final_path});
  return entries_.back().temp;
}

void OutputSet::Commit() {
  for (Entry& entry : entries_) {
    if (::rename(entry.temp.c_str(), entry.final.c_str()) != 0) throw IoError::FromErrno(errno);
    entry.moved = true;
    ++moved_;
  }
}

}  // namespace tavrel
