/* What another X client can do to a window it does not own, as a window
 * manager or a stray program might:
 *   x-fault destroy WINDOW-ID   XDestroyWindow from this connection
 *   x-fault kill WINDOW-ID      XKillClient: the server drops the owner's connection */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc != 3 || (strcmp(argv[1], "destroy") != 0 && strcmp(argv[1], "kill") != 0)) {
    fprintf(stderr, "usage: x-fault destroy|kill WINDOW-ID\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "x-fault: cannot open the display\n");
    return 1;
  }
  Window window = (Window)strtoul(argv[2], NULL, 0);
  if (strcmp(argv[1], "destroy") == 0) {
    XDestroyWindow(display, window);
  } else {
    XKillClient(display, window);
  }
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
