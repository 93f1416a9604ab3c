#include "platform/format.h"

#include <gtest/gtest.h>

#include "platform/errors.h"

namespace tavrel {
namespace {

struct FormatCase {
  const char* format;
  std::initializer_list<FormatArg> args;
  const char* want;
};

TEST(Format, FillsDecimalHexAndTextFields) {
  const FormatCase kCases[] = {
      {"Min: %.4d - Max: %.4d", {-5, 42}, "Min: -0005 - Max: 0042"},
      {"%.4d|%.4d|%.4d", {-9999, 12345, 0}, "-9999|12345|0000"},
      {"%d", {-2147483647 - 1}, "-2147483648"},
      {"%d = #%2.2X%2.2X%2.2X", {-5, 85, 170, 10}, "-5 = #55AA0A"},
      {"Color.Lo: %2.2X%2.2X%2.2X", {255, 0, 0}, "Color.Lo: FF0000"},
      {"Processing file %s (min: %d - max: %d)",
       {"a.img", -5, 120},
       "Processing file a.img (min: -5 - max: 120)"},
      {"%x", {-1}, "ffffffff"},
      {"[%5d][%-5d][%.2s]", {42, 42, "abc"}, "[   42][42   ][ab]"},
      {"100%%", {}, "100%"},
  };
  for (const FormatCase& c : kCases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(Format(c.format, c.args), c.want);
  }
}

TEST(Format, MismatchedArgumentsAreAConversionError) {
  EXPECT_THROW(Format("%d", {"text"}), ConvertError);
  EXPECT_THROW(Format("%s", {1}), ConvertError);
  EXPECT_THROW(Format("%d %d", {1}), ConvertError);
  EXPECT_THROW(Format("%q", {1}), ConvertError);
}

TEST(EscapeControls, EscapesWhatCouldDriveATerminalAndKeepsText) {
  const struct {
    const char* name;
    std::string text;
    const char* want;
  } kCases[] = {
      {"plain", "terrain_01.img", "terrain_01.img"},
      {"UTF-8 letters", "H\xc3\xb6he \xe2\x82\xac.img", "H\xc3\xb6he \xe2\x82\xac.img"},
      {"escape sequence", "\x1b]0;title\x07x", "\\e]0;title\\x07x"},
      {"line ends and tab", "a\nb\rc\td", "a\\nb\\rc\\td"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7F"},
      {"C1 control in UTF-8",
       "\xc2\x9b"
       "31m",
       "\\u009B31m"},
      {"bytes that are not UTF-8", "\x9b\xff\xc3", "\\x9B\\xFF\\xC3"},
      {"over-long form", "\xc0\xaf", "\\xC0\\xAF"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapeControls(c.text), c.want);
  }
}

TEST(Quoted, PutsTheTextInSingleQuotesAsItIs) {
  EXPECT_EQ(Quoted("data/a b.img"), "'data/a b.img'");
  EXPECT_EQ(Quoted(""), "''");
  EXPECT_EQ(Quoted("it's\n"), "'it's\n'");  // the terminal's escapes come where it is printed
}

// The settings record's escapes, as records have held them ("title: Height\x09(m)"), and every
// byte read back.
TEST(EscapeForRecord, KeepsATextOnOneLineAndReadsBack) {
  const struct {
    const char* name;
    std::string text;
    const char* want;
  } kCases[] = {
      {"plain", "Height (m)", "Height (m)"},
      {"tab and line end", "Height\t(m)\n", "Height\\x09(m)\\x0A"},
      {"backslash", "a\\b", "a\\\\b"},
      {"an escape's look-alike", "\\x41", "\\\\x41"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7F"},
      {"UTF-8 and other bytes as they are", "H\xc3\xb6he\xff", "H\xc3\xb6he\xff"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapeForRecord(c.text), c.want);
    EXPECT_EQ(UnescapeFromRecord(c.want), c.text);
  }
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  const std::string escaped = EscapeForRecord(every);
  EXPECT_EQ(escaped.find('\n'), std::string::npos);
  EXPECT_EQ(UnescapeFromRecord(escaped), every);
}

TEST(IoError, CarriesTheCodeAndThePlatformText) {
  EXPECT_STREQ(IoError::FromErrno(ENOENT).what(), "File not found");
  EXPECT_EQ(IoError::FromErrno(ENOENT).code(), 2);
  EXPECT_STREQ(IoError::FromErrno(EACCES).what(), "File access denied");
  EXPECT_STREQ(IoError::FromErrno(ENOSPC).what(), "Disk full");
  EXPECT_STREQ(IoError::FromErrno(EMFILE).what(), "Too many open files");
  EXPECT_STREQ(IoError(100).what(), "Read beyond end of file");
  EXPECT_STREQ(IoError(106).what(), "Invalid numeric input");
  EXPECT_STREQ(IoError(123).what(), "I/O error 123");
  EXPECT_STREQ(IoError::FromErrno(EIO).what(), "I/O error 5");
}

}  // namespace
}  // namespace tavrel
