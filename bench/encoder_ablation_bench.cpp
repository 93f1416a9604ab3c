// Each rule of our PNG encoder against the encoder without it, over the encoder's corpus
// (tools/encoder_corpus.h: real terrain in crops and ramps, shaded relief, nearest-resampled
// terrain, a coarse topography, noisy samples, a class map, low land, synthetic hills, simple
// pictures), in one run: the corpus's pictures are painted once, then each benchmark encodes
// every one of them in a mode with one rule turned off (EncoderRulesForTesting), the first of
// each mode with every rule on. Counters: the corpus's encode processor time and bytes, their
// shares against every rule on (`time_share`, `bytes_share`: what turning the rule off adds to
// the corpus's, in per cent, negative when it saves; `time_mean`, `bytes_mean`: the same for a
// picture, on average, so that small pictures count as much as large ones), and the largest
// share of the default's bytes over the corpus's pictures of real content (`worst_vs_default`,
// its picture in the label). BM_CorpusPicture
// gives each picture's time and its bytes against the default's with every rule on.
// A rule that adds under 2 % of either time or bytes on the corpus does not earn its place.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <QGuiApplication>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "encoder_corpus.h"
#include "png/deflate_png.h"
#include "png/png_binding.h"

namespace tavrel::bench {
namespace {

const std::string& Folder() {
  static const std::string folder = "/tmp/tavrel-bench-ablation-" + std::to_string(::getpid());
  return folder;
}

struct Picture {
  tools::CorpusEntry entry;
  tools::CorpusPicture picture;
  std::uintmax_t default_bytes = 0;
};

// The PNG of `p` in `mode`; its bytes.
std::uintmax_t Encode(const tools::CorpusPicture& p, PngCompression mode, const std::string& path) {
  std::filesystem::remove(path);
  PngEncoder encoder(path, PngCreate::kNew, p.width, p.height, "bench", p.alpha, mode);
  std::vector<const Pixel*> rows;
  for (int y = 0; y < p.height; ++y) rows.push_back(p.Row(y));
  encoder.WritePixelRows(rows.data(), p.height, p.width, p.alpha);
  if (!encoder.Finish().written) return 0;
  return std::filesystem::file_size(path);
}

const std::vector<Picture>& Corpus() {
  static const std::vector<Picture> corpus = [] {
    std::vector<Picture> pictures;
    std::string why;
    for (tools::CorpusEntry& entry : tools::WriteEncoderCorpus(Folder() + "/grids", &why)) {
      Picture p{entry, tools::PaintCorpusEntry(entry), 0};
      p.default_bytes = Encode(p.picture, PngCompression::kDefault, Folder() + "/default.png");
      pictures.push_back(std::move(p));
    }
    if (pictures.empty()) std::fprintf(stderr, "no corpus: %s\n", why.c_str());
    return pictures;
  }();
  return corpus;
}

// The rules, by the benchmarks' `rule` argument: 0 every rule on, then each turned off.
struct Rule {
  const char* name;
  void (*off)(EncoderRules&);
};
const Rule kRules[] = {
    {"every rule", [](EncoderRules&) {}},
    {"palette", [](EncoderRules& r) { r.palette = false; }},
    {"way None", [](EncoderRules& r) { r.filter_ways &= ~1u; }},
    {"way Sub", [](EncoderRules& r) { r.filter_ways &= ~2u; }},
    {"way Up", [](EncoderRules& r) { r.filter_ways &= ~4u; }},
    {"way Paeth", [](EncoderRules& r) { r.filter_ways &= ~8u; }},
    {"ISA-L", [](EncoderRules& r) { r.quick_deflate = false; }},
    {"richer level where the sample bands ask", [](EncoderRules& r) { r.richer_level = false; }},
    {"rows as they are at the richer level",
     [](EncoderRules& r) { r.none_at_richer_level = false; }},
    {"small: default's way judged", [](EncoderRules& r) { r.small_default_judged = false; }},
};

// The processor time of this thread, in seconds: steadier than the wall time on a machine that
// other work shares.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Each picture's time and bytes with every rule on, by mode, from the first benchmark of each.
struct Measured {
  std::vector<double> seconds;
  std::vector<double> bytes;
};
std::map<int, Measured>& EveryRule() {
  static std::map<int, Measured> measured;
  return measured;
}

void BM_Ablation(benchmark::State& state) {
  const auto mode = static_cast<PngCompression>(state.range(0));
  const Rule& rule = kRules[state.range(1)];
  const std::vector<Picture>& corpus = Corpus();
  if (corpus.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  EncoderRules& rules = EncoderRulesForTesting();
  rules = EncoderRules{};
  rule.off(rules);
  const std::string path = Folder() + "/ablation.png";
  Measured now{std::vector<double>(corpus.size()), std::vector<double>(corpus.size())};
  for (auto _ : state) {
    for (std::size_t i = 0; i < corpus.size(); ++i) {
      const double start = ThreadSeconds();
      const auto size = static_cast<double>(Encode(corpus[i].picture, mode, path));
      now.seconds[i] += ThreadSeconds() - start;
      if (size == 0) state.SkipWithError("not written");
      now.bytes[i] = size;
    }
  }
  rules = EncoderRules{};
  for (double& s : now.seconds) s /= static_cast<double>(state.iterations());
  // The first benchmark of a mode has every rule on: the others' reference.
  const int m = static_cast<int>(mode);
  if (state.range(1) == 0) EveryRule()[m] = now;
  const Measured& every = EveryRule()[m];
  double seconds = 0, bytes = 0, every_seconds = 0, every_bytes = 0;
  double time_mean = 0, bytes_mean = 0, worst = 0;
  std::string worst_name;
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    seconds += now.seconds[i];
    bytes += now.bytes[i];
    every_seconds += every.seconds[i];
    every_bytes += every.bytes[i];
    time_mean += now.seconds[i] / every.seconds[i] - 1;
    bytes_mean += now.bytes[i] / every.bytes[i] - 1;
    const double ratio = now.bytes[i] / static_cast<double>(corpus[i].default_bytes);
    if (!corpus[i].entry.simple && ratio > worst) {
      worst = ratio;
      worst_name = corpus[i].entry.name;
    }
  }
  const auto n = static_cast<double>(corpus.size());
  state.SetLabel(std::string(rule.name) + (state.range(1) ? " off" : " on") + "; worst " +
                 worst_name);
  state.counters["corpus_cpu_ms"] = 1000 * seconds;
  state.counters["corpus_bytes"] = bytes;
  // What turning the rule off adds, in per cent: over the whole corpus, and a picture's mean.
  state.counters["time_share"] = 100 * (seconds / every_seconds - 1);
  state.counters["bytes_share"] = 100 * (bytes / every_bytes - 1);
  state.counters["time_mean"] = 100 * time_mean / n;
  state.counters["bytes_mean"] = 100 * bytes_mean / n;
  state.counters["worst_vs_default"] = worst;
}
BENCHMARK(BM_Ablation)
    ->ArgNames({"mode", "rule"})
    ->ArgsProduct({{1, 2}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);

// Each picture of the corpus in each mode, every rule on: time, bytes and their share of the
// default's bytes.
void BM_CorpusPicture(benchmark::State& state) {
  const auto mode = static_cast<PngCompression>(state.range(0));
  const std::vector<Picture>& corpus = Corpus();
  const auto index = static_cast<std::size_t>(state.range(1));
  if (index >= corpus.size()) {
    state.SkipWithError("no such picture");
    return;
  }
  const Picture& p = corpus[index];
  EncoderRulesForTesting() = EncoderRules{};
  const std::string path = Folder() + "/picture.png";
  std::uintmax_t bytes = 0;
  for (auto _ : state) bytes = Encode(p.picture, mode, path);
  state.SetLabel(p.entry.name);
  state.counters["png_bytes"] = static_cast<double>(bytes);
  state.counters["vs_default"] = static_cast<double>(bytes) / static_cast<double>(p.default_bytes);
}
BENCHMARK(BM_CorpusPicture)
    ->ArgNames({"mode", "picture"})
    ->ArgsProduct({{0, 1, 2}, benchmark::CreateDenseRange(0, 26, 1)})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.2);

}  // namespace
}  // namespace tavrel::bench

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  if (!tavrel::LoadPngLibrary(tavrel::kPngLibraryName)) return 1;
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  tavrel::FreePngLibrary();
  std::filesystem::remove_all(tavrel::bench::Folder());
  return 0;
}
