#include "batch/batch_report.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace tavrel {

namespace {

// The length of the UTF-8 sequence at text[i], or 0 when the bytes there are not one.
std::size_t Utf8Length(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  const std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                             : lead >= 0xE0                 ? 3
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                                                            : 0;
  if (length == 0 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = c < 0x80 ? 1 : Utf8Length(text, i);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F || length == 0) {
      // Control characters, and bytes that are not UTF-8 taken as Latin-1.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      json += escaped;
    } else {
      json.append(text, i, length);
      i += length;
      continue;
    }
    ++i;
  }
  return json + "\"";
}

BatchReport::BatchReport(const std::string& path) {
  if (path == "-") return;
  file_ = std::make_unique<BinaryWriter>(path, BinaryWriter::Create::kReplace);
  if (!file_->ok()) throw IoError::FromErrno(file_->error());
}

void BatchReport::Line(const std::string& json) {
  const std::string line = json + "\n";
  if (file_) {
    file_->Write(line.data(), line.size());  // one write: a line is whole or absent
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void BatchReport::Grid(const std::string& folder, const GridResult& result, const char* status) {
  std::string json = "{\"folder\":" + JsonString(folder) + ",\"grid\":" + JsonString(result.name) +
                     ",\"status\":\"" + status + "\",\"message\":" + JsonString(result.message) +
                     ",\"range\":";
  json += result.range ? "[" + std::to_string(result.range->min) + "," +
                             std::to_string(result.range->max) + "]"
                       : std::string("null");
  json += ",\"outputs\":[";
  const std::string path = JoinPath(folder, result.name);
  for (std::size_t i = 0; i < result.outputs.size(); ++i) {
    const std::string file = result.name + result.outputs[i];
    const std::optional<std::uint64_t> bytes = FileSize(path + result.outputs[i]);
    json += (i > 0 ? ",{\"file\":" : "{\"file\":") + JsonString(file) +
            ",\"bytes\":" + (bytes ? std::to_string(*bytes) : std::string("null")) + "}";
  }
  json += "],\"seconds\":" + Number(result.seconds) + "}";
  Line(json);
}

void BatchReport::Summary(const BatchTotals& totals, double seconds, bool interrupted,
                          const std::vector<std::pair<std::string, std::string>>& failed_folders) {
  std::string folders;
  for (const auto& [folder, message] : failed_folders) {
    folders += std::string(folders.empty() ? "" : ",") + "{\"folder\":" + JsonString(folder) +
               ",\"message\":" + JsonString(message) + "}";
  }
  Line("{\"summary\":true,\"converted\":" + std::to_string(totals.converted) + ",\"skipped\":" +
       std::to_string(totals.skipped) + ",\"failed\":" + std::to_string(totals.failed) +
       ",\"stopped\":" + std::to_string(totals.stopped) + ",\"not_started\":" +
       std::to_string(totals.not_started) + ",\"interrupted\":" + (interrupted ? "true" : "false") +
       ",\"seconds\":" + Number(seconds) + ",\"failed_folders\":[" + folders + "]}");
}

}  // namespace tavrel
