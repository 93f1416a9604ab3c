/*
 * Builds the texts that tell a user the options: the help, the manual page, the Markdown reference
 * and a bash completion script, plus the ramp lists put into other Markdown pages. The first four
 * fetch the option table through BatchOptionDescriptions when called and keep no state between
 * calls. The help, manual and reference go through it topic by topic in the order of
 * kOptionGroups, whereas the completion sorts options by the kind of value they take. Small
 * helpers wrap, spell and list words, and each output format has its own escaping, applied to
 * plain text just before it joins the page's markup.
 */
#include "batch/option_texts.h"

#include <algorithm>
#include <vector>

#include "batch/batch_command.h"
#include "render/named_ramps.h"

namespace tavrel {

namespace {

// Bounds the wrapped paragraphs of the help, indent included. The option lines are not wrapped, so
// a long `help` text can run past it.
constexpr std::size_t kHelpWidth = 80;

// What the program does, a paragraph of --help and the manual page's description.
constexpr const char* kDescription =
    "Converts every grid of each FOLDER that has a .doc header into a colour-coded PNG image "
    "(NAME.img.png) and a colour table (NAME.img.colors), exactly as the Tavrel window's Step 1 "
    "and Step 2 do, several grids at once. Each folder has its own common range. GDAL's RST pairs "
    "(NAME.rst and its NAME.rdc header) are converted in the same way. Files named, and those "
    "--include matches, are rasters read through GDAL (GeoTIFF, NetCDF, HDF5, VRT, ...): dem.tif "
    "gives dem.tif.png, its world file and dem.tif.png.aux.xml (its CRS). Inputs are only read; "
    "each file is written under a temporary name and put in place when whole.";

constexpr const char* kProgress =
    "Progress goes to standard error: a bar on a terminal, otherwise a line per grid, then a "
    "summary. A grid or folder that fails is reported and the others go on.";

// Starts straight with the first code because the manual and the reference put it under a heading
// of their own; only the help adds "Exit status: " before it.
constexpr const char* kExitStatus =
    "0 every grid converted; 1 some grid or folder failed; 2 bad usage, or no folder or the colour "
    "file could be read; 130 interrupted by Ctrl-C, 129 by a hang-up, 143 by a termination "
    "request (the grids in hand are finished first; a second signal quits at once).";

// `text` broken at blanks into lines of at most `width` characters, each after `indent`.
std::string Wrapped(std::string_view text, std::size_t width, std::string_view indent) {
  // Fills each line greedily and ends every one, the last included, with a line break, so callers
  // add "\n" only for a blank line. Empty text gives an empty string.
  std::string lines;
  std::string line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    // The 1 is the blank before the word. With width 80 and an indent of 2, a line of 70
    // characters still takes a word of 7 (2 + 70 + 1 + 7 = 80), while one of 8 starts the next
    // line. A word longer than the width is never cut: it gets a line to itself.
    if (!line.empty() && indent.size() + line.size() + 1 + word.size() > width) {
      lines += std::string(indent) + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + std::string(word);
    start = end + 1;
  }
  if (!line.empty()) lines += std::string(indent) + line + "\n";
  return lines;
}

// "-j, --jobs N": an option's names and value as the help and the manual show them.
std::string Spelling(const OptionDescription& option) {
  std::string text;
  // A `short_name` of 0 means the option has none. The braces matter: they make a string of two
  // characters, where parentheses would read '-' as a repeat count.
  if (option.short_name != 0) text += std::string{'-', option.short_name} + ", ";
  text += "--" + option.long_name;
  if (!option.value_name.empty()) text += " " + option.value_name;
  return text;
}

// The options of `group`, in the table's order.
std::vector<OptionDescription> OptionsOf(const std::vector<OptionDescription>& options,
                                         OptionGroup group) {
  std::vector<OptionDescription> of;
  std::copy_if(options.begin(), options.end(), std::back_inserter(of),
               [group](const OptionDescription& option) { return option.group == group; });
  return of;
}

// An option's help as a sentence, and what its details add.
std::string Sentences(const OptionDescription& option) {
  // The table's `help` carries no final stop, as the help prints it bare; the stop is added here,
  // so one in the table would show twice.
  std::string text = option.help + ".";
  if (!option.details.empty()) text += " " + option.details;
  return text;
}

// The named maps, each without its reversed copy (NAME_r), in the table's order.
std::vector<std::string> NamedMaps() {
  const std::vector<std::string> names = NamedRampNames();
  std::vector<std::string> maps;
  for (const std::string& name : names) {
    // A name counts as reversed only if the name without its last two characters is in the table
    // too, so a map whose own name happens to end in "_r" stays in the list.
    const bool reversed =
        name.ends_with("_r") &&
        std::find(names.begin(), names.end(), name.substr(0, name.size() - 2)) != names.end();
    if (!reversed) maps.push_back(name);
  }
  return maps;
}

// `text` for roff: backslashes and hyphens escaped, a leading dot or quote kept as text.
std::string Roff(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '\\') {
      escaped += "\\e";
    } else if (c == '-') {
      escaped += "\\-";
    } else {
      escaped += c;
    }
  }
  // Runs after the loop, so that the backslash of "\\&" is not escaped itself. roff takes a line
  // that starts with a dot or a quote as a request and would not print it. Only the very start of
  // `text` is guarded, not lines after a break inside it.
  if (!escaped.empty() && (escaped[0] == '.' || escaped[0] == '\'')) escaped.insert(0, "\\&");
  return escaped;
}

