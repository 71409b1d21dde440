/*
 * Supplies what end-to-end tests need to run a game on a private X server and judge what it draws.
 * XServer runs the server as a Process, reads the display number it chose, then opens an Xlib
 * connection that the window, focus and screenshot methods share. Process forks a child,
 * optionally holds it at a Gate, and polls for its exit status. Shot turns a window into an Image,
 * the same packed RGB form that LoadPng produces, so screenshots can be compared whole, downscaled
 * or searched for a Sprite's opaque pixels.
 */
#include "harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace e2e {

void Sleep(Millis time) { std::this_thread::sleep_for(time); }

bool operator==(const Image& a, const Image& b) {
  return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

// Decodes to RGBA whatever the file holds, then splits colour from alpha. Both output pointers may
// be null. On failure nothing is written to the outputs.
bool LoadPng(const std::string& path, Image& image, std::vector<std::uint8_t>* alpha,
             bool* hasAlpha) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  // Must be read before the next line replaces the file's own format with the requested one.
  // Afterwards every image would seem to have alpha.
  const bool fileAlpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  png.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE depends on the format field, so the buffer can be sized only once RGBA has been
  // chosen.
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) {
    png_image_free(&png);
    return false;
  }
  image.width = int(png.width);
  image.height = int(png.height);
  const std::size_t count = std::size_t(image.width) * image.height;
  image.rgb.resize(count * 3);
  if (alpha) alpha->resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(&image.rgb[i * 3], &rgba[i * 4], 3);
    if (alpha) (*alpha)[i] = rgba[i * 4 + 3];
  }
  if (hasAlpha) *hasAlpha = fileAlpha;
  return true;
}

bool SavePng(const std::string& path, const Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(image.width);
  png.height = png_uint_32(image.height);
  png.format = PNG_FORMAT_RGB;
  // The stride of 0 tells libpng that rows are packed without padding, which is how Image stores
  // them.
  return png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr) != 0;
}

// Reads only the first 26 bytes, enough to cover the size fields of both header kinds, and never
// checks the pixel data.
bool ReadBmpSize(const std::string& path, int& width, int& height) {
  std::ifstream file(path, std::ios::binary);
  unsigned char header[26] = {};
  if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return false;
  if (header[0] != 'B' || header[1] != 'M') return false;
  // Values are little-endian and assembled by hand, so host byte order and alignment don't matter:
  // bytes 0x80 0x02 give 0x0280, which is 640.
  auto u16 = [&](int at) { return header[at] | header[at + 1] << 8; };
  auto i32 = [&](int at) {
    return std::int32_t(std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16);
  };
  if (i32(14) == 12) {  // the old OS/2 header has 16-bit sizes
    width = u16(18);
    height = u16(20);
  } else {
    width = i32(18);
    height = std::abs(i32(22));  // negative for top-down files
  }
  return width > 0 && height > 0;
}

// Averages each factor by factor block per channel, rounding down: 10, 11, 11 and 11 sum to 43 and
// give 10. Columns and rows left over at the right and bottom are dropped, so 5x5 at factor 2
// becomes 2x2. The factor must be at least 1.
Image Downscale(const Image& image, int factor) {
  Image small;
  small.width = image.width / factor;
  small.height = image.height / factor;
  small.rgb.resize(std::size_t(small.width) * small.height * 3);
  for (int y = 0; y < small.height; ++y) {
    for (int x = 0; x < small.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int j = 0; j < factor; ++j) {
          for (int i = 0; i < factor; ++i) sum += image.At(x * factor + i, y * factor + j)[c];
        }
        small.At(x, y)[c] = std::uint8_t(sum / (factor * factor));
      }
    }
  }
  return small;
}

// The tolerance is inclusive and applies to each channel separately: with 2, values 100 and 102
// agree but 100 and 103 don't.
bool SameColour(const std::uint8_t* a, const std::uint8_t* b, int tolerance) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(int(a[c]) - int(b[c])) > tolerance) return false;
  }
  return true;
}

int Sprite::OpaqueCount() const {
  int count = 0;
  for (bool o : opaque) count += o;
  return count;
}

