/* Reports every top-level window that is shown on the display, from whichever
 * client: prints "watching" once it watches, then "mapped 0xID" for each
 * window mapped on the root. When its standard input ends it makes a round
 * trip to the server first, so every map the server made before then is
 * printed, and exits. Usage: x-maps < pipe */
#include <X11/Xlib.h>
#include <poll.h>
#include <stdio.h>
#include <unistd.h>

static void print_events(Display* display) {
  while (XPending(display)) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(display)) {
      printf("mapped 0x%lx%s\n", event.xmap.window, event.xmap.override_redirect ? " override-redirect" : "");
    }
  }
  fflush(stdout);
}

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "x-maps: cannot open the display\n");
    return 1;
  }
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  printf("watching\n");
  fflush(stdout);
  struct pollfd fds[2] = {{.fd = ConnectionNumber(display), .events = POLLIN},
                          {.fd = STDIN_FILENO, .events = POLLIN}};
  for (;;) {
    print_events(display);
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) {
      char buffer[64];
      if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
    }
  }
  XSync(display, False);
  print_events(display);
  XCloseDisplay(display);
  return 0;
}
