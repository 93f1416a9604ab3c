#include "app/program.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "app/dialogs.h"
#include "app/main_form.h"
#include "app/tapplication.h"
#include "app/version.h"
#include "app/viewer_window.h"
#include "app/window_watch.h"
#include "png/png_binding.h"

namespace tavrel {

int RunProgram(int argc, char** argv, const std::string& png_library) {
  // Asked for from a terminal or a package's test: answered without a display.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("Tavrel %s\n", kTavrelVersion);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::printf(
        "Usage: Tavrel [Qt options]\n"
        "       Tavrel --view GRID.img [Qt options]\n"
        "\n"
        "Opens the Tavrel window, which turns a folder of raster grids into colour-coded\n"
        "PNG images: Step 1 reads the folder's headers and their common range, Step 2\n"
        "paints each grid as GRID.img.png with its legend.\n"
        "\n"
        "--view GRID.img opens only the viewer, on the picture a conversion wrote for\n"
        "that grid (GRID.img.png, by the window or by tavrel-batch), with the value of\n"
        "the cell under the cursor in its status bar. Wheel, + and - zoom, dragging\n"
        "pans, 0 fits, 1 shows a screen pixel a cell, Esc closes. It only reads files,\n"
        "and shows the picture anew when it is written again.\n"
        "\n"
        "For the command line, see tavrel-batch --help. The user guide is in docs/\n"
        "beside the README (installed in /usr/share/doc/tavrel/docs).\n");
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--view") == 0) {
    std::fprintf(stderr, "Tavrel: --view needs the path of a grid (Tavrel --view GRID.img).\n");
    return 2;
  }
  if (argc >= 3 && std::strcmp(argv[1], "--view") == 0) {
    // Qt's options may follow the grid; the program's own two words are not Qt's.
    std::vector<char*> qt_args{argv[0]};
    qt_args.insert(qt_args.end(), argv + 3, argv + argc);
    qt_args.push_back(nullptr);
    int qt_argc = argc - 2;
    TApplication application(qt_argc, qt_args.data());
    ViewerWindow viewer;
    viewer.setAttribute(Qt::WA_QuitOnClose, true);
    // The name's bytes as given, made absolute: a name need not be text.
    std::error_code error;
    std::string grid = std::filesystem::absolute(argv[2], error).native();
    if (error) grid = argv[2];
    viewer.ShowGrid(grid, [grid] { return std::vector<std::string>{grid}; });
    viewer.show();
    return application.exec();
  }
  TApplication application(argc, argv);
  const PngShutdownOnExit shutdown;
  const bool bound = PngStartupStep(png_library, [](const std::string& message) {
    CurrentDialogs().Message(nullptr, QString::fromLocal8Bit(message.c_str()));
  });
  if (!bound) return 0;

  TForm1 form;
  const NativeWindowWatch watch(form);
  form.show();
  return application.exec();
}

}  // namespace tavrel
