#include "batch/batch_film.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "batch/batch_report.h"
#include "film/folder_film.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "platform/path.h"

namespace tavrel {

namespace {

// A film's line: "<folder>: film 'x.tavrel.apng' <what>".
std::string FilmLine(const std::string& folder, const std::string& path, const std::string& what) {
  return folder + ": film '" + path + "' " + what;
}

std::string LeftOutText(const std::vector<std::string>& left_out) {
  if (left_out.empty()) return {};
  std::string names;
  for (const std::string& name : left_out) names += (names.empty() ? "" : ", ") + name;
  return "; left out, failed: " + names;
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, " in %.1f s", seconds);
  return text;
}

}  // namespace

int MakeFilms(const BatchPlan& plan, const BatchOptions& options,
              const std::map<const FolderPlan*, FolderOutcome>& outcomes, std::ostream& err,
              BatchReport* report) {
  int failures = 0;
  for (const FolderPlan& folder : plan.folders) {
    if (!folder.film) continue;
    const auto found = outcomes.find(&folder);
    const FolderOutcome none;
    const FolderOutcome& outcome = found == outcomes.end() ? none : found->second;
    std::vector<std::string> names = outcome.converted;
    for (const GridResult& done : folder.skipped_grids) names.push_back(done.name);
    std::sort(names.begin(), names.end(), NaturalLess);
    std::vector<std::string> left_out = outcome.failed;
    std::sort(left_out.begin(), left_out.end(), NaturalLess);
    std::vector<FilmFrame> frames;
    for (const std::string& name : names) {
      const std::string grid_path = JoinPath(folder.folder, name);
      frames.push_back({name, grid_path + ".png", ChangeFileExt(grid_path, ".doc")});
    }
    const std::string counted =
        Format(names.size() == 1 ? "%d frame" : "%d frames", {static_cast<int>(names.size())});
    for (const FilmFormat format : {FilmFormat::kApng, FilmFormat::kWebm, FilmFormat::kMp4}) {
      if (!(format == FilmFormat::kApng   ? options.film.apng
            : format == FilmFormat::kWebm ? options.film.webm
                                          : options.film.mp4)) {
        continue;
      }
      const std::string path = FilmPath(folder.folder, FilmExtension(format));
      const auto tell = [&](const char* status, const std::string& what, bool failure) {
        if (!options.quiet || failure) {
          err << EscapeControls(FilmLine(folder.folder, path, what)) << '\n';
        }
        if (report) {
          report->Film(folder.folder, path, status, static_cast<int>(names.size()), left_out,
                       failure ? what : LeftOutText(left_out));
        }
      };
      if (names.empty()) {
        ++failures;
        tell("failed", "not written: no grid was converted", true);
        continue;
      }
      if (options.skip_done && outcome.converted.empty() &&
          FilmIsCurrent(path, frames, options.film)) {
        tell("skipped", "already done: " + counted + LeftOutText(left_out), false);
        continue;
      }
      const auto started = std::chrono::steady_clock::now();
      try {
        WriteFilm(path, format, frames, options.film, folder.settings.no_data);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        tell("written", "written: " + counted + LeftOutText(left_out) + SecondsText(seconds),
             false);
      } catch (const std::runtime_error& error) {
        ++failures;
        tell("failed", std::string("not written: ") + error.what(), true);
      }
    }
  }
  err << std::flush;
  return failures;
}

}  // namespace tavrel
