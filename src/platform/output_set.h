#pragma once

#include <string>
#include <vector>

namespace tavrel {

// The output files of one conversion, each written under a temporary name in its final folder
// and moved onto its final name only when every one of them is whole, so that a final name
// always holds a complete file: the earlier one, or the new one. The temporary files are
// created by the caller, exclusively (a name that exists, a link included, is never opened).
// Temporary files not committed are removed when the set goes. One thread at a time.
class OutputSet {
 public:
  OutputSet() = default;
  ~OutputSet();
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  // A fresh temporary name beside `final_path` (a hidden name ending in ".tmp", unique to this
  // process and call), for the caller to create.
  std::string Stage(const std::string& final_path);

  // Renames each staged file over its final name, in the order staged; a final name that is a
  // link is replaced, never followed. Throws IoError when a rename fails (moved() tells which);
  // the files not yet moved are removed when the set goes.
  void Commit();

  // Removes `final_path` at Commit, once every staged file is in place, when it is a plain file
  // or a symbolic link (never a folder; a link is not followed): a file the new set replaces by
  // having none. A failed commit removes nothing.
  void StageRemoval(const std::string& final_path);

  // How many files were staged, and how many of them are in place (the first that many).
  std::size_t staged() const { return entries_.size(); }
  std::size_t moved() const { return moved_; }

 private:
  struct Entry {
    std::string temp;
    std::string final;
    bool moved = false;
    int slot = -1;  // where the name is known to RemoveStagedFilesNow
  };
  std::vector<Entry> entries_;
  std::vector<std::string> removals_;
  std::size_t moved_ = 0;
};

// Removes the staged files in `folder` that a process of this machine left when it was killed
// (their names say which process staged them, and it no longer runs); files of processes that
// still run, or of other machines sharing the folder, are left alone. Returns how many were
// removed.
int RemoveAbandonedStagedFiles(const std::string& folder);

// Removes every staged file of the process that is not yet in place: for a program that is
// ending at once (a second interrupt). Async-signal-safe; the sets' owners are not told.
void RemoveStagedFilesNow();

}  // namespace tavrel
