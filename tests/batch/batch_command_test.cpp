/*
 * Checks ParseBatchOptions, which turns a list of command-line words into a BatchOptions or throws
 * a UsageError whose text tells the user what is wrong. Apart from the defaults, the cases sit in
 * tables: a row holds the words and what must come of them, and one loop parses the rows and
 * compares. Rows share no state, since each parse starts from its own words. The last word "d" in
 * most rows is the folder, without which an otherwise good line would be refused. No file or
 * folder is created here, so names such as "d" and "c.txt" are judged as words alone.
 */
#include "batch/batch_command.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

using Args = std::vector<std::string>;

// Gives nothing but a folder, so the other values are the parser's own. A changed default shows
// here first, even where the tables below still pass because their rows set the option themselves.
TEST(BatchOptions, DefaultsAreTheWindowsColorsAndEveryProcessor) {
  const BatchOptions options = ParseBatchOptions({"grids"});
  EXPECT_EQ(options.folders, Args{"grids"});
  EXPECT_FALSE(options.recursive);
  EXPECT_EQ(options.start_color, RGB(255, 0, 0));
  EXPECT_EQ(options.end_color, RGB(0, 128, 0));
  // Zero lies outside the 1 to 256 that --jobs accepts, so it can only mean that no number was
  // given.
  EXPECT_EQ(options.jobs, 0);
  EXPECT_FALSE(options.auto_range);
  // Slice 1 of 1 is the whole batch, so an unsharded run needs no separate flag.
  EXPECT_EQ(options.shard.index, 1);
  EXPECT_EQ(options.shard.count, 1);
  EXPECT_FALSE(options.quiet);
}

