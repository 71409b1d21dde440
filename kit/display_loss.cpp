// A display that goes away under the game. Xlib's own handler for a broken connection calls
// exit(), whose clean-up then runs the GL driver's destructors on a connection that is gone;
// the kit ends the process at once instead, with a line in the log first.
#include "kit/kit_state.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace kit {

namespace {

// Xlib's handler types, with Display* as an opaque pointer: the kit does not link Xlib, it
// reaches the copy SDL has already loaded.
using IoErrorHandler = int (*)(void*);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);

int DisplayLost(void*) {
  LogLine("Lost the connection to the display: ending at once (exit code %d)", kExitDisplayLost);
  std::fputs("Lost the connection to the display\n", stderr);
  ReleaseInstanceLock();
  _exit(kExitDisplayLost);  // Xlib would exit() as soon as a handler returned
}

}  // namespace

void WatchDisplayConnection() {
  if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) return;
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!xlib) {
    LogLine("Cannot watch the display connection: %s", dlerror());
    return;
  }
  const auto setHandler =
      reinterpret_cast<SetIoErrorHandler>(dlsym(xlib, "XSetIOErrorHandler"));
  if (setHandler) {
    setHandler(&DisplayLost);
  } else {
    LogLine("Cannot watch the display connection: %s", dlerror());
  }
  dlclose(xlib);  // only drops the reference this call took; SDL keeps the library loaded
}

}  // namespace kit
