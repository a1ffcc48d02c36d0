/* launch_timer: how long a program takes from being started to showing its window.
 *
 *   launch_timer TITLE-PATTERN -- COMMAND [ARGUMENT...]
 *
 * Watches the root window for SubstructureNotify before forking, then prints two times in
 * milliseconds since the fork: the MapNotify of the first top-level window whose title matches
 * TITLE-PATTERN (a shell pattern; a window titled only after its map counts from its map), and
 * the last paint of that window (its last XDamage event
 * before 300 ms without any, or 5 s). Ends the program's process group afterwards.
 * Exit status 0 on success, 2 when the program ended or timed out before its window appeared. */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <errno.h>
#include <fnmatch.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kMapTimeoutMs = 60000, kQuietMs = 300, kPaintTimeoutMs = 5000 };

static double nowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* The window's title: _NET_WM_NAME (UTF-8) when set, else WM_NAME. Caller frees. */
static char* windowTitle(Display* display, Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = NULL;
  if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data && type == utf8) {
    char* title = strndup((char*)data, count);
    XFree(data);
    return title;
  }
  if (data) XFree(data);
  char* name = NULL;
  if (XFetchName(display, window, &name) && name) {
    char* title = strdup(name);
    XFree(name);
    return title;
  }
  return NULL;
}

/* Waits up to `timeoutMs` for the next X event; false when none came. */
static int nextEvent(Display* display, XEvent* event, double timeoutMs) {
  while (!XPending(display)) {
    if (timeoutMs <= 0) return 0;
    struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
    double start = nowMs();
    int ready = poll(&fd, 1, (int)timeoutMs + 1);
    if (ready < 0 && errno != EINTR) return 0;
    timeoutMs -= nowMs() - start;
  }
  XNextEvent(display, event);
  return 1;
}

static void endGroup(pid_t child) {
  kill(-child, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (waitpid(child, NULL, WNOHANG) == child) {
      kill(-child, SIGKILL); /* helpers the program left behind in its group */
      return;
    }
    usleep(100000);
  }
  kill(-child, SIGKILL);
  waitpid(child, NULL, 0);
}

int main(int argc, char** argv) {
  if (argc < 4 || strcmp(argv[2], "--") != 0) {
    fprintf(stderr, "usage: %s TITLE-PATTERN -- COMMAND [ARGUMENT...]\n", argv[0]);
    return 64;
  }
  const char* pattern = argv[1];
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "launch_timer: cannot open the display\n");
    return 1;
  }
  int damageEvent, damageError;
  if (!XDamageQueryExtension(display, &damageEvent, &damageError)) {
    fprintf(stderr, "launch_timer: the X server has no DAMAGE extension\n");
    return 1;
  }
  Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  double start = nowMs();
  pid_t child = fork();
  if (child < 0) {
    perror("fork");
    return 1;
  }
  if (child == 0) {
    setsid();
    close(ConnectionNumber(display));
    execvp(argv[3], argv + 3);
    perror(argv[3]);
    _exit(127);
  }

  /* The window appears. */
  Window shown = None, candidate = None;
  double mapped = 0, candidateMapped = 0;
  while (shown == None) {
    XEvent event;
    double left = kMapTimeoutMs - (nowMs() - start);
    if (!nextEvent(display, &event, left > 100 ? 100 : left)) {
      if (waitpid(child, NULL, WNOHANG) == child || left <= 0) {
        fprintf(stderr, "launch_timer: %s showed no window titled \"%s\"\n", argv[3], pattern);
        endGroup(child);
        return 2;
      }
      continue;
    }
    double at = nowMs();
    Window window;
    if (event.type == MapNotify && event.xmap.event == root && !event.xmap.override_redirect) {
      window = event.xmap.window;
    } else if (event.type == PropertyNotify && event.xproperty.window == candidate) {
      window = candidate;
    } else {
      continue;
    }
    char* title = windowTitle(display, window);
    if (title && fnmatch(pattern, title, 0) == 0) {
      shown = window;
      mapped = window == candidate ? candidateMapped : at;
    } else if (window != candidate) {
      /* Some programs name their window only after mapping it: it was visible from the map on. */
      candidate = window;
      candidateMapped = at;
      XSelectInput(display, candidate, PropertyChangeMask);
    }
    free(title);
  }
  if (candidate != None && candidate != shown) XSelectInput(display, candidate, NoEventMask);

  /* Its painting settles. */
  Damage damage = XDamageCreate(display, shown, XDamageReportRawRectangles);
  XSync(display, False);
  double painted = mapped;
  for (;;) {
    XEvent event;
    double sinceMap = nowMs() - mapped;
    if (sinceMap >= kPaintTimeoutMs) break;
    double wait = kQuietMs - (nowMs() - painted);
    if (kPaintTimeoutMs - sinceMap < wait) wait = kPaintTimeoutMs - sinceMap;
    if (!nextEvent(display, &event, wait)) break;
    if (event.type == damageEvent + XDamageNotify) painted = nowMs();
  }
  XDamageDestroy(display, damage);
  XSync(display, False); /* before the window goes, and the damage object with it */

  printf("%.1f %.1f\n", mapped - start, painted - start);
  fflush(stdout);
  endGroup(child);
  XCloseDisplay(display);
  return 0;
}
