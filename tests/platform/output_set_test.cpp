#include "platform/output_set.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>

#include "platform/errors.h"
#include "platform/text_file.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::FileExists;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

void WriteNew(const std::string& path, const std::string& line) {
  TextWriter file(path, TextWriter::Create::kNew);
  file.WriteLine(line);
  file.Close();
}

bool IsLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(OutputSet, FinalNamesChangeOnlyAtCommitAndLinksAreReplacedNotFollowed) {
  TempDir dir;
  TempDir outside;
  WriteFileBytes(dir.File("a.png"), "old png");
  WriteFileBytes(outside.File("victim"), "not ours");
  ::symlink(outside.File("victim").c_str(), dir.File("a.colors").c_str());

  OutputSet outputs;
  const std::string colors = outputs.Stage(dir.File("a.colors"));
  const std::string png = outputs.Stage(dir.File("a.png"));
  EXPECT_NE(colors, png);
  EXPECT_EQ(colors.substr(0, dir.path().size() + 2), dir.path() + "/.");
  WriteNew(colors, "new colours");
  WriteNew(png, "new png");
  EXPECT_EQ(ReadFileBytes(dir.File("a.png")), "old png");  // not in place before the commit

  outputs.Commit();
  EXPECT_EQ(outputs.moved(), 2u);
  EXPECT_EQ(ReadFileBytes(dir.File("a.png")), "new png\r\n");
  EXPECT_FALSE(IsLink(dir.File("a.colors")));
  EXPECT_EQ(ReadFileBytes(dir.File("a.colors")), "new colours\r\n");
  EXPECT_EQ(ReadFileBytes(outside.File("victim")), "not ours");
  EXPECT_FALSE(FileExists(colors));
}

TEST(OutputSet, WithoutACommitTheTemporaryFilesGoAndTheOldFilesStay) {
  TempDir dir;
  WriteFileBytes(dir.File("a.png"), "old png");
  std::string temp;
  {
    OutputSet outputs;
    temp = outputs.Stage(dir.File("a.png"));
    WriteNew(temp, "half");
  }
  EXPECT_FALSE(FileExists(temp));
  EXPECT_EQ(ReadFileBytes(dir.File("a.png")), "old png");
}

TEST(OutputSet, AFailedRenameSaysWhichFileAndLeavesTheRest) {
  TempDir dir;
  ::mkdir(dir.File("a.colors").c_str(), 0755);  // a folder under the final name
  WriteFileBytes(dir.File("a.png"), "old png");
  std::string png;
  {
    OutputSet outputs;
    WriteNew(outputs.Stage(dir.File("a.colors")), "c");
    png = outputs.Stage(dir.File("a.png"));
    WriteNew(png, "p");
    EXPECT_THROW(outputs.Commit(), IoError);
    EXPECT_EQ(outputs.moved(), 0u);
  }
  EXPECT_EQ(ReadFileBytes(dir.File("a.png")), "old png");
  EXPECT_FALSE(FileExists(png));
}

// Every entry of `folder` and what it holds: a file's bytes, a link's target, or "<folder>".
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string path = entry.path().string();
    if (entry.is_symlink()) {
      entries[entry.path().filename()] = "-> " + std::filesystem::read_symlink(path).string();
    } else if (entry.is_directory()) {
      entries[entry.path().filename()] = "<folder>";
    } else if (!entry.is_regular_file()) {
      entries[entry.path().filename()] = "<other>";
    } else {
      entries[entry.path().filename()] = ReadFileBytes(path);
    }
  }
  return entries;
}

