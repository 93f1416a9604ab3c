#include "app/program.h"

#include "app/dialogs.h"
#include "app/main_form.h"
#include "app/tapplication.h"
#include "app/window_watch.h"
#include "png/png_binding.h"

namespace tavrel {

int RunProgram(int argc, char** argv, const std::string& png_library) {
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
