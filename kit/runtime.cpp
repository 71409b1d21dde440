// Settings, start-up and shut-down, the window's events and the presentation of a frame.
#include "kit/kit.h"
#include "kit/kit_state.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kit {

namespace {

// SDL falls back to these when there is no display at all; a window there is never seen,
// so they count only when the user asked for them by name.
bool HeadlessDriverAllowed(const char* driver) {
  if (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) return true;
  const char* wanted = std::getenv("SDL_VIDEODRIVER");
  return wanted && SDL_strcasecmp(wanted, driver) == 0;
}

void ReleaseRuntime() {
  State& k = Kit();
  CloseJoypad();
  if (k.texture) SDL_DestroyTexture(k.texture);
  if (k.renderer) SDL_DestroyRenderer(k.renderer);
  if (k.window) SDL_DestroyWindow(k.window);
  k.texture = nullptr;
  k.renderer = nullptr;
  k.window = nullptr;
  k.virtualPad = nullptr;  // SDL_Quit unplugs it
  SDL_Quit();
  k.back = BackBuffer{};
  k.input = Input{};
  k.running = false;
  ReleaseInstanceLock();
}

int FailStart() {
  ReleaseRuntime();
  LogClose();
  return -1;
}

bool Native(const SDL_RendererInfo& info, Uint32 format) {
  for (Uint32 i = 0; i < info.num_texture_formats; ++i) {
    if (info.texture_formats[i] == format) return true;
  }
  return false;
}

bool Xrgb(Uint32 format) { return format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888; }

// A 16-bit back buffer goes into a 32-bit texture the renderer takes as it is, widened by our
// own conversion: an RGB565 texture would be converted by SDL on every frame, far slower.
// The renderer's own RGB565 texture is the fallback.
bool CreateScreenTexture(const SDL_RendererInfo& info) {
  State& k = Kit();
  const Settings& s = k.settings;
  k.convertOnPresent = false;
  k.screenFormat = SDL_PIXELFORMAT_RGB888;
  if (s.colorBits == 16) {
    const Uint32 window = SDL_GetWindowPixelFormat(k.window);
    for (const Uint32 format : {window, Uint32{SDL_PIXELFORMAT_RGB888}, Uint32{SDL_PIXELFORMAT_ARGB8888}}) {
      if (Xrgb(format) && Native(info, format)) {
        k.screenFormat = format;
        k.convertOnPresent = true;
        break;
      }
    }
    if (!k.convertOnPresent) k.screenFormat = SDL_PIXELFORMAT_RGB565;
  }
  k.texture = SDL_CreateTexture(k.renderer, k.screenFormat, SDL_TEXTUREACCESS_STREAMING, s.width, s.height);
  if (!k.texture && k.convertOnPresent) {
    k.convertOnPresent = false;
    k.screenFormat = SDL_PIXELFORMAT_RGB565;
    k.texture = SDL_CreateTexture(k.renderer, k.screenFormat, SDL_TEXTUREACCESS_STREAMING, s.width, s.height);
  }
  if (k.texture) SDL_SetTextureBlendMode(k.texture, SDL_BLENDMODE_NONE);
  return k.texture != nullptr;
}

// An OpenGL renderer whose GL draws on the CPU (Mesa's llvmpipe on a machine without a
// graphics driver, Xvfb): a frame there costs milliseconds of many threads' work.
const char* SoftwareGl(const SDL_RendererInfo& info) {
  if (!info.name || std::strncmp(info.name, "opengl", 6) != 0 || !SDL_GL_GetCurrentContext()) return nullptr;
  using GetString = const unsigned char* (*)(unsigned);
  const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  constexpr unsigned kGlRenderer = 0x1F01;
  const char* name = getString ? reinterpret_cast<const char*>(getString(kGlRenderer)) : nullptr;
  if (!name) return nullptr;
  for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer"}) {
    if (std::strstr(name, software)) return name;
  }
  return nullptr;
}

// Where the renderer works in software anyway, a window drawn 1:1 is better served by its
// own surface: the back buffer goes straight into it, with no texture and no second copy.
bool UseWindowSurface() {
  State& k = Kit();
  const Settings& s = k.settings;
  SDL_DestroyRenderer(k.renderer);
  k.renderer = nullptr;
  // The window's own pixels, not a texture SDL would keep behind the surface.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  const SDL_Surface* surface = SDL_GetWindowSurface(k.window);
  if (surface && surface->w == s.width && surface->h == s.height && Xrgb(surface->format->format)) {
    k.windowSurface = true;
    k.convertOnPresent = s.colorBits == 16;
    k.screenFormat = surface->format->format;
    return true;
  }
  k.renderer = SDL_CreateRenderer(k.window, -1, 0);
  return false;
}