// Sets or clears the immutable flag of `path`; false when the system does not let us.
bool SetImmutable(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// A grid's outputs in a folder of earlier ones, a companion to remove, and one name blocked in
// some way: the commit fails on that name and the folder is as it was, byte for byte, with no
// temporary file left. Each way runs with names exchanged and on the road of file systems that
// cannot exchange them.
TEST(OutputSet, ACommitThatCannotTakeEveryNameChangesNothing) {
  TempDir outside;
  WriteFileBytes(outside.File("source"), "mounted over");
  const std::string long_name = std::string(250, 'l') + ".thumb.png";
  struct Case {
    const char* name;
    std::string blocked;  // the output name that cannot be taken
    int error;
    // Blocks `path` (in `dir`); false when this system cannot, and the case is skipped.
    std::function<bool(const std::string& path)> block;
    std::function<void(const std::string& path)> unblock;
  };
  const auto no_unblock = [](const std::string&) {};
  const Case kCases[] = {
      {"a folder under the first name", "a.colors", EISDIR,
       [](const std::string& path) {
         ::unlink(path.c_str());
         return ::mkdir(path.c_str(), 0755) == 0;
       },
       no_unblock},
      {"a folder with files under the last name", "a.thumb.png", EISDIR,
       [](const std::string& path) {
         ::mkdir(path.c_str(), 0755);
         WriteFileBytes(path + "/inside", "kept");
         return true;
       },
       no_unblock},
      {"a name too long for the file system", long_name, ENAMETOOLONG,
       [](const std::string&) { return true; }, no_unblock},
      {"a mount point under the last name", "a.thumb.png", EBUSY,
       [&outside](const std::string& path) {
         WriteFileBytes(path, "old thumbnail");
         return ::mount(outside.File("source").c_str(), path.c_str(), nullptr, MS_BIND, nullptr) ==
                0;
       },
       [](const std::string& path) { ::umount2(path.c_str(), MNT_DETACH); }},
      {"an immutable file under the last name", "a.thumb.png", EPERM,
       [](const std::string& path) {
         WriteFileBytes(path, "old thumbnail");
         return SetImmutable(path, true);
       },
       [](const std::string& path) { SetImmutable(path, false); }},
  };
  for (const bool exchange : {true, false}) {
    UseNameExchangeForTesting(exchange);
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (exchange ? "" : ", without exchanging names"));
      TempDir dir;
      WriteFileBytes(dir.File("a.colors"), "old colours");
      WriteFileBytes(dir.File("a.png"), "old png");
      ::symlink(outside.File("source").c_str(), dir.File("a.pgw").c_str());
      WriteFileBytes(dir.File("a.old"), "old companion");
      const std::string blocked = dir.File(c.blocked);
      if (!c.block(blocked)) {
        c.unblock(blocked);
        std::cout << "skipped: " << c.name << " cannot be made here\n";
        continue;
      }
      const auto before = Snapshot(dir.path());
      {
        OutputSet outputs;
        for (const std::string name : {"a.colors", "a.png", "a.pgw"}) {
          WriteNew(outputs.Stage(dir.File(name)), "new " + name);
        }
        WriteNew(outputs.Stage(c.blocked == "a.colors" ? dir.File("a.thumb.png") : blocked),
                 "new last");
        outputs.StageRemoval(dir.File("a.old"));
        try {
          outputs.Commit();
          ADD_FAILURE() << "the commit did not fail";
        } catch (const IoError& error) {
          EXPECT_EQ(error.system_code(), c.error);
        }
        EXPECT_EQ(outputs.failed(), blocked);
        EXPECT_EQ(outputs.moved(), 0u);
      }
      EXPECT_EQ(Snapshot(dir.path()), before);
      EXPECT_EQ(ReadFileBytes(outside.File("source")), "mounted over");
      c.unblock(blocked);
    }
  }
  UseNameExchangeForTesting(true);
}