// `text` for a Markdown table's cell.
std::string Cell(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    // A bare bar would end the cell, even between backticks, and shift the rest of the row.
    if (c == '|') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// `words` as a Markdown list in prose: "`a`, `b` or `c`".
std::string CodeList(const std::vector<std::string>& words) {
  std::string list;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The last word is tested first: three words give "`a`, `b` or `c`", two give "`a` or `b`",
    // and one or none get no separator.
    if (i > 0) list += i + 1 == words.size() ? " or " : ", ";
    list += "`" + words[i] + "`";
  }
  return list;
}

std::string Join(const std::vector<std::string>& words, char between) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : std::string{between}) + word;
  return text;
}

}  // namespace

std::string BatchHelpText(int processors) {
  const std::vector<OptionDescription> options = BatchOptionDescriptions(processors);
  // The help column lies two blanks after the longest option, for the whole table.
  std::size_t column = 0;
  for (const OptionDescription& option : options) {
    // Two blanks of indent, the spelling, two blanks of gap: "-j, --jobs N" has 12 characters and
    // asks for column 16. The maximum runs over all topics, so their help texts line up with one
    // another.
    column = std::max(column, 2 + Spelling(option).size() + 2);
  }
  std::string text = "Usage: tavrel-batch [options] FOLDER|FILE...\n\n" +
                     Wrapped(kDescription, kHelpWidth, "") + "\n";
  for (const auto& [group, title] : kOptionGroups) {
    const std::vector<OptionDescription> of = OptionsOf(options, group);
    if (of.empty()) continue;
    text += std::string(title) + ":\n";
    for (const OptionDescription& option : of) {
      std::string line = "  " + Spelling(option);
      // Cannot go below zero, which would wrap to a huge unsigned count, because `column` was
      // taken from these same options. Keep the indent here and the sum above in step.
      line.append(column - line.size(), ' ');
      text += line + option.help + "\n";
    }
    text += "\n";
  }
  text += "Named ramps (--ramp NAME):\n" + Wrapped(NamedRampList(), kHelpWidth, "  ") + "\n";
  text += "Examples:\n";
  for (const BatchExample& example : kBatchExamples) {
    text += std::string("  # ") + example.task + "\n  " + example.command + "\n";
  }
  text += "\n" + Wrapped(kProgress, kHelpWidth, "") + "\n" +
          Wrapped(std::string("Exit status: ") + kExitStatus, kHelpWidth, "") + "\n" +
          Wrapped(
              "Every option at length: man tavrel-batch, or docs/reference.md; the user guide "
              "is in docs/ beside the README.",
              kHelpWidth, "");
  return text;
}

