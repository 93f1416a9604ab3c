#pragma once

#include <string>
#include <string_view>

namespace tavrel {

// The texts that tell tavrel-batch's options, each made from the option table
// (BatchOptionDescriptions, kBatchExamples in batch_command.h) so that none drifts from what the
// program takes. Any thread.

// --help: the options by topic, one line each, the named ramps and a few examples;
// `processors` is the default number of jobs here.
std::string BatchHelpText(int processors);

// The manual page tavrel-batch(1), in roff for man(7); `version` goes in its footer.
std::string BatchManualPage(std::string_view version);

// docs/reference.md: every option in one Markdown table, then the examples.
std::string BatchReferencePage();

// The bash completion of tavrel-batch: its options, the words of those that take one of a list
// (ramps, modes), files for those that take a file, folders otherwise.
std::string BatchBashCompletion();

// The marks around a list of the named ramps in a Markdown page (the README, the guide).
inline constexpr std::string_view kRampListStart = "<!-- ramps -->";
inline constexpr std::string_view kRampListEnd = "<!-- /ramps -->";

// `page` with what stands between each pair of ramp-list marks replaced by the named ramps'
// list in Markdown ("`viridis`, ... or `twilight`; `NAME_r` runs one the other way").
std::string WithRampLists(std::string page);

}  // namespace tavrel