// A supplementary group of the user (for root, which may give any group, any other group).
std::optional<gid_t> OtherGroup() {
  gid_t groups[256];
  const int count = ::getgroups(256, groups);
  for (int i = 0; i < count; ++i) {
    if (groups[i] != ::getegid()) return groups[i];
  }
  if (::geteuid() != 0) return std::nullopt;
  ::setgrent();
  std::optional<gid_t> other;
  while (const group* g = ::getgrent()) {
    if (g->gr_gid != ::getegid()) {
      other = g->gr_gid;
      break;
    }
  }
  ::endgrent();
  return other;
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

// A file that replaces another keeps its permission bits and group, whatever the umask; a file
// under a new name, or one that replaces a link, has what the umask gives.
TEST(OutputSet, AReplacedFileKeepsItsModeAndGroupAndANewOneFollowsTheUmask) {
  const std::optional<gid_t> group = OtherGroup();
  if (!group) std::cout << "note: no other group to keep; groups are not checked\n";
  const mode_t old_umask = ::umask(022);
  for (const bool exchange : {true, false}) {
    UseNameExchangeForTesting(exchange);
    for (const mode_t mode : {0600, 0664, 0640, 0444, 0755}) {
      SCOPED_TRACE(std::to_string(mode) + (exchange ? "" : ", without exchanging names"));
      TempDir dir;
      WriteFileBytes(dir.File("a.png"), "old");
      ASSERT_EQ(::chmod(dir.File("a.png").c_str(), mode), 0);
      if (group) {
        ASSERT_EQ(::chown(dir.File("a.png").c_str(), static_cast<uid_t>(-1), *group), 0);
      }
      OutputSet outputs;
      WriteNew(outputs.Stage(dir.File("a.png")), "new");
      outputs.Commit();
      EXPECT_EQ(ReadFileBytes(dir.File("a.png")), "new\r\n");
      EXPECT_EQ(StatOf(dir.File("a.png")).st_mode & 07777, mode);
      if (group) {
        EXPECT_EQ(StatOf(dir.File("a.png")).st_gid, *group);
      }
    }
  }
  UseNameExchangeForTesting(true);
  for (const mode_t mask : {022, 027, 002, 077}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    ::umask(mask);
    TempDir dir;
    TempDir outside;
    WriteFileBytes(outside.File("target"), "target");
    ::chmod(outside.File("target").c_str(), 0600);
    ::symlink(outside.File("target").c_str(), dir.File("link.png").c_str());
    OutputSet outputs;
    WriteNew(outputs.Stage(dir.File("new.png")), "new");
    WriteNew(outputs.Stage(dir.File("link.png")), "new");
    outputs.Commit();
    for (const char* name : {"new.png", "link.png"}) {
      const struct stat st = StatOf(dir.File(name));
      EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
      EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << name;
      EXPECT_EQ(st.st_gid, ::getegid()) << name;
    }
    EXPECT_EQ(StatOf(outside.File("target")).st_mode & 07777, 0600u);
    EXPECT_EQ(ReadFileBytes(outside.File("target")), "target");
  }
  ::umask(old_umask);
}

TEST(OutputSet, ARemovalTakesPlainFilesAndLinksOnlyAndOnlyWithTheCommit) {
  TempDir dir;
  TempDir outside;
  WriteFileBytes(outside.File("victim"), "not ours");
  WriteFileBytes(dir.File("a.old"), "old");
  ::symlink(outside.File("victim").c_str(), dir.File("a.link").c_str());
  ::mkdir(dir.File("a.dir").c_str(), 0755);
  ::mkfifo(dir.File("a.fifo").c_str(), 0644);
  OutputSet outputs;
  WriteNew(outputs.Stage(dir.File("a.png")), "new");
  for (const char* name : {"a.old", "a.link", "a.dir", "a.fifo", "a.none"}) {
    outputs.StageRemoval(dir.File(name));
  }
  EXPECT_TRUE(FileExists(dir.File("a.old")));  // not before the commit
  outputs.Commit();
  const std::map<std::string, std::string> expected = {
      {"a.png", "new\r\n"}, {"a.dir", "<folder>"}, {"a.fifo", "<other>"}};
  EXPECT_EQ(Snapshot(dir.path()), expected);
  EXPECT_EQ(ReadFileBytes(outside.File("victim")), "not ours");
}

TEST(OutputSet, TemporaryNamesCarryTheProgramMachineAndProcessAndFitInAName) {
  TempDir dir;
  const std::string long_base(255, 'n');
  OutputSet outputs;
  const std::string pid = std::to_string(::getpid());
  const std::regex form("\\.a\\.png\\.tavrel_[A-Za-z0-9-]{1,32}_" + pid + "_[0-9a-f]{16}\\.tmp");
  const std::string temp = outputs.Stage(dir.File("a.png"));
  EXPECT_TRUE(std::regex_match(temp.substr(dir.path().size() + 1), form)) << temp;
  const std::string long_temp = outputs.Stage(dir.File(long_base));
  EXPECT_LE(long_temp.size() - dir.path().size() - 1, 255u);
  WriteNew(long_temp, "fits");
  EXPECT_TRUE(FileExists(long_temp));
}

// A temporary file that a process left when it ended without committing, with its name as the
// process gave it.
std::string AbandonedFile(const std::string& folder) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "";
  const pid_t child = ::fork();
  if (child == 0) {
    OutputSet* outputs = new OutputSet;  // never destroyed: the process just ends
    const std::string temp = outputs->Stage(folder + "/a.img.png");
    WriteFileBytes(temp, "abandoned");
    const std::string name = temp.substr(folder.size() + 1);
    (void)!::write(pipe_ends[1], name.data(), name.size());
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string name;
  char buffer[512];
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    name.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_ends[0]);
  ::waitpid(child, nullptr, 0);
  return name;
}

