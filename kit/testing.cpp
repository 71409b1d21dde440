// Test hooks (kit_testing.h): everything they inject takes the same event path as real input.
#include "kit/kit_testing.h"

#include "kit/kit_state.h"

using kit::Kit;

namespace {

// Queues the event rather than acting on it, so it takes effect only once PumpMessages takes in
// events.
void PushWindowEvent(Uint8 what) {
  if (!Kit().running) return;
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.windowID = SDL_GetWindowID(Kit().window);
  event.window.event = what;
  SDL_PushEvent(&event);
}

}  // namespace

// PresentFrame calls the hook last, after raising the count, so the first frame of a run passes 1.
// A null hook turns it off. InitializeRuntime resets the count but leaves the hook in place.
void KitTestSetPresentHook(void (*hook)(int presentCount, void* user), void* user) {
  Kit().presentHook = hook;
  Kit().presentHookUser = user;
}

void KitTestInjectKey(int scanCode, int down) {
  if (!Kit().running) return;
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.windowID = SDL_GetWindowID(Kit().window);
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.scancode = kit::ToSdlScancode(scanCode);
  SDL_PushEvent(&event);
}

// The caller's buffer must hold 3 * width * height bytes. Before start-up and after shut-down the
// back buffer's width is 0, which gives -1.
int KitTestReadBackBuffer(unsigned char* rgb, int width, int height) {
  const kit::BackBuffer& back = Kit().back;
  if (!rgb || back.width == 0 || width != back.width || height != back.height) return -1;
  const std::size_t count = static_cast<std::size_t>(width) * height;
  for (std::size_t i = 0; i < count; ++i) {
    // Both depths end up as 0xRRGGBB here, so 0xFF8000 is written as the bytes 255, 128, 0.
    const std::uint32_t pixel = back.colorBits == 16 ? kit::FromRgb565(back.pixels16[i]) : back.pixels32[i];
    rgb[3 * i] = static_cast<unsigned char>(pixel >> 16);
    rgb[3 * i + 1] = static_cast<unsigned char>(pixel >> 8);
    rgb[3 * i + 2] = static_cast<unsigned char>(pixel);
  }
  return 0;
}

void KitTestInjectFocus(int focused) {
  PushWindowEvent(focused ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST);
}

void KitTestInjectClose() { PushWindowEvent(SDL_WINDOWEVENT_CLOSE); }

// One virtual pad at a time: a second attach fails until KitTestDetachJoypad or a shut-down has
// cleared the pointer.
int KitTestAttachJoypad(int gameController) {
  if (!Kit().running || Kit().virtualPad) return -1;
  const SDL_JoystickType type = gameController ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
  const int index = SDL_JoystickAttachVirtual(type, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
  if (index < 0) return -1;
  Kit().virtualPad = SDL_JoystickOpen(index);
  if (!Kit().virtualPad) {
    // Without this a failed open would leave a device plugged in that no pointer here leads to.
    SDL_JoystickDetachVirtual(index);
    return -1;
  }
  return 0;
}

int KitTestSetJoypad(int axisX, int secondButtonDown) {
  SDL_Joystick* joystick = Kit().virtualPad;
  if (!joystick) return -1;
  // The cast keeps 16 bits, so axisX belongs in -32768..32767. SDL applies the new values at its
  // next joystick update, not at once.
  SDL_JoystickSetVirtualAxis(joystick, 0, static_cast<Sint16>(axisX));
  SDL_JoystickSetVirtualButton(joystick, 1, secondButtonDown ? SDL_PRESSED : SDL_RELEASED);
  return 0;
}

void KitTestDetachJoypad() {
  SDL_Joystick* joystick = Kit().virtualPad;
  if (!joystick) return;
  // Read before the close, which ends the pointer's use. The id is needed because detaching takes
  // a device index, and indexes shift as devices come and go.
  const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
  SDL_JoystickClose(joystick);
  Kit().virtualPad = nullptr;
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
  }
}

int KitTestPacingMode() {
  switch (Kit().pacer.mode) {
    case kit::Pacing::Measuring: return 0;
    case kit::Pacing::VSync: return 1;
    case kit::Pacing::Clock: return 2;
  }
  return 0;
}

// RandomUpTo builds its distribution anew on each call, so the same seed and the same calls give
// the same numbers.
void KitTestSeedRandom(unsigned seed) { Kit().random.seed(seed); }

// Skips only PacerWait; PacerAfterPresent still measures, and a present may still block on vsync.
void KitTestSetUnpaced(int unpaced) { Kit().unpaced = unpaced != 0; }

// The pointer is borrowed from the image list, which ShutdownRuntime clears. An index out of range
// or an empty slot gives null.
static const kit::Image* TestImage(int image) {
  const auto& images = Kit().images;
  return image >= 0 && static_cast<std::size_t>(image) < images.size() ? images[image].get() : nullptr;
}

int KitTestImageSize(int image, int* width, int* height) {
  const kit::Image* found = TestImage(image);
  if (!found || !width || !height) return -1;
  *width = found->width;
  *height = found->height;
  return 0;
}

int KitTestReadImage(int image, unsigned* argb, int width, int height) {
  const kit::Image* found = TestImage(image);
  if (!found || !argb || width != found->width || height != found->height) return -1;
  std::copy(found->argb.begin(), found->argb.end(), argb);
  return 0;
}

// Works only where frames go into the window's own surface; with a renderer it returns -1.
int KitTestReadWindow(unsigned char* rgb, int width, int height) {
  if (!Kit().running || !Kit().windowSurface || !rgb) return -1;
  SDL_Surface* surface = SDL_GetWindowSurface(Kit().window);
  if (!surface || surface->w != width || surface->h != height || surface->format->BytesPerPixel != 4) return -1;
  for (int y = 0; y < height; ++y) {
    // Rows are stepped by pitch, in bytes, since a row may be padded beyond width * 4.
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const unsigned char*>(surface->pixels) + y * surface->pitch);
    for (int x = 0; x < width; ++x) {
      Uint8 r = 0, g = 0, b = 0;
      SDL_GetRGB(row[x], surface->format, &r, &g, &b);
      // The output has no padding: at width 640, pixel (2, 1) starts at byte 3 * 642 = 1926.
      unsigned char* out = rgb + 3 * (static_cast<std::size_t>(y) * width + x);
      out[0] = r;
      out[1] = g;
      out[2] = b;
    }
  }
  return 0;
}