// Covers values given as the next word and after an equals sign. Rows often mix the two, and
// several use the highest value accepted, such as 256 jobs or a 4096-pixel thumbnail, whose
// neighbour one higher is refused in the next test.
TEST(BatchOptions, ReadsEveryOptionInEitherSpelling) {
  struct Case {
    const char* name;
    Args args;
    // A plain function pointer takes only lambdas that capture nothing, so a check can depend on
    // the parsed options and constants but not on the test's locals.
    void (*check)(const BatchOptions&);
  };
  const Case cases[] = {
      {"colours",
       {"--start-color", "0000ff", "--end-color=#FFFF00", "d"},
       [](const BatchOptions& o) {
         // The digits are red, green, blue: "0000ff" has ff in the last pair and gives blue 255.
         // Reading the pairs backwards would give red and fail. Lower case and a leading # are
         // both accepted.
         EXPECT_EQ(o.start_color, RGB(0, 0, 255));
         EXPECT_EQ(o.end_color, RGB(255, 255, 0));
       }},
      {"jobs", {"--jobs", "3", "d"}, [](const BatchOptions& o) { EXPECT_EQ(o.jobs, 3); }},
      {"shaded relief",
       {"--hillshade", "--azimuth", "-45.5", "--altitude=30", "--z-factor", "2.5", "--shade-scale",
        "111120", "--shade-style", "igor", "--slope-algorithm", "zevenbergen-thorne", "--blend",
        "hsv-value", "--shade-strength", "0.25", "d"},
       [](const BatchOptions& o) {
         EXPECT_TRUE(o.hillshade);
         // The fields are given by position, so a field added or moved in ShadeOptions must be
         // matched here. The azimuth stays -45.5 rather than being turned into 314.5, and its
         // leading dash does not make it an option. The extra parentheses keep the macro from
         // splitting the braced list at its commas.
         EXPECT_EQ(o.shade, (ShadeOptions{-45.5, 30, 2.5, 111120, ShadeStyle::kIgor,
                                          SlopeAlgorithm::kZevenbergenThorne, ShadeBlend::kHsvValue,
                                          0.25, false}));
       }},
      // The defaults' blend and strength are the planner's: as given here.
      {"the shade, a blend and a strength given or not",
       {"--hillshade", "--blend", "overlay", "d"},
       [](const BatchOptions& o) {
         // Whether a blend was given is kept apart from its value, because a value equal to the
         // default could not tell the two cases apart.
         EXPECT_TRUE(o.blend_given);
         EXPECT_FALSE(o.shade_strength_given);
         EXPECT_EQ(o.shade.blend, ShadeBlend::kOverlay);
       }},
      {"for print",
       {"--scale", "16", "--dpi=300", "d"},
       [](const BatchOptions& o) {
         EXPECT_EQ(o.paint.scale, 16);
         EXPECT_EQ(o.output.dpi, 300);
       }},
      {"the shade alone, scale auto",
       {"--hillshade-only", "--shade-scale", "7", "--shade-scale=auto", "d"},
       [](const BatchOptions& o) {
         // --hillshade-only switches the shading on by itself; the row does not give --hillshade.
         EXPECT_TRUE(o.hillshade);
         EXPECT_TRUE(o.shade.only);
         // The later "auto" clears the 7 given before it: an empty scale stands for auto, so no
         // number has to be reserved for it.
         EXPECT_FALSE(o.shade.scale.has_value());
       }},
      {"jobs=", {"--jobs=256", "d"}, [](const BatchOptions& o) { EXPECT_EQ(o.jobs, 256); }},
      {"-j N", {"-j", "4", "d"}, [](const BatchOptions& o) { EXPECT_EQ(o.jobs, 4); }},
      {"-jN", {"-j2", "d"}, [](const BatchOptions& o) { EXPECT_EQ(o.jobs, 2); }},
      {"shard",
       {"--shard", "2/5", "d"},
       [](const BatchOptions& o) {
         EXPECT_EQ(o.shard.index, 2);
         EXPECT_EQ(o.shard.count, 5);
       }},
      {"shard auto",
       {"--shard", "auto", "d"},
       [](const BatchOptions& o) {
         EXPECT_TRUE(o.shard_auto);
         // A count of 0 means that auto came without /N. It cannot be mistaken for a given count,
         // because "auto/0" is refused.
         EXPECT_EQ(o.shard_auto_count, 0);
       }},
      {"shard auto/N, the last given wins",
       {"--shard", "2/5", "--shard=auto/12", "d"},
       [](const BatchOptions& o) {
         EXPECT_TRUE(o.shard_auto);
         EXPECT_EQ(o.shard_auto_count, 12);
         // The later auto/12 also undoes the earlier 2/5: the count is back to 1, so no fixed
         // slice is left beside the automatic one.
         EXPECT_EQ(o.shard.count, 1);
       }},
      {"flags",
       {"-q", "--auto-range", "d"},
       [](const BatchOptions& o) {
         EXPECT_TRUE(o.quiet);
         EXPECT_TRUE(o.auto_range);
         EXPECT_FALSE(o.lenient_headers);
       }},
      {"lenient headers",
       {"--lenient-headers", "d"},
       [](const BatchOptions& o) { EXPECT_TRUE(o.lenient_headers); }},
      {"folder after --",
       {"--", "-odd name"},
       [](const BatchOptions& o) { EXPECT_EQ(o.folders, Args{"-odd name"}); }},
      {"several folders, trailing slashes dropped",
       {"a/", "-r", "b//", "/", "a"},
       [](const BatchOptions& o) {
         // "b//" loses both slashes, but "/" stays, as dropping its slash would leave no name. The
         // second "a" is kept too: the parser does not merge repeated folders, it only keeps their
         // order. The -r between them shows that options may stand among folders.
         EXPECT_EQ(o.folders, (Args{"a", "b", "/", "a"}));
         EXPECT_TRUE(o.recursive);
       }},
      {"colour choices",
       {"--ramp", "cividis", "--reverse", "--nodata-color", "transparent", "--title", "T {units}",
        "d"},
       [](const BatchOptions& o) {
         EXPECT_EQ(o.ramp, "cividis");
         EXPECT_TRUE(o.reverse);
         EXPECT_EQ(o.no_data_color, kTransparent);
         // The placeholder comes through as typed; parsing does not fill it in.
         EXPECT_EQ(o.paint.title, "T {units}");
       }},
      {"colour file, nearest",
       {"--color-file=c.txt", "--nearest", "--nodata-color", "102030", "d"},
       [](const BatchOptions& o) {
         EXPECT_EQ(o.color_file, "c.txt");
         EXPECT_TRUE(o.nearest);
         EXPECT_FALSE(o.exact);
         EXPECT_EQ(o.no_data_color, RGB(0x10, 0x20, 0x30));
       }},
      {"range",
       {"--range", "-2147483648,-5", "d"},
       [](const BatchOptions& o) {
         // The lowest 32-bit value is still accepted, and the leading minus does not turn the word
         // into an option.
         EXPECT_EQ(o.range, (ValueRange{INT32_MIN, -5}));
       }},
      {"percentiles and symmetric",
       {"--percentile", "0.5,99.999999", "--symmetric", "--auto-range", "d"},
       [](const BatchOptions& o) {
         // The values are read through the optional just below, so a missing one must end this
         // check first.
         ASSERT_TRUE(o.percentiles);
         // Percentages are held as whole millionths: 0.5 x 1,000,000 = 500,000, and 99.999999
         // becomes 99,999,999 with no rounding.
         EXPECT_EQ(o.percentiles->low, 500'000);
         EXPECT_EQ(o.percentiles->high, 99'999'999);
         // --symmetric and --auto-range may accompany percentiles, while a fixed --range excludes
         // both --percentile and --auto-range.
         EXPECT_TRUE(o.symmetric);
       }},
      {"encoding",
       {"--compression", "small", "--thumbnail=4096", "d"},
       [](const BatchOptions& o) {
         EXPECT_EQ(o.output.compression, PngCompression::kSmall);
         EXPECT_EQ(o.output.thumbnail, 4096);
       }},
      {"legend and stretch",
       {"--legend", "bar", "--legend-file", "--stretch=log", "d"},
       [](const BatchOptions& o) {
         EXPECT_EQ(o.paint.legend, LegendStyle::kBar);
         EXPECT_TRUE(o.output.legend_file);
         EXPECT_EQ(o.paint.stretch, Stretch::kLog);
       }},
      {"no legend, square root",
       {"--legend=none", "--stretch", "sqrt", "d"},
       [](const BatchOptions& o) {
         EXPECT_EQ(o.paint.legend, LegendStyle::kNone);
         EXPECT_FALSE(o.output.legend_file);
         EXPECT_EQ(o.paint.stretch, Stretch::kSqrt);
       }},
      {"film",
       {"--animate", "apng", "--fps=12", "--frame-label", "{name} {date}", "d"},
       [](const BatchOptions& o) {
         EXPECT_TRUE(o.film.asks(FilmFormat::kApng));
         EXPECT_FALSE(o.film.asks(FilmFormat::kWebm));
         EXPECT_EQ(o.film.fps, 12);
         EXPECT_EQ(o.film.label, "{name} {date}");
       }},
      {"films of several forms, each once",
       {"--animate", "mp4", "--animate=apng", "--animate", "mp4", "d"},
       [](const BatchOptions& o) {
         // The second mp4 adds nothing, and the formats keep the order in which they were first
         // given: mp4, then apng.
         EXPECT_EQ(o.film.formats, (std::vector{FilmFormat::kMp4, FilmFormat::kApng}));
       }},
      {"no film by default",
       {"d"},
       [](const BatchOptions& o) {
         EXPECT_FALSE(o.film.any());
         // The rate has its default even when no film is asked for. Only giving --fps without
         // --animate is an error.
         EXPECT_EQ(o.film.fps, 4);
       }},
      {"help needs no folder", {"--help"}, [](const BatchOptions& o) { EXPECT_TRUE(o.help); }},
      {"version", {"--version"}, [](const BatchOptions& o) { EXPECT_TRUE(o.version); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BatchOptions options;
    // The options are declared before this line because the macro puts its statement in a block of
    // its own. A throw here ends the whole test, so later rows are not tried.
    ASSERT_NO_THROW(options = ParseBatchOptions(c.args));
    c.check(options);
    // The --help and --version rows name no folder and must still parse; the other rows must end
    // up with at least one.
    if (!options.help && !options.version) {
      EXPECT_FALSE(options.folders.empty());
    }
  }
}

// Rows cover values out of range or misspelt, unknown options, and options that exclude or need
// one another. The folder "d" keeps a missing folder from being the reason. Where two things are
// wrong the message shows which is told: "--end-color" alone is answered with its missing value,
// not the missing folder.
TEST(BatchOptions, RefusesBadCommandLinesWithAClearMessage) {
  struct Case {
    Args args;
    // A part of the expected text, found anywhere in the message. Some rows hold the start with
    // the option's name, others just the words that differ, so wording outside the part can change
    // without failing the row.
    const char* message;
  };
  const Case cases[] = {
      {{}, "no FOLDER given"},
      {{"--start-color", "F00", "d"}, "--start-color: 'F00' is not a colour; give six"},
      {{"--end-color", "GG0000", "d"}, "--end-color: 'GG0000' is not a colour"},
      {{"--start-color", "FF00001", "d"}, "'FF00001' is not a colour"},
      {{"--end-color"}, "--end-color needs a value"},
      {{"--jobs", "0", "d"}, "--jobs: '0' is not a number of jobs from 1 to 256"},
      {{"--jobs", "257", "d"}, "'257' is not a number of jobs"},
      {{"-j", "-1", "d"}, "'-1' is not a number of jobs"},
      {{"--jobs", "two", "d"}, "'two' is not a number of jobs"},
      {{"--shard", "0/4", "d"}, "--shard: '0/4' is not a slice K/N"},
      {{"--shard", "5/4", "d"}, "'5/4' is not a slice"},
      {{"--shard", "4", "d"}, "'4' is not a slice"},
      {{"--shard", "1/2/3", "d"}, "'1/2/3' is not a slice"},
      {{"--shard", "+1/2", "d"}, "'+1/2' is not a slice"},
      {{"--shard", "1/99999999999", "d"}, "'1/99999999999' is not a slice"},
      {{"--shard", "auto/0", "d"}, "--shard: 'auto/0' is not auto/N with N a count of tasks"},
      {{"--shard", "auto/", "d"}, "'auto/' is not auto/N"},
      {{"--shard", "autox", "d"},
       "'autox' is not a slice K/N of whole numbers with 1 <= K <= N, nor auto"},
      {{"--quiet=yes", "d"}, "--quiet takes no value"},
      {{"--colour", "d"}, "unknown option '--colour'"},
      // A slip of a known option's name is answered with it: one or two edits, a swap, a start.
      {{"--rampp", "viridis", "d"}, "unknown option '--rampp'; did you mean --ramp?"},
      {{"--qiuet", "d"}, "unknown option '--qiuet'; did you mean --quiet?"},
      {{"--no-data-color=transparent", "d"},
       "unknown option '--no-data-color=transparent'; did you mean --nodata-color?"},
      {{"--recur", "d"}, "unknown option '--recur'; did you mean --recursive?"},
      {{"--compression", "best", "d"},
       "--compression: 'best' is not a mode; choose default, fast or small"},
      {{"--thumbnail", "15", "d"}, "--thumbnail: '15' is not a size from 16 to 4096 pixels"},
      {{"--thumbnail", "4097", "d"}, "'4097' is not a size"},
      {{"--thumbnail", "1e2", "d"}, "'1e2' is not a size"},
      {{"--ramp", "jet", "d"},
       "--ramp: 'jet' is not a ramp; choose one of viridis, cividis, magma, inferno, plasma, gray"},
      {{"--ramp", "viridis", "--color-file", "c", "d"},
       "--ramp and --color-file exclude each other"},
      {{"--ramp", "viridis", "--start-color", "000000", "d"}, "exclude each other"},
      {{"--color-file", "c", "--reverse", "d"}, "--reverse and --color-file exclude each other"},
      {{"--exact", "d"}, "--exact needs --color-file"},
      {{"--color-file", "c", "--exact", "--nearest", "d"}, "--exact and --nearest exclude"},
      {{"--nodata-color", "clear", "d"}, "--nodata-color: 'clear' is not a colour"},
      {{"--range", "5,1", "d"}, "--range: '5,1' has its MIN above its MAX"},
      {{"--range", "1", "d"},
       "--range: '1' is not a range MIN,MAX of numbers, such as 0,100 or -0.5,2.5"},
      {{"--range", "0,2147483648", "d"}, "'0,2147483648' is not a range"},
      {{"--range", "1,2", "--percentile", "1,2", "d"},
       "--range and --percentile exclude each other"},
      {{"--range", "1,2", "--auto-range", "d"}, "--range and --auto-range exclude each other"},
      {{"--percentile", "98,2", "d"}, "--percentile: '98,2' has its LOW above its HIGH"},
      {{"--percentile", "2,101", "d"}, "'2,101' is not two percentages LOW,HIGH from 0 to 100"},
      {{"--percentile", "-1,50", "d"}, "'-1,50' is not two percentages"},
      {{"--percentile", "2.,50", "d"}, "'2.,50' is not two percentages"},
      {{"--percentile", "2,50,60", "d"}, "'2,50,60' is not two percentages"},
      {{"--legend", "box", "d"}, "--legend: 'box' is not a legend; choose classic, bar or none"},
      {{"--legend-file=yes", "d"}, "--legend-file takes no value"},
      {{"--stretch", "exp", "d"}, "--stretch: 'exp' is not a stretch; choose linear, log or sqrt"},
      {{"--stretch", "log", "--color-file", "c", "d"},
       "--stretch and --color-file exclude each other"},
      {{"--stretch", "log", "--symmetric", "d"},
       "--stretch log and --symmetric exclude each other"},
      {{"--animate", "gif", "d"},
       "--animate: 'gif' is not a film format; choose apng, webm or mp4"},
      {{"--fps", "0", "d"}, "--fps: '0' is not a number of frames a second from 1 to 60"},
      {{"--fps", "61", "d"}, "'61' is not a number of frames a second"},
      {{"--animate", "apng", "--shard", "2/3", "d"}, "--animate and --shard exclude each other"},
      {{"--animate", "apng", "--shard", "auto", "d"}, "--animate and --shard exclude each other"},
      {{"--fps", "5", "d"}, "--fps needs --animate"},
      {{"--frame-label", "{name}", "d"}, "--frame-label needs --animate"},
      {{"--frame-label=", "--fps=2", "d"}, "--fps needs --animate"},
      {{"--scale", "0", "d"}, "--scale: '0' is not a whole number from 1 to 16"},
      {{"--scale", "17", "d"}, "--scale: '17' is not a whole number from 1 to 16"},
      {{"--scale", "2.5", "d"}, "'2.5' is not a whole number"},
      {{"--dpi", "0", "d"}, "--dpi: '0' is not a whole number from 1 to 100000"},
      {{"--dpi", "high", "d"}, "'high' is not a whole number"},
      {{"--azimuth", "90", "d"}, "--azimuth needs --hillshade"},
      {{"--blend", "overlay", "d"}, "--blend needs --hillshade"},
      {{"--hillshade", "--altitude", "91", "d"}, "--altitude: '91' is not an angle from 0 to 90"},
      {{"--hillshade", "--altitude", "-1", "d"}, "'-1' is not an angle"},
      {{"--hillshade", "--azimuth", "east", "d"},
       "--azimuth: 'east' is not an angle from -360 to 360"},
      {{"--hillshade", "--azimuth", "nan", "d"}, "'nan' is not an angle"},
      {{"--hillshade", "--z-factor", "0", "d"}, "--z-factor: '0' is not a number above 0"},
      {{"--hillshade", "--shade-scale", "-2", "d"},
       "--shade-scale: '-2' is not a number above 0 or auto"},
      {{"--hillshade", "--shade-strength", "1.5", "d"},
       "--shade-strength: '1.5' is not a number from 0 to 1"},
      {{"--hillshade", "--shade-style", "flat", "d"},
       "--shade-style: 'flat' is not a shade style; choose standard, combined, multidirectional "
       "or igor"},
      {{"--hillshade", "--slope-algorithm", "sobel", "d"}, "choose horn or zevenbergen-thorne"},
      {{"--hillshade", "--blend", "screen", "d"},
       "--blend: 'screen' is not a blend; choose multiply, overlay, soft-light or hsv-value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      ParseBatchOptions(c.args);
      // Reached only when the bad line was accepted. The failure is recorded and the loop goes on,
      // so one run shows all such rows.
      ADD_FAILURE() << "no error";
    } catch (const UsageError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
  // A word like no option's gets no guess.
  for (const char* word : {"--xyzzy", "--colour", "--jb"}) {
    try {
      ParseBatchOptions({word, "d"});
      ADD_FAILURE() << word;
    } catch (const UsageError& error) {
      // Compares the whole text, since a search for a part would still pass with a suggestion
      // added at the end. "--jb" gets none, although two more letters would make it --jobs.
      EXPECT_EQ(std::string(error.what()), "unknown option '" + std::string(word) + "'");
    }
  }
}

// --range takes numbers with decimals, held in units of the last decimal of either end;
// --percentile takes percentages with up to six decimals, in millionths of a percent.
TEST(BatchOptions, ReadsDecimalRangesAndPercentiles) {
  // A row fills in either the range or the percentiles. With both empty, the value must be
  // refused, and the decimals are then not looked at.
  struct Case {
    const char* option;
    const char* value;
    std::optional<ValueRange> range;  // for --range, in units of 10^-decimals
    int decimals;
    std::optional<Percentiles> percentiles;  // for --percentile
  };
  // The end with more decimals sets the unit for both: "0.25,0.5" has two, so 0.5 becomes 50, and
  // "-1.5,2" has one, so 2 becomes 20. The 32-bit limit applies after scaling: 2147.483647 just
  // fits as 2147483647, while 2147.483648 is one too many.
  const Case cases[] = {
      {"--range", "-1,1", ValueRange{-1, 1}, 0, {}},
      {"--range", "-1.5,2", ValueRange{-15, 20}, 1, {}},
      {"--range", "0.25,0.5", ValueRange{25, 50}, 2, {}},
      {"--range", "-0.001,0", ValueRange{-1, 0}, 3, {}},
      {"--range", "-.5,1", std::nullopt, 0, {}},
      {"--range", "1.,2", std::nullopt, 0, {}},
      {"--range", "0.1234567,1", std::nullopt, 0, {}},    // seven decimals
      {"--range", "0,2147.483648", std::nullopt, 0, {}},  // beyond 32 bits once scaled
      {"--range", "-2147.483647,2147.483647", ValueRange{-2147483647, 2147483647}, 6, {}},
      {"--range", "1.5e3,2", std::nullopt, 0, {}},
      {"--range", "1,5.1.2", std::nullopt, 0, {}},
      {"--percentile", "2.5,97.5", {}, 0, Percentiles{2'500'000, 97'500'000}},
      {"--percentile", "0.000001,100", {}, 0, Percentiles{1, 100'000'000}},
      {"--percentile", "0.0000001,100", {}, 0, std::nullopt},
      {"--percentile", "1,100.5", {}, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.value);
    // Tests whether an optional holds something, not what it holds, so a range with a zero end
    // still counts as valid.
    const bool valid = c.range || c.percentiles;
    if (!valid) {
      EXPECT_THROW(ParseBatchOptions({c.option, c.value, "d"}), UsageError);
      continue;
    }
    const BatchOptions o = ParseBatchOptions({c.option, c.value, "d"});
    if (c.range) {
      ASSERT_TRUE(o.range);
      EXPECT_EQ(*o.range, *c.range);
      // The range means little without its decimals: 25 to 50 is 0.25 to 0.5 with two decimals,
      // but 25 to 50 with none.
      EXPECT_EQ(o.range_decimals, c.decimals);
    } else {
      ASSERT_TRUE(o.percentiles);
      // For "0.000001,100" the low end is 1, the smallest step that can be held, and the high end
      // is 100,000,000. A seventh decimal would fall below that step, and its row expects a
      // refusal rather than rounding.
      EXPECT_EQ(o.percentiles->low, c.percentiles->low);
      EXPECT_EQ(o.percentiles->high, c.percentiles->high);
    }
  }
}

}  // namespace
}  // namespace tavrel
