// The viewer on the pictures of rasters GDAL reads: the value of each cell under the cursor read
// through GDAL, as gdallocationinfo reads it. GDAL's tools write and read the rasters (label
// once); without them the test is skipped.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "app/picture_view.h"
#include "app/viewer_window.h"
#include "batch/batch_command.h"
#include "batch/batch_run.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::TempDir;

// What a command writes on its standard output, its last line end dropped.
std::string Output(const std::string& command) {
  std::string text;
  // If the pipe cannot be opened the text stays empty. The command's exit status is not looked at,
  // so a failed command shows only as text that doesn't match.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    ::pclose(pipe);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The event goes straight to the view and is handled before sendEvent returns, so the status text
// can be read right after this call.
void MoveTo(PictureView* view, QPointF point) {
  QMouseEvent move(QEvent::MouseMove, point, view->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(view, &move);
}

// Each pass converts the folder, opens one picture in a viewer of its own and compares the status
// text over four cells with a line built from GDAL's value and the raster's origin and cell size.
TEST(ViewerRaster, TellsTheCellsOfAGeoTiffAndOfABandOfOneAsGdalReadsThem) {
  if (std::system("command -v gdal_translate gdallocationinfo >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no gdal_translate or gdallocationinfo (gdal-bin)";
  }
  TempDir dir;
  const std::string folder = dir.File("tifs");
  // Two int16 bands of 60 x 40 cells, 30 m each from (500000, 4100000), no data -9999 in band
  // 1's first cell; the first band alone as dem.tif.
  ASSERT_EQ(std::system(("mkdir -p '" + folder +
                         "' && /usr/bin/python3 -c \""
                         "import numpy as np; from osgeo import gdal; gdal.UseExceptions(); "
                         "y, x = np.mgrid[0:40, 0:60]; "
                         "ds = gdal.GetDriverByName('GTiff').Create('" +
                         folder +
                         "/two.tif', 60, 40, 2, gdal.GDT_Int16); "
                         "ds.SetGeoTransform((500000, 30, 0, 4100000, 0, -30)); "
                         "a = (x * 11 - y * 7 + 100).astype(np.int16); a[0, 0] = -9999; "
                         "[ds.GetRasterBand(b).SetNoDataValue(-9999) for b in (1, 2)]; "
                         "ds.GetRasterBand(1).WriteArray(a); "
                         "ds.GetRasterBand(2).WriteArray((x * y - 300).astype(np.int16)); "
                         "ds = None\" && gdal_translate -q -b 1 '" +
                         folder + "/two.tif' '" + folder + "/dem.tif'")
                            .c_str()),
            0);
  for (const auto& [options, name, band] :
       {std::tuple<std::vector<std::string>, std::string, int>{{}, "dem.tif", 1},
        {{"--bands", "all"}, "two.tif.t0002", 2}}) {
    SCOPED_TRACE(name);
    // A bar stands beside the map, so the lower left cell (0, 39) isn't covered by a legend.
    std::vector<std::string> args = {"--legend", "bar", "--include", "*.tif"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(folder);
    std::ostringstream err;
    const BatchConsole console{err, false, 80, [] { return 0; }, 1};
    ASSERT_EQ(RunBatch(ParseBatchOptions(args), console), kExitConverted) << err.str();
    const std::string path = folder + "/" + name;
    ViewerWindow viewer;
    // The lambda holds its own copy of the path and lists that one grid.
    viewer.ShowGrid(path, [path] { return std::vector<std::string>{path}; });
    viewer.show();
    // The view fits the picture to its own size, so the window must be up before PointOf gives
    // usable positions.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    PictureView* view = viewer.view();
    ASSERT_FALSE(view->picture().isNull()) << view->note().toStdString();
    // two.tif.t0002 names band 2 for the viewer, while GDAL is asked for the raster itself with -b
    // 2.
    const std::string file = name == "dem.tif" ? folder + "/dem.tif" : folder + "/two.tif";
    // Three corners and an inner cell. Band 1 holds -9999, 749, -173 and 360 there, band 2 holds
    // -300 three times and then 477.
    for (const QPoint cell : {QPoint(0, 0), QPoint(59, 0), QPoint(0, 39), QPoint(37, 21)}) {
      SCOPED_TRACE(std::to_string(cell.x()) + "," + std::to_string(cell.y()));
      const std::string value =
          Output("gdallocationinfo -valonly -b " + std::to_string(band) + " '" + file + "' " +
                 std::to_string(cell.x()) + " " + std::to_string(cell.y()));
      char position[96];
      // The place is the cell's centre, and Y falls as rows go down: cell (37, 21) gives X
      // 501125.00, Y 4099355.00.
      std::snprintf(position, sizeof position, "X %.2f, Y %.2f", 500000 + (cell.x() + 0.5) * 30,
                    4100000 - (cell.y() + 0.5) * 30);
      MoveTo(view, view->PointOf(cell));
      // GDAL prints the stored -9999 where the viewer says "no data", which happens here only at
      // cell (0, 0) of band 1.
      EXPECT_EQ(viewer.StatusText().toStdString(),
                "column " + std::to_string(cell.x()) + ", row " + std::to_string(cell.y()) + " | " +
                    position + " | " + (value == "-9999" ? "no data" : value));
    }
  }
}

}  // namespace
}  // namespace tavrel
