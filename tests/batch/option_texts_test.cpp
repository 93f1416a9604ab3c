#include "batch/option_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch_command.h"
#include "render/named_ramps.h"

namespace tavrel {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string SourceFile(const std::string& path) {
  std::ifstream in(std::string(TAVREL_SOURCE_DIR) + "/" + path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A command line split as a shell splits it, for the plain words and 'quoted' words examples use.
std::vector<std::string> ShellWords(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (const char c : command) {
    if (c == '\'') {
      quoted = !quoted;
      in_word = true;
    } else if (c == ' ' && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

// The topics in the order the help is asked to list them, written out here, not taken from the
// table.
const std::vector<std::string> kTopics = {
    "Input and range:", "Colours:", "Legend:",           "Shaded relief:", "Outputs and encoding:",
    "Films:",           "Gallery:", "Archive and jobs:", "Messages:"};

TEST(BatchHelp, ListsEveryOptionOnceOnALineUnderItsTopic) {
  const std::string help = BatchHelpText(8);
  // Each option line is "  [-x, ]--name[ VALUE]  help", read back from the text itself.
  const std::regex option_line(R"(^  (?:-(.), )?--([a-z0-9-]+)(?: (\S+))?  +(\S.*)$)");
  std::map<std::string, int> seen;
  std::map<std::string, std::string> topic_of;
  std::vector<std::string> topics;
  std::string topic;
  for (const std::string& line : Lines(help)) {
    SCOPED_TRACE(line);
    EXPECT_LE(line.size(), 80u);
    if (!line.empty() && line[0] != ' ' && line.back() == ':') {
      topic = line;
      continue;
    }
    std::smatch match;
    if (!std::regex_match(line, match, option_line)) continue;
    if (topics.empty() || topics.back() != topic) topics.push_back(topic);
    ++seen[match[2]];
    topic_of[match[2]] = topic;
  }
  EXPECT_EQ(topics, kTopics);
  const std::vector<OptionDescription> options = BatchOptionDescriptions();
  EXPECT_EQ(seen.size(), options.size());
  for (const OptionDescription& option : options) {
    SCOPED_TRACE(option.long_name);
    EXPECT_EQ(seen[option.long_name], 1);
    // Under the heading of its own group.
    const auto group = std::find_if(std::begin(kOptionGroups), std::end(kOptionGroups),
                                    [&](const auto& g) { return g.group == option.group; });
    ASSERT_NE(group, std::end(kOptionGroups));
    EXPECT_EQ(topic_of[option.long_name], std::string(group->title) + ":");
  }
  EXPECT_NE(help.find("here 8)"), std::string::npos) << "the default jobs on this machine";
}

TEST(BatchHelp, ExamplesAreCommandsTheProgramTakesEachOnItsOwnLine) {
  const std::vector<std::string> lines = Lines(BatchHelpText(1));
  ASSERT_EQ(std::size(kBatchExamples), 5u);
  for (const BatchExample& example : kBatchExamples) {
    SCOPED_TRACE(example.command);
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("  ") + example.command),
              lines.end());
    std::vector<std::string> words = ShellWords(example.command);
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words[0], "tavrel-batch");
    words.erase(words.begin());
    EXPECT_NO_THROW(ParseBatchOptions(words));
  }
}

TEST(BatchHelp, TextsOfTheTableReadAsTheirPlacesNeed) {
  for (const OptionDescription& option : BatchOptionDescriptions()) {
    SCOPED_TRACE(option.long_name);
    EXPECT_FALSE(option.help.empty());
    EXPECT_EQ(option.help.find('\n'), std::string::npos);
    EXPECT_NE(option.help.back(), '.');
    EXPECT_EQ(option.details.find('\n'), std::string::npos);
    if (!option.details.empty()) {
      EXPECT_FALSE(std::islower(static_cast<unsigned char>(option.details[0])));
      EXPECT_EQ(option.details.back(), '.');
    }
    // Each word an option takes is named in its texts (the reversed ramps by NAME_r).
    for (const std::string& choice : option.choices) {
      if (choice.ends_with("_r")) continue;
      EXPECT_NE((option.help + " " + option.details).find(choice), std::string::npos) << choice;
    }
  }
}

TEST(BatchReference, PageInDocsIsTheOptionTable) {
  const std::string page = SourceFile("docs/reference.md");
  EXPECT_EQ(page, BatchReferencePage())
      << "docs/reference.md differs from the option table in src/batch/batch_command.cpp; write "
         "it anew with: cmake --build build --target option_pages";
  // Every option has its row, read from the page itself.
  for (const OptionDescription& option : BatchOptionDescriptions()) {
    SCOPED_TRACE(option.long_name);
    EXPECT_NE(page.find("`--" + option.long_name), std::string::npos);
  }
}

TEST(BatchReference, RampListsOfTheReadmeAndGuideAreTheRampTable) {
  // The maps' names (without their reversed copies) as the ramp table knows them.
  std::set<std::string> maps;
  for (const std::string& name : NamedRampNames()) {
    if (!name.ends_with("_r")) maps.insert(name);
  }
  maps.insert("NAME_r");
  std::vector<std::string> pages = {"README.md"};
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(TAVREL_SOURCE_DIR) + "/docs")) {
    if (entry.path().extension() == ".md")
      pages.push_back("docs/" + entry.path().filename().string());
  }
  int lists = 0;
  for (const std::string& path : pages) {
    const std::string page = SourceFile(path);
    for (std::size_t at = page.find(kRampListStart); at != std::string::npos;
         at = page.find(kRampListStart, at + 1)) {
      SCOPED_TRACE(path);
      const std::size_t from = at + kRampListStart.size();
      const std::size_t to = page.find(kRampListEnd, from);
      ASSERT_NE(to, std::string::npos) << "a ramp list without its end mark";
      const std::string list = page.substr(from, to - from);
      std::set<std::string> named;
      const std::regex code("`([^`]+)`");
      for (auto it = std::sregex_iterator(list.begin(), list.end(), code);
           it != std::sregex_iterator(); ++it) {
        named.insert((*it)[1]);
      }
      EXPECT_EQ(named, maps) << path
                             << "'s list of ramps differs from src/render/named_ramps.cpp; write "
                                "it anew with: cmake --build build --target option_pages";
      if (path == "README.md") ++lists;
    }
  }
  EXPECT_GE(lists, 1) << "the README lists the ramps between " << kRampListStart << " and "
                      << kRampListEnd;
}

}  // namespace
}  // namespace tavrel
