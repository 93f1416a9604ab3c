#include "platform/locked_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

std::string Read(const LockedFile& file, std::size_t max_bytes) {
  std::string bytes(std::min<std::uint64_t>(file.size(), max_bytes), '\0');
  const std::size_t n = file.ReadPrefix(reinterpret_cast<std::byte*>(bytes.data()), max_bytes);
  return bytes.substr(0, n);
}

int ErrorCodeOfOpen(const std::string& path) {
  try {
    LockedFile::Open(path);
    return 0;
  } catch (const IoError& e) {
    return e.code();
  }
}

TEST(LockedFile, OpensOnlyPlainFilesThatNoOtherOpenerHolds) {
  TempDir dir;
  WriteFileBytes(dir.File("empty"), "");
  WriteFileBytes(dir.File("held"), "x");
  ::mkfifo(dir.File("pipe").c_str(), 0644);
  const int holder = ::open(dir.File("held").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  const struct {
    std::string path;
    int code;
  } kCases[] = {{dir.File("missing"), kFileNotFound},
                {dir.File("empty"), kFileEmpty},
                {dir.File("pipe"), kAccessDenied},
                {dir.path(), kAccessDenied},
                {dir.File("held"), kFileInUse}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ErrorCodeOfOpen(c.path), c.code);
    EXPECT_FALSE(LockedFile::TryOpen(c.path));
  }
  ::close(holder);
}

TEST(LockedFile, AnUnlockedOpenNeitherWaitsForAHolderNorKeepsOneOut) {
  TempDir dir;
  WriteFileBytes(dir.File("held"), "xyz");
  const LockedFile held = LockedFile::Open(dir.File("held"));
  const LockedFile reader = LockedFile::OpenUnlocked(dir.File("held"));
  EXPECT_EQ(Read(reader, 10), "xyz");
  EXPECT_EQ(ErrorCodeOfOpen(dir.File("held")), kFileInUse);  // held by the first opener only

  WriteFileBytes(dir.File("free"), "ab");
  const LockedFile unlocked = LockedFile::OpenUnlocked(dir.File("free"));
  EXPECT_TRUE(LockedFile::TryOpen(dir.File("free")));
  // Its other refusals are Open's.
  EXPECT_THROW(LockedFile::OpenUnlocked(dir.File("missing")), IoError);
  EXPECT_THROW(LockedFile::OpenUnlocked(dir.path()), IoError);
}

TEST(LockedFile, ReadsAPrefixOrTheWholeOfAShorterFile) {
  TempDir dir;
  WriteFileBytes(dir.File("g"), std::string(3'000'000, 'a') + "bc");
  const LockedFile file = LockedFile::Open(dir.File("g"));
  EXPECT_EQ(file.size(), 3'000'002u);
  EXPECT_EQ(Read(file, 3'000'001), std::string(3'000'000, 'a') + "b");
  EXPECT_EQ(Read(file, 10'000'000).size(), 3'000'002u);
}

// Another program rewrites the file between the open and the read: the read must say so
// instead of faulting or returning a mix of two versions.
TEST(LockedFile, AFileChangedUnderTheReaderIsReportedAsChanged) {
  const struct {
    const char* name;
    void (*change)(const std::string&);
  } kChanges[] = {
      {"truncated", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 1000), 0); }},
      {"rewritten in place, same size",
       [](const std::string& p) {
         const int fd = ::open(p.c_str(), O_WRONLY);
         const timespec later[2] = {{0, UTIME_OMIT}, {2'000'000'000, 0}};
         ASSERT_EQ(::pwrite(fd, "zz", 2, 10), 2);
         ::futimens(fd, later);  // as a writer a second later would leave it
         ::close(fd);
       }},
      {"grown",
       [](const std::string& p) { testing::WriteFileBytes(p, std::string(5'000'000, 'c')); }},
  };
  TempDir dir;
  for (const auto& c : kChanges) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("g");
    WriteFileBytes(path, std::string(4'002'000, 'a'));
    const LockedFile file = LockedFile::Open(path);
    c.change(path);
    try {
      Read(file, 4'002'000);
      ADD_FAILURE() << "no error";
    } catch (const IoError& e) {
      EXPECT_EQ(e.code(), kFileChanged);
      EXPECT_STREQ(e.what(), "The file changed while it was read");
    }
  }
}

TEST(LockedFile, WaitsForAHolderToLetGoWithinTheGivenTime) {
  TempDir dir;
  WriteFileBytes(dir.File("g"), "x");
  // Nobody holds it: no wait to tell of, however slowly the lock was taken.
  EXPECT_EQ(LockedFile::Open(dir.File("g"), std::chrono::seconds(30)).waited().count(), 0);
  const int holder = ::open(dir.File("g").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  std::thread release([holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::close(holder);
  });
  const LockedFile file = LockedFile::Open(dir.File("g"), std::chrono::seconds(30));
  release.join();
  EXPECT_GT(file.waited().count(), 0);
  EXPECT_EQ(Read(file, 10), "x");
}

}  // namespace
}  // namespace tavrel