// Only this program's own abandoned files go: names of the same shape that another program,
// another machine, a running process or another user made, and anything but a plain file, stay.
TEST(OutputSet, OnlyOurOwnAbandonedTemporaryFilesAreRemoved) {
  TempDir dir;
  TempDir outside;
  WriteFileBytes(outside.File("victim"), "not ours");
  const std::string ours = AbandonedFile(dir.path());
  ASSERT_FALSE(ours.empty());
  ASSERT_TRUE(FileExists(dir.File(ours)));
  // ".a.img.png.tavrel_<host>_<pid>_<digits>.tmp"
  const std::smatch parts = [&] {
    std::smatch match;
    static const std::regex form(R"(\.a\.img\.png\.tavrel_(.+)_([0-9]+)_([0-9a-f]{16})\.tmp)");
    std::regex_match(ours, match, form);
    return match;
  }();
  ASSERT_EQ(parts.size(), 4u) << ours;
  const std::string host = parts[1];
  const std::string pid = parts[2];
  const std::string digits = parts[3];
  const auto named = [&](const std::string& before, const std::string& token) {
    return ".a.img.png" + before + "." + token + ".tmp";
  };
  const auto token = [&](const std::string& h, const std::string& p, const std::string& d) {
    return "tavrel_" + h + "_" + p + "_" + d;
  };
  const std::string other_digits = "0123456789abcdef";
  const struct {
    const char* what;
    std::string name;
    std::function<void(const std::string&)> make;
  } kKept[] = {
      {"another program's, without the tag", named("", host + "_" + pid + "_" + digits), {}},
      {"another program's, another tag",
       named("", "tavrelx_" + host + "_" + pid + "_" + digits),
       {}},
      {"another machine's", named("", token(host + "x", pid, digits)), {}},
      {"a running process's", named("", token(host, std::to_string(::getpid()), digits)), {}},
      {"the first process's", named("", token(host, "1", digits)), {}},
      {"a pid with a leading zero", named("", token(host, "0" + pid, digits)), {}},
      {"fifteen digits", named("", token(host, pid, digits.substr(1))), {}},
      {"upper-case digits", named("", token(host, pid, "0123456789ABCDEF")), {}},
      {"no output's name", "." + token(host, pid, other_digits) + ".tmp", {}},
      {"another ending", named("", token(host, pid, other_digits)) + "x", {}},
      {"a folder", named(".d", token(host, pid, other_digits)),
       [](const std::string& path) { ::mkdir(path.c_str(), 0755); }},
      {"a link", named(".l", token(host, pid, other_digits)),
       [&](const std::string& path) { ::symlink(outside.File("victim").c_str(), path.c_str()); }},
      {"another user's file", named(".u", token(host, pid, other_digits)),
       [](const std::string& path) {
         WriteFileBytes(path, "theirs");
         if (::geteuid() == 0) (void)!::chown(path.c_str(), 65534, 65534);
       }},
  };
  for (const auto& k : kKept) {
    if (k.make) {
      k.make(dir.File(k.name));
    } else {
      WriteFileBytes(dir.File(k.name), k.what);
    }
  }
  const auto before = Snapshot(dir.path());
  const bool other_user = ::geteuid() == 0;

  EXPECT_EQ(RemoveAbandonedStagedFiles(dir.path()), other_user ? 1 : 2);
  auto expected = before;
  expected.erase(ours);
  if (!other_user) expected.erase(kKept[std::size(kKept) - 1].name);  // the user's own, then
  EXPECT_EQ(Snapshot(dir.path()), expected);
  EXPECT_EQ(ReadFileBytes(outside.File("victim")), "not ours");
}

}  // namespace
}  // namespace tavrel
