/*
 * Checks the two texts that ShadeText makes of one set of hillshade options, the plan line's and
 * the record's. Each row of a table holds the options and both expected strings, and a single loop
 * compares them whole, so a changed word, digit or space in either one fails. The rows start from
 * the default options, which makes a changed default show up in them too.
 */
#include "outputs/settings_description.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrel {
namespace {

// The shade's two texts from one function: the plan line's brief one and the record's exact one,
// as the plan lines and records of earlier versions wrote them for the same settings.
TEST(ShadeText, ThePlanLineTellsWhatIsLaidAndTheRecordEverySetting) {
  // Each row changes a default ShadeOptions through its own lambda, so it spells out just the
  // fields it is about.
  const auto shade = [](auto change) {
    ShadeOptions options;
    change(options);
    return options;
  };
  const struct {
    const char* name;
    ShadeOptions shade;
    // Passed for the record's text alone. The plan line is asked for without it and names both
    // possible values after "scale auto", unless the options set a scale.
    double resolved_scale;
    const char* plan;
    const char* record;
  } kCases[] = {
      {"defaults", ShadeOptions{}, 111120,
       "hillshade standard (horn), light from 315 at 45 degrees, z-factor 1, scale auto (111120 "
       "where the extent is in degrees, else 1), multiply blend at 1",
       "standard horn, azimuth 315, altitude 45, z-factor 1, scale 111120, multiply blend at 1"},
      {"multidirectional: no azimuth in the plan line",
       shade([](ShadeOptions& s) { s.style = ShadeStyle::kMultidirectional; }), 1,
       "hillshade multidirectional (horn) at 45 degrees, z-factor 1, scale auto (111120 where "
       "the extent is in degrees, else 1), multiply blend at 1",
       "multidirectional horn, azimuth 315, altitude 45, z-factor 1, scale 1, multiply blend at 1"},
      {"igor: no altitude in the plan line", shade([](ShadeOptions& s) {
         s.style = ShadeStyle::kIgor;
         s.scale = 2;
       }),
       2, "hillshade igor (horn), light from 315, z-factor 1, scale 2, multiply blend at 1",
       "igor horn, azimuth 315, altitude 45, z-factor 1, scale 2, multiply blend at 1"},
      {"numbers a double holds inexactly: shortest, and to 17 digits", shade([](ShadeOptions& s) {
         // The plan line's 0.1 is the shortest text for the double; the record's 17 digits,
         // 0.10000000000000001, are enough to read exactly the same double back.
         s.azimuth = 0.1;
         s.z_factor = 1e-5;
         s.strength = 0.3;
       }),
       0.5,
       "hillshade standard (horn), light from 0.1 at 45 degrees, z-factor 1e-05, scale auto "
       "(111120 where the extent is in degrees, else 1), multiply blend at 0.3",
       "standard horn, azimuth 0.10000000000000001, altitude 45, z-factor "
       "1.0000000000000001e-05, scale 0.5, multiply blend at 0.29999999999999999"},
      {"the shade alone: no blend in the plan line", shade([](ShadeOptions& s) {
         s.only = true;
         s.algorithm = SlopeAlgorithm::kZevenbergenThorne;
       }),
       1,
       "the hillshade alone, standard (zevenbergen-thorne), light from 315 at 45 degrees, "
       "z-factor 1, scale auto (111120 where the extent is in degrees, else 1)",
       "standard zevenbergen-thorne, azimuth 315, altitude 45, z-factor 1, scale 1, multiply "
       "blend at 1, the shade alone"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShadeText(c.shade, SettingsReader::kPlanLine), c.plan);
    EXPECT_EQ(ShadeText(c.shade, SettingsReader::kRecord, c.resolved_scale), c.record);
  }
}

}  // namespace
}  // namespace tavrel
