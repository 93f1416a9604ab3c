// Rasters of GDAL's formats, whole programs in one run:
// - a folder of ten standard-size int16 GeoTIFFs of real terrain (the Jacksboro fault of
//   tools/real_terrain.py, written as GeoTIFF by gdal_translate) converted by one tavrel-batch
//   run in --compression fast (on every core, its default) against gdaldem color-relief run on
//   each file with the same colour file: `gdaldem_over_tavrel_wall` is how many times longer
//   gdaldem takes (the target is at least 15); one GeoTIFF alone, for the figure;
// - the start of a run on the format's own grids, which never loads the GDAL module, against
//   a run on the same grid as a GeoTIFF, which does: `raster_over_own_wall`;
// - a NetCDF of 100 standard-size time steps (bench/netcdf_series.py writes it through GDAL)
//   to pictures (--bands all) against the same and its APNG film (--animate apng):
//   `film_over_pictures_wall` (the target is at most 1.5);
// - a 20000 x 20000 GeoTIFF, read by bands through GDAL's block cache, against the same grid in
//   the format's own: peak memory and time.
// Needs gdal_translate, gdaldem, python3-gdal and the model (numpy, matplotlib's data); without
// them the benchmarks say so and skip.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "grid/grid.h"
#include "proc_status.h"

