#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// The output files of one conversion, each written under a temporary name in its final folder
// and put in place together by Commit: every final name then holds its new file, or, when the
// commit fails, every one still holds what it held before (its earlier file, or nothing). A
// final name never holds a partial file. The temporary files are created by the caller,
// exclusively (a name that exists, a link included, is never opened). Temporary files not
// committed are removed when the set goes. One thread at a time.
//
// Temporary names are ".<final name>.tavrel_<host>_<pid>_<16 hex digits>.tmp" (the final name
// cut to keep the whole within 255 bytes): this machine, the process and a token of its own.
class OutputSet {
 public:
  OutputSet() = default;
  ~OutputSet();
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  // A fresh temporary name beside `final_path`, for the caller to create.
  std::string Stage(const std::string& final_path);

  // Asks Commit to remove `final_path` once every staged file is in place, when it is a plain
  // file or a link (never followed); a folder or any other kind of file is left alone.
  void StageRemoval(const std::string& final_path);

  // Puts the set in place. First it checks that every final name can be taken: not a folder,
  // within the folder's name length limit, in a folder the process may write to, and not
  // another user's file in a sticky folder. A staged file that replaces a plain file then gets
  // that file's permission bits and, where the user may set it, its group; a file under a new
  // name keeps what the umask gave it. Then each staged file takes its name by exchanging the two
  // names (the earlier file waits under the temporary name), and each removal is moved aside
  // likewise; once all are done, the earlier files go. When any step fails, every name taken
  // gets its earlier file back and Commit throws IoError (failed() tells which name). A final
  // name that is a link is replaced, never followed. On a file system that cannot exchange
  // names, an earlier file is kept by a hard link under a temporary name instead; where even
  // that is refused, a file replaced before a later failure cannot be put back.
  void Commit();

  // How many files were staged, and how many of them are in place (all of them once Commit
  // succeeded, none before or after a failed one).
  std::size_t staged() const { return entries_.size(); }
  std::size_t moved() const { return moved_; }
  // The final name whose taking or removal failed the last Commit; empty when none failed.
  const std::string& failed() const { return failed_; }

 private:
  struct Entry {
    std::string temp;   // the staged file; empty for a removal
    std::string final;  // the name it takes, or the name to remove
    int slot = -1;      // where `temp` is known to RemoveStagedFilesNow
    // During Commit: whether the name was taken (or the removal done), where its earlier file
    // waits (empty when none is kept), and whether the name was free before.
    bool placed = false;
    std::string aside;
    int aside_slot = -1;
    bool created = false;
  };
  struct Found;

  Found Check(const Entry& entry, bool removal);
  void Place(Entry& entry, const Found& found);
  void Remove(Entry& entry, const Found& found);
  void PutBack(Entry& entry);
  [[noreturn]] void Fail(const Entry& entry, int error);

  std::vector<Entry> entries_;
  std::vector<Entry> removals_;
  std::size_t moved_ = 0;
  std::string failed_;
};

// What a name of the form of this program's temporary names tells: the final name it was
// staged for (as cut to fit), the machine and the process that made it.
struct StagedName {
  std::string final_name;
  std::string host;
  long pid = 0;
};
// The parts of `name` when it is, whole, a temporary name of this program (of any machine and
// process); empty for any other name.
std::optional<StagedName> ParseStagedName(std::string_view name);

// Removes the staged files in `folder` that a process of this machine left when it ended
// without committing them: only plain files of the current user whose whole name has the form
// of this program's temporary names, of this machine, for a process that no longer runs. Files
// of processes that still run, of other machines sharing the folder, of other users and of
// other programs are left alone; links are never followed. Returns how many were removed.
int RemoveAbandonedStagedFiles(const std::string& folder);

// Removes every staged file of the process that is not yet in place: for a program that is
// ending at once (a second interrupt). Async-signal-safe; the sets' owners are not told.
void RemoveStagedFilesNow();

// Whether Commit may exchange names (true by default); false takes the road of file systems
// that cannot.
void UseNameExchangeForTesting(bool use);

}  // namespace tavrel