// Cuts a region out of a sheet and marks which pixels count for MatchSprite. A file with alpha
// uses its alpha; otherwise pixels equal to keyRgb, packed as 0xRRGGBB, are transparent.
bool LoadSprite(const std::string& path, Rect region, std::uint32_t keyRgb, Sprite& sprite) {
  Image whole;
  std::vector<std::uint8_t> alpha;
  bool hasAlpha = false;
  if (!LoadPng(path, whole, &alpha, &hasAlpha)) return false;
  const std::uint8_t key[3] = {std::uint8_t(keyRgb >> 16), std::uint8_t(keyRgb >> 8),
                               std::uint8_t(keyRgb)};
  sprite.image.width = region.w;
  sprite.image.height = region.h;
  sprite.image.rgb.assign(std::size_t(region.w) * region.h * 3, 0);
  sprite.opaque.assign(std::size_t(region.w) * region.h, false);
  for (int y = 0; y < region.h; ++y) {
    for (int x = 0; x < region.w; ++x) {
      const int sx = region.x + x, sy = region.y + y;
      // The parts of a region beyond the sheet stay black and non-opaque, as the assign calls
      // above left them.
      if (sx < 0 || sy < 0 || sx >= whole.width || sy >= whole.height) continue;
      const std::uint8_t* from = whole.At(sx, sy);
      std::memcpy(sprite.image.At(x, y), from, 3);
      // Blended edge pixels depend on what lies beneath, so only fully covering ones count.
      sprite.opaque[y * region.w + x] =
          hasAlpha ? alpha[sy * whole.width + sx] == 255 : std::memcmp(from, key, 3) != 0;
    }
  }
  return true;
}

// Counts agreement with the sprite's top left corner at x, y, which may be negative. Opaque pixels
// that fall outside the shot are left out of total, so total can be below OpaqueCount, and is 0
// when the sprite lies wholly outside.
MatchResult MatchSprite(const Image& shot, const Sprite& sprite, int x, int y) {
  MatchResult result;
  for (int j = 0; j < sprite.image.height; ++j) {
    for (int i = 0; i < sprite.image.width; ++i) {
      if (!sprite.opaque[j * sprite.image.width + i]) continue;
      const int px = x + i, py = y + j;
      if (px < 0 || py < 0 || px >= shot.width || py >= shot.height) continue;
      ++result.total;
      result.matched += SameColour(shot.At(px, py), sprite.image.At(i, j));
    }
  }
  return result;
}

// The gate is a pipe that never carries data. Children wait in read, and closing the last write
// end gives them all end-of-file at once.
Gate::Gate() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) == 0) {
    read_ = fds[0];
    write_ = fds[1];
  }
}

Gate::~Gate() {
  Open();
  if (read_ >= 0) close(read_);
}

// Setting write_ to -1 makes repeated calls harmless, including the one from the destructor.
void Gate::Open() {
  if (write_ >= 0) close(write_);
  write_ = -1;
}

Process::~Process() { Kill(); }

// Returns true as soon as the fork succeeds. Later failures show up only through Wait: 126 when
// the child's setup fails, 127 when execve does. argv must not be empty, and argv[0] must be a
// path because PATH is not searched. A passFd of 0 or more reaches the program as descriptor 3.
bool Process::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::string& cwd, const std::string& outPath,
                    const std::string& errPath, int passFd, const Gate* gate) {
  // Everything the child needs is built before fork: only async-signal-safe calls after it.
  std::vector<char*> args, vars;
  // These arrays only borrow the strings' storage, so argv and env must stay unchanged until the
  // fork has copied the address space.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& v : env) vars.push_back(const_cast<char*>(v.c_str()));
  vars.push_back(nullptr);

  status_.reset();
  core_ = false;
  // Taken before the fork so the child can tell whether its parent died before the death signal
  // was armed; in that case getppid no longer matches.
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    // A test killed on its timeout must not leave a server or a game running.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(126);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (passFd >= 0) dup2(passFd, 3);
    if (gate) {
      // Our copy of the write end would keep the gate shut for everyone.
      if (gate->write_ >= 0) close(gate->write_);
      // End-of-file makes read return 0 and ends the wait. Only an interrupted read is retried.
      char byte = 0;
      while (read(gate->read_, &byte, 1) < 0 && errno == EINTR) {
      }
    }
    // Keeps the test's other open descriptors out of the program. Descriptors 0 to 2 stay, and 3
    // too when one was passed.
    close_range(passFd >= 0 ? 4 : 3, ~0U, 0);
    execve(args[0], args.data(), vars.data());
    _exit(127);
  }
  return true;
}