bool OpenWindow() {
  State& k = Kit();
  const Settings& s = k.settings;
  // Hidden until the renderer exists: making a GL renderer may replace the window, which
  // would otherwise flash on the screen twice.
  const Uint32 flags = SDL_WINDOW_HIDDEN | (s.windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  k.window = SDL_CreateWindow(s.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              s.width, s.height, flags);
  if (!k.window) {
    ReportStartFailure("Cannot open the window: %s", SDL_GetError());
    return false;
  }
  // vsync on for now; the pacer keeps it only where it really blocks at the right rate.
  k.renderer = SDL_CreateRenderer(k.window, -1, SDL_RENDERER_PRESENTVSYNC);
  if (!k.renderer) k.renderer = SDL_CreateRenderer(k.window, -1, 0);
  SDL_RendererInfo info{};
  if (k.renderer) SDL_GetRendererInfo(k.renderer, &info);
  k.windowSurface = false;
  const char* softwareGl = k.renderer ? SoftwareGl(info) : nullptr;
  std::string setAside = softwareGl ? std::string(" (") + info.name + " on " + softwareGl + " set aside)" : "";
  if (k.renderer && s.windowed && ((info.flags & SDL_RENDERER_SOFTWARE) != 0 || softwareGl) && UseWindowSurface()) {
    SDL_ShowWindow(k.window);
    LogLine("Video driver: %s; no renderer%s: the window's own surface, %s%s", SDL_GetCurrentVideoDriver(),
            setAside.c_str(), SDL_GetPixelFormatName(k.screenFormat),
            k.convertOnPresent ? ", filled from RGB565" : "");
    return true;
  }
  if (!k.renderer) {
    ReportStartFailure("Cannot create a renderer: %s", SDL_GetError());
    return false;
  }
  SDL_GetRendererInfo(k.renderer, &info);
  if (!s.windowed) SDL_RenderSetLogicalSize(k.renderer, s.width, s.height);
  // Only a letterboxed full screen has parts the frame's copy does not paint.
  k.clearOnPresent = !s.windowed;
  if (!CreateScreenTexture(info)) {
    ReportStartFailure("Cannot create the screen texture: %s", SDL_GetError());
    return false;
  }
  SDL_ShowWindow(k.window);
  LogLine("Video driver: %s; renderer: %s; screen texture: %s%s", SDL_GetCurrentVideoDriver(), info.name,
          SDL_GetPixelFormatName(k.screenFormat), k.convertOnPresent ? ", filled from RGB565" : "");
  return true;
}

// The back buffer into 32-bit rows `pitch` bytes apart.
void CopyBackBuffer(void* pixels, int pitch) {
  const BackBuffer& back = Kit().back;
  const auto width = static_cast<std::size_t>(back.width);
  auto* out = static_cast<unsigned char*>(pixels);
  const bool packed = pitch == back.width * 4;
  const int rows = packed ? 1 : back.height;
  const std::size_t count = packed ? width * back.height : width;
  for (int y = 0; y < rows; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(out + static_cast<std::size_t>(y) * pitch);
    if (back.colorBits == 16) {
      Rgb565ToXrgb8888(back.pixels16.data() + y * width, row, count);
    } else if (Kit().screenFormat == SDL_PIXELFORMAT_ARGB8888) {
      // Opaque, should the window's alpha ever count.
      const std::uint32_t* in = back.pixels32.data() + y * width;
      for (std::size_t i = 0; i < count; ++i) row[i] = in[i] | 0xFF000000u;
    } else {
      std::memcpy(row, back.pixels32.data() + y * width, count * 4);
    }
  }
}

}  // namespace

// SDL's event queue allocates an entry whenever it holds more events than ever before, and
// keeps freed entries for reuse: filling it once here keeps a burst of input later off the heap.
void ReserveEventQueue() {
  constexpr int kEntries = 128;
  SDL_Event event{};
  event.type = SDL_USEREVENT;
  for (int i = 0; i < kEntries; ++i) SDL_PushEvent(&event);
  SDL_FlushEvent(SDL_USEREVENT);
}

void FillScreen() {
  State& k = Kit();
  const BackBuffer& back = k.back;
  if (k.windowSurface) {
    SDL_Surface* surface = SDL_GetWindowSurface(k.window);
    // A surface made anew must still be the one the copy writes: 32-bit rows of this size.
    if (!surface || surface->w != back.width || surface->h != back.height ||
        surface->format->format != k.screenFormat) {
      return;
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    CopyBackBuffer(surface->pixels, surface->pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    return;
  }
  if (k.convertOnPresent) {
    void* locked = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(k.texture, nullptr, &locked, &pitch) != 0) return;
    CopyBackBuffer(locked, pitch);
    SDL_UnlockTexture(k.texture);
    return;
  }
  const void* pixels = back.colorBits == 16 ? static_cast<const void*>(back.pixels16.data())
                                            : static_cast<const void*>(back.pixels32.data());
  SDL_UpdateTexture(k.texture, nullptr, pixels, back.width * (back.colorBits / 8));
}

}  // namespace kit