std::string BatchManualPage(std::string_view version) {
  // Fixed parts of the page are written as finished roff, with hyphens already escaped; only plain
  // text passes through Roff, which would otherwise double the backslashes of the markup.
  std::string page = ".TH TAVREL-BATCH 1 \"\" \"Tavrel " + Roff(version) +
                     "\" \"User Commands\"\n"
                     ".SH NAME\n"
                     "tavrel\\-batch \\- turn folders of raster grids into colour-coded PNG "
                     "images\n"
                     ".SH SYNOPSIS\n"
                     ".B tavrel\\-batch\n"
                     "[\\fIoptions\\fR] \\fIFOLDER\\fR|\\fIFILE\\fR...\n"
                     ".SH DESCRIPTION\n" +
                     Roff(kDescription) + "\n.PP\n" + Roff(kProgress) + "\n.SH OPTIONS\n";
  const std::vector<OptionDescription> options = BatchOptionDescriptions();
  for (const auto& [group, title] : kOptionGroups) {
    const std::vector<OptionDescription> of = OptionsOf(options, group);
    if (of.empty()) continue;
    page += ".SS \"" + std::string(title) + "\"\n";
    for (const OptionDescription& option : of) {
      // The tag on a line of its own, the description below it.
      page += ".TP\n";
      // The font changes stay outside Roff for the same reason. No line break may come before the
      // value name, since .TP takes just the next line as its tag.
      if (option.short_name != 0) page += "\\fB\\-" + std::string{option.short_name} + "\\fR, ";
      page += "\\fB" + Roff("--" + option.long_name) + "\\fR";
      if (!option.value_name.empty()) page += " \\fI" + Roff(option.value_name) + "\\fR";
      page += "\n" + Roff(Sentences(option)) + "\n";
    }
  }
  page += ".SH \"EXIT STATUS\"\n" + Roff(kExitStatus) + "\n.SH EXAMPLES\n";
  // Each example its own paragraph: the task, then the command on a line of its own, unfilled.
  for (const BatchExample& example : kBatchExamples) {
    page += ".PP\n" + Roff(std::string(example.task) + ":") + "\n.RS\n.nf\n" +
            Roff(example.command) + "\n.fi\n.RE\n";
  }
  page +=
      ".SH \"SEE ALSO\"\n"
      "\\fBgdaldem\\fR(1), \\fBgdal_translate\\fR(1); the user guide in docs/ and the "
      "reference docs/reference.md beside Tavrel's README.\n";
  return page;
}

std::string BatchReferencePage() {
  std::string page =
      "# tavrel-batch: every option\n"
      "\n"
      "<!-- Made from the option table in src/batch/batch_command.cpp: after changing an option, "
      "write it anew with `cmake --build build --target option_pages`. -->\n"
      "\n"
      "    tavrel-batch [options] FOLDER...\n"
      "\n" +
      Wrapped(kDescription, 100, "") +
      "\n"
      "`tavrel-batch --help` lists the same options by topic, one line each; `man tavrel-batch` "
      "tells them as this page does.\n"
      "\n"
      "| Topic | Option | Values | What it does |\n"
      "|---|---|---|---|\n";
  const std::vector<OptionDescription> options = BatchOptionDescriptions();
  for (const auto& [group, title] : kOptionGroups) {
    // A topic without options simply adds no rows, so it needs no check here, unlike the help and
    // the manual, which would print an empty heading.
    for (const OptionDescription& option : OptionsOf(options, group)) {
      std::string spelling = "`--" + option.long_name;
      if (!option.value_name.empty()) spelling += " " + option.value_name;
      spelling += "`";
      if (option.short_name != 0)
        spelling = "`-" + std::string{option.short_name} + "`, " + spelling;
      // The ramps are too many for the column; their list is in the text.
      const std::string values =
          option.choices.size() <= 12 ? CodeList(option.choices) : std::string("see the text");
      // Each row must stay on one line, as a line break in an option's help or details would end
      // the table row.
      page += "| " + std::string(title) + " | " + Cell(spelling) + " | " + Cell(values) + " | " +
              Cell(Sentences(option)) + " |\n";
    }
  }
  page += "\n## Exit status\n\n" + Wrapped(kExitStatus, 100, "") + "\n## Examples\n";
  for (const BatchExample& example : kBatchExamples) {
    // The blank line and the four blanks make the command a Markdown code block, so it needs no
    // escaping.
    page += std::string("\n") + example.task + ":\n\n    " + example.command + "\n";
  }
  return page;
}

