#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// Where a run's outputs go. Without an output folder (-o DIR), beside each input, as always.
// With one, under DIR, each input's path below the command-line input it was found under
// mirrored there: FOLDER/2024/a.img gives DIR/2024/a.img.png. One input (a folder, or files of
// one folder) takes DIR itself; with inputs of several folders each takes DIR/<its name>, and
// folders of the same name take NAME-2, NAME-3, ... in the order they are given. Nothing of it
// reads or makes a folder but the constructor, which asks each input's folder what it is.
class OutputFolders {
 public:
  OutputFolders() = default;  // beside the inputs

  // `dir` is the output folder as given; `inputs` the command-line inputs, in their order: a
  // folder, or a file, which counts as its folder. An input that is not there counts as a
  // folder of its name (it takes that name all the same).
  OutputFolders(std::string dir, const std::vector<std::string>& inputs);

  // Whether outputs go to an output folder.
  bool separate() const { return !dir_.empty(); }
  const std::string& dir() const { return dir_; }

  // The folder that takes the outputs of the inputs in `folder`, which lies `below` (a path of
  // folder names, "" for the input itself) the command-line input `input`: `folder` itself
  // without an output folder. Every input passes through here, the outputs named after it.
  std::string For(const std::string& folder, const std::string& input,
                  const std::string& below) const;

 private:
  std::string dir_;
  std::map<std::string, std::string> roots_;  // by what tells an input's folder apart
};

// Why `dir` cannot take a run's outputs, or empty: a part of its path that is a link (outputs
// are never written through one), a file or another kind of file, a part the system refuses to
// reach, or a folder that is one of `inputs` (the command-line inputs, folders or files) itself.
// Reads only.
std::optional<std::string> OutputDirProblem(const std::string& dir,
                                            const std::vector<std::string>& inputs);

// Makes the output folder `folder` and those above it that are missing, never through a link.
// Why not, or empty.
std::optional<std::string> MakeOutputFolder(const std::string& folder);

}  // namespace tavrel