namespace tavrel::bench {
namespace {

std::string Root() { return "/tmp/tavrel-bench-gdal-" + std::to_string(::getpid()); }

// The folders, made once: "ten" (ten GeoTIFFs), "one" (one of them), "own" (the model as the
// format's own grid) and "small" with "small-tif" (a small grid and its GeoTIFF, for start-up),
// with the colour file both programs read. False when they cannot be made.
bool MakeFolders() {
  static const bool made = [] {
    const std::string root = Root();
    try {
      WriteRealTerrain(root + "/own", "jacksboro", kStandardGrid.width, kStandardGrid.height);
      WriteRealTerrain(root + "/small", "jacksboro", 64, 48);
    } catch (const std::exception&) {
      return false;
    }
    for (const char* folder : {"/ten", "/one", "/small-tif", "/out"}) {
      std::filesystem::create_directories(root + folder);
    }
    // GDAL reads the grid through a VRT of its raw samples; the GeoTIFF is GDAL's copy of it.
    const auto tif = [&root](const std::string& from, int width, int height,
                             const std::string& to) {
      const std::string vrt = to + ".vrt";
      {
        std::ofstream out(vrt);
        out.precision(17);
        const double west = -84.41375, east = -84.07791666666667;
        const double south = 36.44625, north = 36.73291666666667;
        out << "<VRTDataset rasterXSize=\"" << width << "\" rasterYSize=\"" << height << "\">"
            << "<GeoTransform>" << west << ", " << (east - west) / width << ", 0, " << north
            << ", 0, " << -(north - south) / height << "</GeoTransform>"
            << "<VRTRasterBand dataType=\"Int16\" band=\"1\" subClass=\"VRTRawRasterBand\">"
            << "<NoDataValue>-9999</NoDataValue><SourceFilename relativetoVRT=\"0\">" << root << "/"
            << from << "/jacksboro.img</SourceFilename><ImageOffset>0</ImageOffset>"
            << "<PixelOffset>2</PixelOffset><LineOffset>" << 2 * width
            << "</LineOffset><ByteOrder>LSB</ByteOrder></VRTRasterBand></VRTDataset>";
      }
      const std::string command = "gdal_translate -q -a_srs EPSG:4326 " + vrt + " " + to +
                                  " >/dev/null 2>&1 && rm -f " + vrt;
      return std::system(command.c_str()) == 0;
    };
    if (!tif("own", kStandardGrid.width, kStandardGrid.height, root + "/one/dem.tif") ||
        !tif("small", 64, 48, root + "/small-tif/dem.tif")) {
      return false;
    }
    for (int i = 0; i < 10; ++i) {
      std::filesystem::copy_file(root + "/one/dem.tif",
                                 root + "/ten/dem" + std::to_string(i) + ".tif");
    }
    std::ofstream colors(root + "/colors.txt");
    colors << "nv 255 255 255\n239 40 80 160\n448 60 160 90\n657 230 220 120\n866 160 110 60\n"
              "1075 250 250 250\n";
    return true;
  }();
  return made;
}

bool Run(benchmark::State& state, std::vector<std::string> argv, double& wall) {
  double seconds = 0, peak_mb = 0;
  const std::string program = argv.front();
  if (!RunMeasured(std::move(argv), seconds, peak_mb)) {
    state.SkipWithError((program.substr(program.rfind('/') + 1) + " failed").c_str());
    return false;
  }
  wall += seconds;
  return true;
}

// Each iteration runs `first` and then `second`; `ratio` is the second's wall time over the
// first's, and NAME_s each one's seconds per iteration.
void RunPair(benchmark::State& state, const char* first, const std::vector<std::string>& a,
             const char* second, const std::vector<std::string>& b, const char* ratio) {
  double first_wall = 0, second_wall = 0;
  for (auto _ : state) {
    if (!Run(state, a, first_wall) || !Run(state, b, second_wall)) return;
  }
  const double n = double(state.iterations());
  state.counters[std::string(first) + "_s"] = first_wall / n;
  state.counters[std::string(second) + "_s"] = second_wall / n;
  state.counters[ratio] = second_wall / first_wall;
}

bool FoldersOrSkip(benchmark::State& state) {
  if (std::system("command -v gdaldem >/dev/null 2>&1") != 0 || !MakeFolders()) {
    state.SkipWithError("needs gdal_translate, gdaldem and the model (numpy, matplotlib's data)");
    return false;
  }
  return true;
}

// Arg: 0 the folder of ten GeoTIFFs, 1 one GeoTIFF alone.
void BM_GeoTiffsAgainstGdaldem(benchmark::State& state) {
  if (!FoldersOrSkip(state)) return;
  const std::string root = Root();
  const std::string folder = root + (state.range(0) == 0 ? "/ten" : "/one");
  const std::vector<std::string> tavrel = {
      TAVREL_BATCH_PATH, "--quiet", "--compression", "fast",  "--color-file", root + "/colors.txt",
      "--legend",        "none",    "--include",     "*.tif", folder};
  const std::vector<std::string> gdaldem = {
      "/bin/sh", "-c",
      "for f in " + folder + "/*.tif; do gdaldem color-relief -q -of PNG \"$f\" " + root +
          "/colors.txt " + root + "/out/$(basename \"$f\").png || exit 1; done"};
  RunPair(state, "tavrel", tavrel, "gdaldem", gdaldem, "gdaldem_over_tavrel_wall");
}
BENCHMARK(BM_GeoTiffsAgainstGdaldem)
    ->ArgName("one")
    ->DenseRange(0, 1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// A small grid of the format's own (no GDAL module) against the same as a GeoTIFF (the module
// and GDAL's libraries loaded): the start-up a run on the own format keeps.
void BM_OwnFormatStartsWithoutGdal(benchmark::State& state) {
  if (!FoldersOrSkip(state)) return;
  const std::string root = Root();
  const std::vector<std::string> own = {TAVREL_BATCH_PATH, "--quiet", root + "/small"};
  const std::vector<std::string> raster = {TAVREL_BATCH_PATH, "--quiet", "--include", "*.tif",
                                           root + "/small-tif"};
  RunPair(state, "own", own, "raster", raster, "raster_over_own_wall");
}
BENCHMARK(BM_OwnFormatStartsWithoutGdal)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// The folder "series": one NetCDF of 100 standard-size int16 time steps, written by GDAL.
bool MakeSeriesFolder() {
  static const bool made = [] {
    const std::string folder = Root() + "/series";
    std::filesystem::create_directories(folder);
    const std::string command = std::string("/usr/bin/python3 ") + TAVREL_NETCDF_SERIES + " " +
                                folder + "/series.nc 100 >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }();
  return made;
}

// Each iteration converts the series' bands to pictures, then the same with their APNG film.
void BM_NetCdfSeriesFilm(benchmark::State& state) {
  if (!MakeSeriesFolder()) {
    state.SkipWithError("needs python3-gdal and numpy");
    return;
  }
  const std::string folder = Root() + "/series";
  const std::vector<std::string> pictures = {TAVREL_BATCH_PATH, "--quiet", "--bands", "all",
                                             "--include",       "*.nc",    folder};
  std::vector<std::string> film = pictures;
  film.insert(film.end() - 1, {"--animate", "apng"});
  RunPair(state, "pictures", pictures, "film", film, "film_over_pictures_wall");
}
BENCHMARK(BM_NetCdfSeriesFilm)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A 20000 x 20000 int16 landscape (gradients, holes of no data) as a grid of the format's own
// (800 MB) and as a tiled, compressed GeoTIFF of the same samples: "large-own" and "large-tif".
bool MakeLargeFolders() {
  static const bool made = [] {
    constexpr int kSide = 20000;
    const std::string root = Root();
    std::filesystem::create_directories(root + "/large-own");
    std::filesystem::create_directories(root + "/large-tif");
    {
      std::ofstream grid(root + "/large-own/huge.img", std::ios::binary);
      std::vector<std::int16_t> row(kSide);
      for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
          const bool hole = (x / 500 + y / 500) % 13 == 0;
          row[static_cast<std::size_t>(x)] =
              hole ? NoDataValue : static_cast<std::int16_t>((x / 8 + y / 11) % 2000);
        }
        grid.write(reinterpret_cast<const char*>(row.data()), kSide * 2);
      }
      std::ofstream(root + "/large-own/huge.doc")
          << "columns : " << kSide << "\r\nrows : " << kSide
          << "\r\nmin. value  : 0\r\nmax. value  : 1999\r\nflag value  : -9999\r\n";
    }
    const std::string vrt = root + "/large.vrt";
    std::ofstream(vrt) << "<VRTDataset rasterXSize=\"" << kSide << "\" rasterYSize=\"" << kSide
                       << "\"><VRTRasterBand dataType=\"Int16\" band=\"1\" "
                          "subClass=\"VRTRawRasterBand\"><NoDataValue>-9999</NoDataValue>"
                          "<SourceFilename relativetoVRT=\"0\">"
                       << root << "/large-own/huge.img</SourceFilename><ImageOffset>0"
                       << "</ImageOffset><PixelOffset>2</PixelOffset><LineOffset>" << 2 * kSide
                       << "</LineOffset><ByteOrder>LSB</ByteOrder></VRTRasterBand></VRTDataset>";
    const std::string command = "gdal_translate -q -co TILED=YES -co COMPRESS=DEFLATE " + vrt +
                                " " + root + "/large-tif/huge.tif >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }();
  return made;
}

// Peak memory (MB) of one run over each: `tif_over_own_peak` is the GeoTIFF's over the grid's.
// Arg: jobs.
void BM_LargeGeoTiffAgainstOwnGrid(benchmark::State& state) {
  if (std::system("command -v gdal_translate >/dev/null 2>&1") != 0 || !MakeLargeFolders()) {
    state.SkipWithError("needs gdal_translate");
    return;
  }
  const std::string root = Root();
  const std::string jobs = std::to_string(state.range(0));
  double own_s = 0, tif_s = 0, own_mb = 0, tif_mb = 0;
  for (auto _ : state) {
    double seconds = 0, peak = 0;
    if (!RunMeasured({TAVREL_BATCH_PATH, "--quiet", "--jobs", jobs, root + "/large-own"}, seconds,
                     peak)) {
      state.SkipWithError("tavrel-batch failed on the grid");
      return;
    }
    own_s += seconds;
    own_mb = std::max(own_mb, peak);
    if (!RunMeasured({TAVREL_BATCH_PATH, "--quiet", "--jobs", jobs, "--include", "*.tif",
                      root + "/large-tif"},
                     seconds, peak)) {
      state.SkipWithError("tavrel-batch failed on the GeoTIFF");
      return;
    }
    tif_s += seconds;
    tif_mb = std::max(tif_mb, peak);
  }
  const double n = double(state.iterations());
  state.counters["own_s"] = own_s / n;
  state.counters["tif_s"] = tif_s / n;
  state.counters["own_peak_MB"] = own_mb;
  state.counters["tif_peak_MB"] = tif_mb;
  state.counters["tif_over_own_peak"] = tif_mb / own_mb;
}
BENCHMARK(BM_LargeGeoTiffAgainstOwnGrid)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace tavrel::bench

int main(int argc, char** argv) {
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  std::filesystem::remove_all(tavrel::bench::Root());
  return 0;
}
