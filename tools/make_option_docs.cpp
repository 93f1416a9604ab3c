// Writes the texts that tell tavrel-batch's options, made from the program's own option table,
// so that none drifts from it:
//   make_option_docs completion FILE        the bash completion
//   make_option_docs manual FILE VERSION    the manual page tavrel-batch(1)
//   make_option_docs reference FILE         docs/reference.md
//   make_option_docs ramp-lists PAGE...     each Markdown PAGE's lists of the named ramps, in place
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "batch/option_texts.h"

namespace {

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) std::fprintf(stderr, "make_option_docs: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

int Usage() {
  std::fprintf(stderr,
               "usage: make_option_docs completion FILE | manual FILE VERSION | reference FILE |"
               " ramp-lists PAGE...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string what = argv[1];
  if (what == "completion" && argc == 3)
    return WriteFile(argv[2], tavrel::BatchBashCompletion()) ? 0 : 1;
  if (what == "manual" && argc == 4) {
    return WriteFile(argv[2], tavrel::BatchManualPage(argv[3])) ? 0 : 1;
  }
  if (what == "reference" && argc == 3)
    return WriteFile(argv[2], tavrel::BatchReferencePage()) ? 0 : 1;
  if (what == "ramp-lists") {
    for (int i = 2; i < argc; ++i) {
      const std::optional<std::string> page = ReadFile(argv[i]);
      if (!page) {
        std::fprintf(stderr, "make_option_docs: cannot read %s\n", argv[i]);
        return 1;
      }
      // Only a page whose list changed is written, so that its time says when it last did.
      const std::string updated = tavrel::WithRampLists(*page);
      if (updated != *page && !WriteFile(argv[i], updated)) return 1;
    }
    return 0;
  }
  return Usage();
}