// Polls every 10 ms and returns an empty value if the child is still running at the deadline. A
// normal exit gives its code, a fatal signal 256 plus its number, so SIGSEGV (11) becomes 267 and
// can't be confused with an exit code. The result is cached because a child can be reaped only
// once.
std::optional<int> Process::Wait(Millis timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!status_ && pid_ > 0) {
    int raw = 0;
    const pid_t done = waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 256 + WTERMSIG(raw);
      core_ = WIFSIGNALED(raw) && WCOREDUMP(raw);
      break;
    }
    if (done < 0 || std::chrono::steady_clock::now() >= end) break;
    Sleep(Millis(10));
  }
  return status_;
}

// Not a pure query: a zero timeout still polls once, so a finished child is reaped and its status
// stored here.
bool Process::Running() { return pid_ > 0 && !Wait(Millis(0)); }

void Process::Stop(Millis grace) {
  if (!Running()) return;
  kill(pid_, SIGTERM);
  if (!Wait(grace)) Kill();
}

// Running is checked first so that no signal goes to a pid already reaped, which the system may
// have given to another process.
void Process::Kill() {
  if (!Running()) return;
  kill(pid_, SIGKILL);
  int raw = 0;
  waitpid(pid_, &raw, 0);
  status_ = 256 + SIGKILL;
}

std::vector<std::string> CleanEnvironment() {
  static const char* const dropped[] = {"DISPLAY=", "WAYLAND_DISPLAY=", "XAUTHORITY=",
                                        "XDG_RUNTIME_DIR=", "SDL_"};
  std::vector<std::string> env;
  for (char** v = environ; *v; ++v) {
    bool keep = true;
    // Entries are compared by prefix. Most include the equals sign and so match one exact name,
    // while SDL_ drops every variable that begins with it.
    for (const char* prefix : dropped) keep = keep && std::strncmp(*v, prefix, std::strlen(prefix)) != 0;
    if (keep) env.emplace_back(*v);
  }
  return env;
}

// Succeeds only on exit code 0 within the timeout. A command still running by then is killed when
// process goes out of scope.
bool RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                Millis timeout) {
  Process process;
  if (!process.Start(argv, env, "/", "/dev/null", "/dev/null")) return false;
  const auto code = process.Wait(timeout);
  return code && *code == 0;
}

namespace {

Display* Dpy(void* display) { return static_cast<Display*>(display); }

// Windows may vanish between listing and asking about them; such errors are expected.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

// The connection is closed while the server still lives, since Xlib ends the process when it finds
// the connection broken.
XServer::~XServer() {
  if (display_) XCloseDisplay(Dpy(display_));
  server_.Stop();
}

bool XServer::Start(const std::string& xvfb, const std::string& logPath) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  // -displayfd makes the server pick a free display itself, so parallel tests never collide.
  const bool started = server_.Start({xvfb, "-displayfd", "3", "-screen", "0", "1024x768x24",
                                      "-nolisten", "tcp", "-noreset"},
                                     CleanEnvironment(), "/", "/dev/null", logPath, fds[1]);
  // With the parent's write end closed, a server that dies early causes end-of-file instead of a
  // wait for the full poll timeout.
  close(fds[1]);
  std::string number;
  pollfd wait{fds[0], POLLIN, 0};
  // The number may arrive in pieces, so reading goes on until the newline that ends it: "99\n"
  // becomes the name ":99". The 15 seconds apply to each poll, not to the whole loop.
  while (started && number.find('\n') == std::string::npos && poll(&wait, 1, 15000) > 0) {
    char buffer[16];
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, std::size_t(got));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) return false;
  name_ = ":" + number.substr(0, number.find('\n'));
  XSetErrorHandler(IgnoreXErrors);
  display_ = XOpenDisplay(name_.c_str());
  return display_ != nullptr;
}

