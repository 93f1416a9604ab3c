// libFuzzer target: the strict integer conversion and the header reader, each checked against
// an independent reading written here in another way (regular expressions, whole-buffer split);
// and tavrel-batch's reading of headers, held to Step 1's where Step 1 reads a header, and a
// header's lines ended by line feeds alone to the same lines ended by carriage returns.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "grid/header_scan.h"
#include "grid/strict_int.h"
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

// All a header reading gives, or the message of the ConvertError it threw.
struct Outcome {
  std::string error;
  tavrel::CheckedHeader header;
};

template <typename Read>
Outcome ReadOutcome(Read read) {
  Outcome outcome;
  try {
    outcome.header = read();
  } catch (const tavrel::ConvertError& error) {
    outcome.error = error.what();
    if (outcome.error.empty()) std::abort();
  }
  return outcome;
}

bool SameNumber(const std::optional<double>& a, const std::optional<double>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b || (std::isnan(*a) && std::isnan(*b));
}

bool SameOutcome(const Outcome& a, const Outcome& b) {
  if (a.error != b.error) return false;
  const tavrel::HeaderInfo& x = a.header.info;
  const tavrel::HeaderInfo& y = b.header.info;
  const tavrel::GridFormat& f = x.grid.format;
  const tavrel::GridFormat& g = y.grid.format;
  return x.usable == y.usable && (!x.usable || x.range == y.range) &&
         a.header.why == b.header.why && a.header.lenient_reads == b.header.lenient_reads &&
         f.width == g.width && f.height == g.height && f.sample_type == g.sample_type &&
         f.byte_order == g.byte_order && f.storage == g.storage &&
         SameNumber(f.no_data, g.no_data) && f.no_data_slack == g.no_data_slack &&
         x.grid.extent == y.grid.extent && x.grid.units == y.grid.units &&
         x.grid.refusal == y.grid.refusal;
}

// tavrel-batch's reading of the header at `path` (holding `text`), without and with leniency.
void CheckBatchReading(const std::string& path, const std::string& text) {
  const Outcome step1 = ReadOutcome([&] {
    tavrel::CheckedHeader header;
    header.info = tavrel::ReadHeader(path);
    return header;
  });
  for (const bool lenient : {false, true}) {
    const Outcome batch = ReadOutcome([&] { return tavrel::CheckHeader(path, lenient); });
    // A header Step 1 reads is read as Step 1 reads it.
    if (step1.error.empty() && step1.header.info.usable && !SameOutcome(step1, batch)) std::abort();
  }
  // Lines ended by carriage returns, and the same lines ended by line feeds alone.
  if (text.find('\n') != std::string::npos || text.find('\x1a') != std::string::npos) return;
  std::string feeds = text;
  for (char& c : feeds) c = c == '\r' ? '\n' : c;
  const std::string feeds_path = path + ".lf";
  std::ofstream(feeds_path, std::ios::binary | std::ios::trunc) << feeds;
  const Outcome returns = ReadOutcome([&] { return tavrel::CheckHeader(path, false); });
  const Outcome lf = ReadOutcome([&] { return tavrel::CheckHeader(feeds_path, false); });
  if (!SameOutcome(returns, lf)) std::abort();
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
  CheckBatchReading(path, text);
  return 0;
}
