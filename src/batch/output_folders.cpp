#include "batch/output_folders.h"

#include <cerrno>
#include <filesystem>
#include <set>

#include "batch/batch_convert.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "platform/path.h"

namespace tavrel {

namespace {

// The folder an input stands for: itself, or a file's folder (one that is not there counts as
// a folder).
std::string InputFolder(const std::string& input) {
  if (FolderIdentity(input) || EntryTypeOf(input) == EntryType::kNone) return input;
  const std::size_t slash = input.find_last_of(kPathSeparator);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : input.substr(0, slash);
}

// Why the walk to `folder` stopped at `problem`.
std::string ProblemText(const std::string& folder, const FolderPathProblem& problem) {
  const std::string part =
      problem.part == folder ? Quoted(folder) : Quoted(folder) + ": " + Quoted(problem.part);
  switch (problem.type) {
    case EntryType::kLink:
      return "the output folder " + part +
             " is a symbolic link, and outputs are never written through one";
    case EntryType::kFile:
      return "the output folder " + part + " is a file, not a folder";
    case EntryType::kOther:
      return "the output folder " + part + " is neither a folder nor a file";
    case EntryType::kFolder:
      return "cannot enter the output folder " + part + ": " + ReasonText(problem.error);
    case EntryType::kNone:
      break;
  }
  return "cannot make the output folder " + part + ": " + ReasonText(problem.error);
}

// What tells an input's folder from the others: its identity, or for one that is not there
// (it fails) its path, so that it takes its name all the same and the others keep theirs from
// one run to the next.
std::string FolderKey(const std::string& folder) {
  if (std::optional<std::string> identity = FolderIdentity(folder)) return *identity;
  return "missing:" + std::filesystem::path(folder).lexically_normal().string();
}

}  // namespace

OutputFolders::OutputFolders(std::string dir, const std::vector<std::string>& inputs)
    : dir_(std::move(dir)) {
  std::vector<std::pair<std::string, std::string>> folders;  // key, folder; each once
  for (const std::string& input : inputs) {
    const std::string folder = InputFolder(input);
    const std::string key = FolderKey(folder);
    bool seen = false;
    for (const auto& [known, name] : folders) seen = seen || known == key;
    if (!seen) folders.emplace_back(key, folder);
  }
  if (folders.size() <= 1) {
    for (const auto& [identity, folder] : folders) roots_[identity] = dir_;
    return;
  }
  std::set<std::string> taken;
  for (const auto& [identity, folder] : folders) {
    std::string own = FolderOwnName(folder);
    if (own.empty()) own = "root";  // the root folder has no name of its own
    std::string name = own;
    for (int n = 2; !taken.insert(name).second; ++n) name = own + "-" + std::to_string(n);
    roots_[identity] = JoinPath(dir_, name);
  }
}

std::string OutputFolders::For(const std::string& folder, const std::string& input,
                               const std::string& below) const {
  if (!separate()) return folder;
  const auto root = roots_.find(FolderKey(InputFolder(input)));
  const std::string& base = root == roots_.end() ? dir_ : root->second;
  return below.empty() ? base : JoinPath(base, below);
}

std::optional<std::string> OutputDirProblem(const std::string& dir,
                                            const std::vector<std::string>& inputs) {
  if (const std::optional<FolderPathProblem> problem = WalkFolderPath(dir, /*make=*/false)) {
    return ProblemText(dir, *problem);
  }
  const std::optional<std::string> identity = FolderIdentity(dir);
  if (!identity) return std::nullopt;  // made when the first output needs it
  for (const std::string& input : inputs) {
    if (FolderIdentity(input) == identity) {
      return "the output folder " + Quoted(dir) + " is the folder " + Quoted(input) +
             " given to convert; the outputs go to a folder of their own";
    }
  }
  return std::nullopt;
}

std::optional<std::string> MakeOutputFolder(const std::string& folder) {
  if (const std::optional<FolderPathProblem> problem = WalkFolderPath(folder, /*make=*/true)) {
    return ProblemText(folder, *problem);
  }
  return std::nullopt;
}

}  // namespace tavrel