// Looks at least once, even with a zero timeout, and then every 50 ms. Only viewable windows with
// exactly this title count.
std::optional<WindowId> XServer::FindWindow(const std::string& title, Millis timeout) {
  Display* dpy = Dpy(display_);
  const auto end = std::chrono::steady_clock::now() + timeout;
  do {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::optional<WindowId> found;
    // No window manager runs, so the game's window is a direct child of the root.
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(dpy, children[i], &attributes) &&
            attributes.map_state == IsViewable && WindowTitle(children[i]) == title) {
          found = children[i];
        }
      }
      if (children) XFree(children);
    }
    if (found) return found;
    Sleep(Millis(50));
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

bool XServer::WindowSize(WindowId window, int& width, int& height) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(Dpy(display_), window, &attributes)) return false;
  width = attributes.width;
  height = attributes.height;
  return true;
}

// Prefers the UTF-8 _NET_WM_NAME and falls back to the older WM_NAME through XFetchName. The
// length of 256 counts 32-bit units, so at most 1024 bytes are read.
std::string XServer::WindowTitle(WindowId window) {
  Display* dpy = Dpy(display_);
  const Atom netName = XInternAtom(dpy, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(dpy, window, netName, 0, 256, False, utf8, &type, &format, &items,
                         &after, &data) == Success &&
      data && type == utf8) {
    title.assign(reinterpret_cast<char*>(data), items);
  } else {
    char* name = nullptr;
    if (XFetchName(dpy, window, &name) && name) {
      title = name;
      XFree(name);
    }
  }
  if (data) XFree(data);
  return title;
}

// Copies the window's current pixels. XGetImage needs a viewable window; its failure arrives as an
// X error, which the installed handler swallows, and then as a null result.
bool XServer::Shot(WindowId window, Image& image) {
  Display* dpy = Dpy(display_);
  int width = 0, height = 0;
  if (!WindowSize(window, width, height)) return false;
  XImage* shot = XGetImage(dpy, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
  if (!shot) return false;
  // Counts the zero bits below a channel's mask, so 0xff0000 gives 16 and pixel 0x102030 yields
  // red 0x10. This expects channels 8 bits wide.
  auto shift = [](unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++s;
    }
    return s;
  };
  const int rs = shift(shot->red_mask), gs = shift(shot->green_mask), bs = shift(shot->blue_mask);
  image.width = width;
  image.height = height;
  image.rgb.resize(std::size_t(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(shot, x, y);
      std::uint8_t* to = image.At(x, y);
      to[0] = std::uint8_t((pixel & shot->red_mask) >> rs);
      to[1] = std::uint8_t((pixel & shot->green_mask) >> gs);
      to[2] = std::uint8_t((pixel & shot->blue_mask) >> bs);
    }
  }
  XDestroyImage(shot);
  return true;
}

void XServer::Focus(WindowId window) {
  XSetInputFocus(Dpy(display_), window, RevertToPointerRoot, CurrentTime);
  XSync(Dpy(display_), False);
}

// Takes focus from the game by giving it to a small window, created on first use and kept for
// later calls.
void XServer::FocusElsewhere() {
  Display* dpy = Dpy(display_);
  if (!decoy_) {
    // In the screen's corner, clear of the centred game window.
    decoy_ = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 16, 16, 0, 0, 0);
    XMapWindow(dpy, decoy_);
    XSync(dpy, False);
    // X refuses focus to a window that is not viewable, so wait up to about a second for the
    // mapping to take effect.
    for (int i = 0; i < 100; ++i) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(dpy, decoy_, &attributes) && attributes.map_state == IsViewable) break;
      Sleep(Millis(10));
    }
  }
  Focus(decoy_);
}

// Asks the window to close as a window manager would, with a WM_DELETE_WINDOW message. With an
// empty event mask, the event goes to the client that created the window.
void XServer::SendClose(WindowId window) {
  Display* dpy = Dpy(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, window, False, NoEventMask, &event);
  XSync(dpy, False);
}

bool XServer::Kill(int signal, Millis timeout) {
  // Any Xlib call on a dead connection would end this test process the way it ends the game.
  if (display_) XCloseDisplay(Dpy(display_));
  display_ = nullptr;
  // The decoy window belonged to the closed connection, so its id must not be used again.
  decoy_ = 0;
  if (!server_.Running()) return true;
  kill(server_.Pid(), signal);
  // True means the server has ended, by whatever status; false means it outlived the timeout. No
  // other method that needs the display may be called until Start succeeds again.
  return server_.Wait(timeout).has_value();
}

}  // namespace e2e
