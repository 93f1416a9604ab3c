#include "app/program.h"

#include <cstdio>
#include <cstring>

#include "app/dialogs.h"
#include "app/main_form.h"
#include "app/tapplication.h"
#include "app/version.h"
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
        "Opens the Tavrel window, which turns a folder of raster grids into colour-coded PNG\n"
        "images. For the command line, see tavrel-batch --help.\n");
    return 0;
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
