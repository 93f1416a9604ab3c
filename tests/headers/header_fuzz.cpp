// libFuzzer target: the strict integer conversion and the header reader, each checked against
// an independent reading written here in another way (regular expressions, whole-buffer split).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "headers/header_scan.h"
#include "headers/strict_int.h"
#include "platform/errors.h"

namespace {

std::string StripZeros(const std::string& digits) {
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

// Compares two decimal digit strings without leading zeros as numbers.
bool NotAbove(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a <= b;
}

std::optional<std::int32_t> OracleInt(const std::string& text) {
  static const std::regex decimal("^ *([+-]?)([0-9]+)$");
  static const std::regex hex("^ *(?:\\$|x|X|0x|0X)([0-9a-fA-F]+)$");
  std::smatch m;
  if (std::regex_match(text, m, hex)) {
    const std::string digits = StripZeros(m[1]);
    if (digits.size() > 8) return std::nullopt;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16)));
  }
  if (std::regex_match(text, m, decimal)) {
    const bool negative = m[1] == "-";
    const std::string digits = StripZeros(m[2]);
    if (!NotAbove(digits, negative ? "2147483648" : "2147483647")) return std::nullopt;
    const long long v = std::stoll(digits);
    return static_cast<std::int32_t>(negative ? -v : v);
  }
  return std::nullopt;
}

struct OracleHeader {
  bool failed = false;
  bool usable = false;
  std::int32_t min = 0;
  std::int32_t max = 0;
};

OracleHeader OracleRead(std::string bytes) {
  const std::size_t eof = bytes.find('\x1a');
  if (eof != std::string::npos) bytes.resize(eof);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t cr = bytes.find('\r', start);
    if (cr == std::string::npos) {
      lines.push_back(bytes.substr(start));
      break;
    }
    lines.push_back(bytes.substr(start, cr - start));
    start = cr + 1 + (cr + 1 < bytes.size() && bytes[cr + 1] == '\n' ? 1 : 0);
  }
  OracleHeader h;
  bool got_min = false;
  bool got_max = false;
  const struct {
    const char* keyword;
    std::int32_t* value;
    bool* got;
  } kKeys[] = {{"min. value  : ", &h.min, &got_min}, {"max. value  : ", &h.max, &got_max}};
  for (std::string line : lines) {
    // The maximum is looked for in the line as the minimum left it.
    for (const auto& key : kKeys) {
      if (line.find(key.keyword) == std::string::npos) continue;
      line = line.substr(14);
      const auto v = OracleInt(line);
      if (!v) return {true};
      *key.value = *v;
      *key.got = true;
    }
  }
  h.usable = got_min && got_max;
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  if (tavrel::TryStrToInt(text) != OracleInt(text)) std::abort();

  static const std::string path = "/tmp/tavrel-header-fuzz-" + std::to_string(::getpid()) + ".doc";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  const OracleHeader expected = OracleRead(text);
  std::int32_t min = 0;
  std::int32_t max = 0;
  try {
    const bool usable = tavrel::ReadValueRange(path, min, max);
    if (expected.failed || usable != expected.usable) std::abort();
    if (usable && (min != expected.min || max != expected.max)) std::abort();
  } catch (const tavrel::ConvertError&) {
    if (!expected.failed) std::abort();
  }
  return 0;
}
