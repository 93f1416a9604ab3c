#include "batch/progress_report.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tavrel {
namespace {

TEST(ProgressReport, DurationsAndSummaries) {
  EXPECT_EQ(FormatDuration(0), "0:00");
  EXPECT_EQ(FormatDuration(59.9), "0:59");
  EXPECT_EQ(FormatDuration(61), "1:01");
  EXPECT_EQ(FormatDuration(3600 + 62), "1:01:02");
  EXPECT_EQ(FormatDuration(-5), "0:00");
  EXPECT_EQ(FormatSummary({38, 2, 0}, 12.34, false), "38 converted, 2 failed, 12.3 s");
  EXPECT_EQ(FormatSummary({5, 0, 35}, 2, true),
            "Interrupted: 5 converted, 0 failed, 35 not started, 2.0 s");
  EXPECT_EQ(FormatSummary({5, 0, 34, 0, 1}, 2, true),
            "Interrupted: 5 converted, 0 failed, 1 stopped, 34 not started, 2.0 s");
  // Of the converted, those with a warning.
  EXPECT_EQ(FormatSummary({38, 2, 0, 0, 0, 1}, 12.34, false),
            "38 converted (1 with a warning), 2 failed, 12.3 s");
  EXPECT_EQ(FormatSummary({38, 0, 0, 4, 0, 2}, 1, false),
            "38 converted (2 with warnings), 4 skipped, 0 failed, 1.0 s");
}

TEST(ProgressReport, BarShowsCountRateAndTimeLeftWithinTheTerminal) {
  EXPECT_EQ(FormatProgressBar(0, 40, 0, 80),
            "0/40 [----------------------------------------]  -- grids/s  --:-- left");
  EXPECT_EQ(FormatProgressBar(10, 40, 5, 80),
            "10/40 [##########------------------------------]  2.0 grids/s  0:15 left");
  EXPECT_EQ(FormatProgressBar(40, 40, 20, 80).find("[" + std::string(40, '#') + "]"), 6u);
  for (const int columns : {0, 5, 30, 50, 200}) {
    SCOPED_TRACE(columns);
    EXPECT_LE(FormatProgressBar(7, 1000, 3, columns).size(),
              static_cast<std::size_t>(std::max(columns - 1, 0)));
  }
}

TEST(ProgressReport, LinesNameEveryGridAndQuietOnlyTheFailures) {
  const GridResult results[] = {{"a.img", true, ""},
                                {"b.img", false, "cannot read the grid: File not found"},
                                {"c.img", true, "the grid holds 10 of 4002000 bytes"}};
  std::ostringstream lines;
  std::ostringstream quiet;
  ProgressReport line_report(lines, ProgressStyle::kLines, 12, 80, [] { return 1.5; });
  ProgressReport quiet_report(quiet, ProgressStyle::kQuiet, 12, 80, [] { return 1.5; });
  for (const GridResult& result : results) {
    line_report.FileDone(result);
    quiet_report.FileDone(result);
  }
  line_report.Finish({2, 1, 9}, false);
  quiet_report.Finish({2, 1, 9}, false);
  EXPECT_EQ(lines.str(),
            "[ 1/12] converted a.img\n"
            "[ 2/12] failed b.img: cannot read the grid: File not found\n"
            "[ 3/12] converted c.img: the grid holds 10 of 4002000 bytes\n"
            "2 converted, 1 failed, 1.5 s\n");
  EXPECT_EQ(quiet.str(), "failed b.img: cannot read the grid: File not found\n");
}

TEST(ProgressReport, BarKeepsFailuresAboveItAndClearsItForTheSummary) {
  std::ostringstream out;
  ProgressReport report(out, ProgressStyle::kBar, 2, 80, [] { return 1.0; });
  report.Start();
  report.FileDone({"b.img", false, "broken"});
  report.Notice("Stopping");
  report.Finish({0, 1, 1}, true);
  const std::string text = out.str();
  EXPECT_NE(text.find("\r\x1b[Kfailed b.img: broken\n\r\x1b[K1/2 ["), std::string::npos) << text;
  EXPECT_NE(text.find("\r\x1b[KStopping\n\r\x1b[K1/2 ["), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\r\x1b[KInterrupted: 0 converted, 1 failed, 1 not started, 1.0 s\n"))
      << text;
}

}  // namespace
}  // namespace tavrel
