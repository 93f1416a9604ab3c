/*
 * Checks the exact bytes of the JSON written for two readers. Programs get UTF-8 as it is and a
 * reversible escape for stray bytes; pages get plain ASCII with the markup characters escaped.
 * Tables of strings test JsonString, and whole documents test JsonText, against nlohmann's dump()
 * where both should agree and against literal text where they differ. Qt's parser reads some
 * results back as an independent check.
 */
#include "platform/json_writer.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>
#include <limits>
#include <string>

namespace tavrel {
namespace {

struct StringCase {
  const char* what;
  // A std::string rather than a C string, so that a row can hold a NUL with its length given.
  std::string text;
  std::string json;
};

// The report's strings, byte for byte as every report has written them.
TEST(JsonString, ForProgramsEscapesWhatJsonMustAndKeepsUtf8) {
  const StringCase cases[] = {
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"controls and DEL as \\u00xx", std::string("t\x01\n\x7f"), R"("t\u0001\u000a\u007f")"},
      {"tab, return, backspace, form feed, escape", "\t\r\b\f\x1b",
       R"("\u0009\u000d\u0008\u000c\u001b")"},
      {"NUL", std::string("a\0b", 3), R"("a\u0000b")"},
      {"UTF-8 stays", "h\xc3\xb6he", "\"h\xc3\xb6he\""},
      {"line and paragraph separators stay", "\xe2\x80\xa8\xe2\x80\xa9",
       "\"\xe2\x80\xa8\xe2\x80\xa9\""},
      {"a C1 control stays", "\xc2\x85", "\"\xc2\x85\""},
      {"markup stays", "</script>&'", "\"</script>&'\""},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(JsonString(c.text, JsonFor::kProgram), c.json);
  }
}

// A stray byte E9 becomes 0xDC00 + 0xE9 = U+DCE9, and subtracting 0xDC00 restores it. The bytes ED
// B3 A9 would decode to that same U+DCE9, so they are escaped one by one; kept as they are, they
// could be taken for the single byte E9.
TEST(JsonString, ForProgramsBytesThatAreNotUtf8StayApartFromEveryUtf8Name) {
  // Each stray byte becomes the lone surrogate U+DC00 + byte, as Python's surrogateescape reads
  // it; well-formed UTF-8 (no surrogates, no over-long forms) is kept as it is.
  const StringCase cases[] = {
      {"Latin-1 e acute", "caf\xe9", "\"caf\\udce9\""},
      {"UTF-8 e acute", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"UTF-8 of U+00E9's escape", "caf\\u00e9", "\"caf\\\\u00e9\""},
      {"an encoded surrogate", "\xed\xb3\xa9", "\"\\udced\\udcb3\\udca9\""},
      {"an over-long slash", "\xc0\xaf", "\"\\udcc0\\udcaf\""},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},
      {"a cut sequence", "a\xe2\x82", "\"a\\udce2\\udc82\""},
      {"four bytes whole", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      {"0xFF and 0x80", "\xff\x80", "\"\\udcff\\udc80\""},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(JsonString(c.text, JsonFor::kProgram), c.json);
  }
  // Qt's reader takes the escapes back as lone surrogates, so the two names differ there too.
  const auto parsed = [](const std::string& text) {
    // The string is wrapped in an array because a QJsonDocument holds an array or an object at its
    // top level.
    return QJsonDocument::fromJson(
               QByteArray::fromStdString("[" + JsonString(text, JsonFor::kProgram) + "]"))
        .array()[0]
        .toString();
  };
  EXPECT_NE(parsed("caf\xe9"), parsed("caf\xc3\xa9"));
  EXPECT_EQ(parsed("caf\xe9"), QString("caf") + QChar(0xDCE9));
}

// The gallery's strings, byte for byte as every page has held them.
TEST(JsonString, ForPagesHoldsOnlySafeAscii) {
  const StringCase cases[] = {
      {"plain", "terrain 01.img", "\"terrain 01.img\""},
      {"the end of a script element", "</script><script>",
       R"("\u003C/script\u003E\u003Cscript\u003E")"},
      {"quotes and backslash", "a\"b\\c'", R"("a\u0022b\u005Cc\u0027")"},
      {"ampersand", "a&b", R"("a\u0026b")"},
      {"line ends, JavaScript's too", "a\nb\xE2\x80\xA8", R"("a\u000Ab\u2028")"},
      {"DEL and a C1 control", "\x7f\xc2\x85", R"("\u007F\u0085")"},
      {"UTF-8", "h\xC3\xB6he", R"("h\u00F6he")"},
      {"beyond 16 bits as a surrogate pair", "\xF0\x9F\x97\xBA", R"("\uD83D\uDDFA")"},
      {"bytes that are not UTF-8", "\xC3(\xED\xA0\x80", R"("\u00C3(\u00ED\u00A0\u0080")"},
      {"overlong form", "\xC0\xAF", R"("\u00C0\u00AF")"},
      {"a cut sequence at the end", "a\xE2\x82", R"("a\u00E2\u0082")"},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(JsonString(c.text, JsonFor::kPage), c.json);
  }
}

// Values other than strings and number texts are written as nlohmann's own dump() writes them,
// keys in the order given; so is a document of plain strings without objects in arrays, for
// either reader.
TEST(JsonText, WritesWhatNlohmannWritesForEveryOtherValue) {
  // The keys z, a, m, b are out of alphabetical order, so a writer that sorted them would fail.
  // The largest unsigned and the least signed 64-bit values fail if either passes through a double
  // or the wrong signedness.
  const Json documents[] = {
      nullptr,
      true,
      Json::object(),
      Json::array(),
      {{"z", 1}, {"a", -2}, {"m", nullptr}, {"b", false}},
      {{"big", std::numeric_limits<std::uint64_t>::max()},
       {"least", std::numeric_limits<std::int64_t>::min()}},
      {{"floats", {0.4, 0.412, 1.0, -0.0, 1e300, 5e-324}}},
      {{"nested", {{"list", {1, {2, 3}, "x"}}, {"object", {{"text", "plain words"}}}}}},
  };
  for (const Json& document : documents) {
    SCOPED_TRACE(document.dump());
    EXPECT_EQ(JsonText(document, JsonFor::kProgram), document.dump());
    EXPECT_EQ(JsonText(document, JsonFor::kPage), document.dump());
  }
}

TEST(JsonText, NumberTextsAreWrittenAsGivenAndReadAsNumbers) {
  const Json line = {{"seconds", JsonNumber("0.400")},
                     {"range", {JsonNumber("-0.250"), JsonNumber("1915")}},
                     {"name", "a\nb"}};
  const std::string text = JsonText(line, JsonFor::kProgram);
  // The zeros at the end of 0.400 and -0.250 survive because the text is copied; as doubles they
  // would be written 0.4 and -0.25.
  EXPECT_EQ(text, R"({"seconds":0.400,"range":[-0.250,1915],"name":"a\u000ab"})");
  const QJsonObject back = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
  EXPECT_EQ(back["seconds"].toDouble(), 0.4);
  EXPECT_EQ(back["range"].toArray()[0].toDouble(), -0.25);
  EXPECT_EQ(back["range"].toArray()[1].toDouble(), 1915);
  EXPECT_EQ(back["name"].toString(), "a\nb");
}

TEST(JsonText, PagesStartEachObjectOfAnArrayOnALine) {
  // The empty array is spelled Json::array() because empty braces would make a null.
  const Json list = {{"bar", {"#FF0000", "#008000"}},
                     {"grids", {{{"name", "a"}}, {{"name", "b"}}}},
                     {"links", Json::array()}};
  // The line break comes before each object, after the "[" or the comma, and none comes before the
  // closing "]". Arrays of strings and empty arrays stay on one line.
  EXPECT_EQ(JsonText(list, JsonFor::kPage),
            "{\"bar\":[\"#FF0000\",\"#008000\"],\"grids\":[\n{\"name\":\"a\"},\n{\"name\":\"b\"}],"
            "\"links\":[]}");
  EXPECT_EQ(JsonText(list, JsonFor::kProgram), list.dump());
}

TEST(JsonNumber, TakesOnlyTheTextOfAJsonNumber) {
  for (const char* text : {"0", "-0.250", "1915", "0.412", "5000000", "1e-05"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(JsonText(JsonNumber(text), JsonFor::kProgram), text);
  }
  // The text goes into the document without quotes, so "1,2" inside an array would add an element
  // and "nan" would make the document unreadable. JsonNumber therefore throws when the value is
  // made, before anything is written.
  for (const char* text : {"", ".5", "1.", "0x1F", "01", "1 2", "nan", "\"1\"", "1,2"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(JsonNumber(text), std::invalid_argument);
  }
}

TEST(JsonText, RefusesABinaryValueThatIsNoNumberText) {
  // Refused inside an object and at the top level, without a subtype and with one, and for both
  // readers.
  EXPECT_THROW(JsonText({{"bytes", Json::binary({1, 2})}}, JsonFor::kProgram),
               std::invalid_argument);
  EXPECT_THROW(JsonText(Json::binary({1, 2}, 7), JsonFor::kPage), std::invalid_argument);
}

}  // namespace
}  // namespace tavrel