using kit::Kit;

int ChangeWindowMode(int windowed) {
  if (Kit().running) return -1;
  Kit().settings.windowed = windowed != 0;
  return 0;
}

int SetScreenMode(int width, int height, int colorBits, int refreshRate) {
  if (Kit().running) return -1;
  constexpr int kMaxSide = 16384;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return -1;
  if ((colorBits != 16 && colorBits != 32) || refreshRate <= 0) return -1;
  kit::Settings& s = Kit().settings;
  s.width = width;
  s.height = height;
  s.colorBits = colorBits;
  s.refreshRate = refreshRate;
  return 0;
}

int SetWindowTitle(const char* title) {
  if (Kit().running || !title) return -1;
  Kit().settings.title = title;
  return 0;
}

int InitializeRuntime() {
  kit::State& k = Kit();
  if (k.running) return 0;
  // The lock comes before the log: a refused copy must not wipe the running copy's log.
  std::string why;
  if (kit::AcquireInstanceLock(why) != 0) {
    kit::LogOpen(kit::LogBelongsToRunningCopy());
    kit::ReportStartFailure("%s", why.c_str());
    return kit::FailStart();
  }
  kit::LogOpen(false);
  kit::RecordLogInLock();
  const kit::Settings& s = k.settings;
  kit::LogLine("Settings: %s, %d x %d, %d-bit colour, %d Hz, title \"%s\"",
               s.windowed ? "window" : "full screen", s.width, s.height, s.colorBits, s.refreshRate,
               s.title.c_str());
  kit::LogLine("Lock: %s", k.lockPath.c_str());

  SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");  // "second button" by position
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    kit::ReportStartFailure("Cannot start video: %s", SDL_GetError());
    return kit::FailStart();
  }
  if (!kit::HeadlessDriverAllowed(SDL_GetCurrentVideoDriver())) {
    const char* display = std::getenv("DISPLAY");
    if (display && *display) {
      kit::ReportStartFailure("Cannot open the display \"%s\"", display);
    } else {
      kit::ReportStartFailure("No display to open a window on: set DISPLAY (or WAYLAND_DISPLAY)");
    }
    return kit::FailStart();
  }
  kit::WatchDisplayConnection();
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
    kit::LogLine("No joypads: %s", SDL_GetError());
  }
  if (!kit::OpenWindow()) return kit::FailStart();

  k.back.width = s.width;
  k.back.height = s.height;
  k.back.colorBits = s.colorBits;
  const std::size_t size = static_cast<std::size_t>(s.width) * s.height;
  try {
    if (s.colorBits == 16) {
      k.back.pixels16.assign(size, 0);
    } else {
      k.back.pixels32.assign(size, 0);
    }
  } catch (const std::bad_alloc&) {
    kit::ReportStartFailure("Not enough memory for a %d x %d screen", s.width, s.height);
    return kit::FailStart();
  }
  kit::PacerStart(s.refreshRate);
  kit::ReserveEventQueue();
  k.presents = 0;
  k.running = true;
  return 0;
}

int PresentFrame() {
  kit::State& k = Kit();
  if (!k.running) return -1;
  if (!k.unpaced) kit::PacerWait();
  kit::FillScreen();
  if (k.windowSurface) {
    SDL_UpdateWindowSurface(k.window);
  } else {
    if (k.clearOnPresent) SDL_RenderClear(k.renderer);
    SDL_RenderCopy(k.renderer, k.texture, nullptr, nullptr);
    SDL_RenderPresent(k.renderer);
  }
  kit::PacerAfterPresent();
  kit::EndInputFrame();
  ++k.presents;
  if (k.presentHook) k.presentHook(k.presents, k.presentHookUser);
  return 0;
}

int PumpMessages() {
  if (!Kit().running) return -1;
  kit::TakeInEvents();
  const kit::Input& input = Kit().input;
  // Minimised or in the background the game stands still; wait without spinning.
  if (!input.closed && (input.minimized || input.unfocused)) kit::WaitWhileInactive();
  return input.closed ? -1 : 0;
}

int ShutdownRuntime() {
  kit::State& k = Kit();
  const bool wasRunning = k.running;
  k.images.clear();
  kit::ReleaseRuntime();
  if (wasRunning) kit::LogLine("Shut down");
  kit::LogClose();
  return 0;
}
