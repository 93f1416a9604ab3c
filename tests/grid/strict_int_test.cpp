#include "grid/strict_int.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/errors.h"

namespace tavrel {
namespace {

struct Case {
  const char* text;
  std::optional<std::int32_t> want;  // empty: not an integer
};

TEST(StrToInt, AcceptsDecimalAndHexadecimalFormsStrictly) {
  const Case kCases[] = {
      {"42", 42},
      {"   42", 42},
      {"+7", 7},
      {"-0", 0},
      {"00012", 12},
      {"-2147483648", INT32_MIN},
      {"2147483647", INT32_MAX},
      {"$FF", 255},
      {"x10", 16},
      {"X10", 16},
      {"0x1f", 31},
      {"0X1F", 31},
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"$000000000001", 1},
      {"2147483648", {}},
      {"-2147483649", {}},
      {"$100000000", {}},
      {"", {}},
      {"   ", {}},
      {"-", {}},
      {"+", {}},
      {"- 1", {}},
      {"1 ", {}},
      {"\t1", {}},
      {"1\t", {}},
      {"-$1", {}},
      {"0x", {}},
      {"$", {}},
      {"12a", {}},
      {"0x-1", {}},
      {"$ 1", {}},
      {"1.0", {}},
      {"99999999999999999999", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    EXPECT_EQ(TryStrToInt(c.text), c.want);
    if (c.want) {
      EXPECT_EQ(StrToInt(c.text), *c.want);
    } else {
      EXPECT_THROW(StrToInt(c.text), ConvertError);
    }
  }
}

TEST(StrToInt, FailureNamesTheText) {
  try {
    StrToInt(" 12 ");
    FAIL();
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "' 12 ' is not a valid integer value");
  }
  const struct {
    const char* name;
    std::string text;
    std::string want;
  } kCases[] = {
      {"NUL shown, not cutting the message",
       std::string("1\0"
                   "2",
                   3),
       "'1\\02'"},
      {"4096 characters in full", std::string(4096, 'A'), "'" + std::string(4096, 'A') + "'"},
      {"longer: cut, with its length", "5" + std::string(100000010, 'A'),
       "'5" + std::string(63, 'A') + "...' (100000011 characters)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    try {
      StrToInt(c.text);
      FAIL();
    } catch (const ConvertError& e) {
      EXPECT_EQ(std::string(e.what()), c.want + " is not a valid integer value");
    }
  }
}

}  // namespace
}  // namespace tavrel