std::string BatchBashCompletion() {
  std::vector<std::string> all;
  std::vector<std::string> files;
  std::vector<std::string> texts;
  std::string choices;
  for (const OptionDescription& option : BatchOptionDescriptions()) {
    std::vector<std::string> spellings = {"--" + option.long_name};
    if (option.short_name != 0) spellings.push_back(std::string{'-', option.short_name});
    all.insert(all.end(), spellings.begin(), spellings.end());
    switch (option.value) {
      // Nothing is recorded but the spellings in `all`: the word after such an option is completed
      // like any other.
      case OptionValue::kNone:
        break;
      case OptionValue::kText:
        texts.insert(texts.end(), spellings.begin(), spellings.end());
        break;
      case OptionValue::kFile:
        files.insert(files.end(), spellings.begin(), spellings.end());
        break;
      case OptionValue::kChoice:
        // Each option with choices gets a case branch of its own, with its spellings as the
        // pattern, such as "--name|-n)". The choices stand in single quotes and are split at
        // blanks, so a choice must contain neither.
        choices += "    " + Join(spellings, '|') +
                   ")\n      mapfile -t COMPREPLY < <(compgen -W '" + Join(option.choices, ' ') +
                   "' -- \"$cur\")\n      return\n      ;;\n";
        break;
    }
  }
  // The script looks at the previous word first, so an option's value is completed as that value
  // even when it starts with a hyphen. Free text returns with COMPREPLY empty and offers nothing.
  // `files` and `texts` must each hold at least one spelling, because bash rejects a case branch
  // without a pattern.
  return "# bash completion for tavrel-batch: its options, ramp names and modes, then folders.\n"
         "# Made from the program's own option table when it is built.\n"
         "_tavrel_batch() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]}\n"
         "  local prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
         "  COMPREPLY=()\n"
         "  case $prev in\n" +
         choices + "    " + Join(files, '|') +
         ")\n"
         "      compopt -o filenames 2>/dev/null\n"
         "      mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
         "      return\n"
         "      ;;\n"
         "    " +
         Join(texts, '|') +
         ")\n"
         "      return\n"
         "      ;;\n"
         "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    mapfile -t COMPREPLY < <(compgen -W '" +
         Join(all, ' ') +
         "' -- \"$cur\")\n"
         "    return\n"
         "  fi\n"
         "  compopt -o filenames 2>/dev/null\n"
         "  mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")\n"
         "}\n"
         "complete -F _tavrel_batch tavrel-batch\n";
}

std::string WithRampLists(std::string page) {
  const std::string list = CodeList(NamedMaps()) + "; `NAME_r` runs one the other way";
  for (std::size_t at = page.find(kRampListStart); at != std::string::npos;) {
    const std::size_t from = at + kRampListStart.size();
    const std::size_t to = page.find(kRampListEnd, from);
    // A start mark without an end mark stops the work and leaves the page from there on as it was.
    if (to == std::string::npos) break;
    page.replace(from, to - from, list);
    // After the replacement the end mark stands at from + list.size(), so the search goes on
    // behind it and never reads the inserted list. Both marks stay in the page, so a second run
    // over it gives the same text.
    at = page.find(kRampListStart, from + list.size() + kRampListEnd.size());
  }
  return page;
}

}  // namespace tavrel
