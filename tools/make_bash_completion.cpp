// Writes the bash completion of tavrel-batch from the options the program itself takes, so the
// installed completion never drifts from them.
// usage: make_bash_completion FILE
#include <cstdio>
#include <fstream>
#include <string>

#include "batch/batch_command.h"

namespace {

// The separator depends on whether text is still empty, so {"--out", "-o"} gives "--out -o" and an
// empty list gives "". Words must hold no spaces, because callers turn the spaces into '|' or let
// compgen split on them.
std::string Join(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// One pass over the option table sorts the spellings by the kind of value they take, then the
// shell function is assembled around those lists.
std::string Script() {
  std::vector<std::string> all;
  std::vector<std::string> files;
  std::vector<std::string> texts;
  std::string choices;
  for (const tavrel::OptionName& option : tavrel::BatchOptionNames()) {
    std::vector<std::string> spellings = {"--" + option.long_name};
    // A short name of 0 marks an option with a long form only.
    if (option.short_name != 0) spellings.push_back(std::string{'-', option.short_name});
    all.insert(all.end(), spellings.begin(), spellings.end());
    const std::string pattern = Join(spellings);
    switch (option.value) {
      // An option without a value joins only the general list, so the word after it completes as
      // if no option came before.
      case tavrel::OptionValue::kNone:
        break;
      case tavrel::OptionValue::kText:
        texts.insert(texts.end(), spellings.begin(), spellings.end());
        break;
      case tavrel::OptionValue::kFile:
        files.insert(files.end(), spellings.begin(), spellings.end());
        break;
      case tavrel::OptionValue::kChoice: {
        // "--mode -m" becomes the case pattern "--mode|-m". Each choice option gets its own branch
        // because its word list differs.
        std::string cases = pattern;
        for (char& c : cases) {
          if (c == ' ') c = '|';
        }
        // The choices land inside single quotes in the script, so none may contain a quote or a
        // space.
        choices += "    " + cases + ")\n      mapfile -t COMPREPLY < <(compgen -W '" +
                   Join(option.choices) + "' -- \"$cur\")\n      return\n      ;;\n";
        break;
      }
    }
  }
  // Both lists passed here need at least one word, since bash rejects a case branch without a
  // pattern.
  const auto alternatives = [](const std::vector<std::string>& words) {
    std::string text = Join(words);
    for (char& c : text) {
      if (c == ' ') c = '|';
    }
    return text;
  };
  // The previous word is tested first, so an option's value is completed by its kind even when it
  // starts with '-'. Text options return with COMPREPLY empty and offer nothing.
  return "# bash completion for tavrel-batch: its options, ramp names and modes, then folders.\n"
         "# Made from the program's own option table when it is built.\n"
         "_tavrel_batch() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]}\n"
         "  local prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
         "  COMPREPLY=()\n"
         "  case $prev in\n" +
         choices + "    " + alternatives(files) +
         ")\n"
         "      compopt -o filenames 2>/dev/null\n"
         "      mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
         "      return\n"
         "      ;;\n"
         "    " +
         alternatives(texts) +
         ")\n"
         "      return\n"
         "      ;;\n"
         "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    mapfile -t COMPREPLY < <(compgen -W '" +
         Join(all) +
         "' -- \"$cur\")\n"
         "    return\n"
         "  fi\n"
         "  compopt -o filenames 2>/dev/null\n"
         "  mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")\n"
         "}\n"
         "complete -F _tavrel_batch tavrel-batch\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_bash_completion FILE\n");
    return 2;
  }
  // Binary mode keeps the bare newlines, as bash would read a carriage return as part of a
  // command.
  std::ofstream out(argv[1], std::ios::binary);
  out << Script();
  // Closing flushes the buffer, so the test below sees late write errors as well as a failed open.
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_bash_completion: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
