/* destroy_window ID: destroys an X window as another client would, without a close request. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: destroy_window WINDOW_ID\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) return 2;
  XDestroyWindow(display, (Window)strtoul(argv[1], NULL, 0));
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
