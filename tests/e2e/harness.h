// Drives the real game on a private Xvfb display: processes, the X window, keys and shots.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using WindowId = unsigned long;  // X11's XID, without pulling Xlib into every test file

using Millis = std::chrono::milliseconds;

void Sleep(Millis time);

// 8-bit RGB, rows packed.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;

  const std::uint8_t* At(int x, int y) const { return &rgb[(y * width + x) * 3]; }
  std::uint8_t* At(int x, int y) { return &rgb[(y * width + x) * 3]; }
};

bool operator==(const Image& a, const Image& b);

// Reads any PNG as RGB; alpha receives the file's coverage (255 everywhere without one).
bool LoadPng(const std::string& path, Image& image, std::vector<std::uint8_t>* alpha = nullptr,
             bool* hasAlpha = nullptr);
bool SavePng(const std::string& path, const Image& image);
// Width and height from a BMP header, without decoding it.
bool ReadBmpSize(const std::string& path, int& width, int& height);

Image Downscale(const Image& image, int factor);

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
  bool Intersects(const Rect& o) const {
    return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
  }
};

// Channels that differ by this much or less count as the same colour: the game draws in
// RGB565, so a shot and a 24-bit source image differ by up to 7 in a channel.
constexpr int kColourTolerance = 12;
bool SameColour(const std::uint8_t* a, const std::uint8_t* b, int tolerance = kColourTolerance);

// Part of a game image as the kit draws it with the transparency flag: only opaque pixels.
struct Sprite {
  Image image;
  std::vector<bool> opaque;
  int OpaqueCount() const;
};

// Cuts a sprite out of a PNG; without an alpha channel pixels of the colour key are left out.
bool LoadSprite(const std::string& path, Rect region, std::uint32_t keyRgb, Sprite& sprite);

struct MatchResult {
  int matched = 0;
  int total = 0;
  double Fraction() const { return total ? double(matched) / total : 0.0; }
};
// Compares a sprite's opaque pixels with the shot at (x, y); pixels off the shot are skipped.
MatchResult MatchSprite(const Image& shot, const Sprite& sprite, int x, int y);

// Holds children back until they are all let go at once: each waits on the read end of a
// pipe and goes on when the write end closes.
class Gate {
 public:
  Gate();
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  ~Gate();
  bool Ready() const { return read_ >= 0; }
  void Open();

 private:
  friend class Process;
  int read_ = -1;
  int write_ = -1;
};

// A child process with its own working folder, environment and output files.
class Process {
 public:
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  // passFd, when not -1, becomes fd 3 of the child; with a gate the program starts only
  // when the gate opens.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& cwd, const std::string& outPath, const std::string& errPath,
             int passFd = -1, const Gate* gate = nullptr);
  // Exit code (0..255), 256 + signal when killed by one, or nothing on timeout.
  std::optional<int> Wait(Millis timeout);
  bool DumpedCore() const { return core_; }
  bool Running();
  // SIGTERM, then SIGKILL when it has not ended within the grace time.
  void Stop(Millis grace = Millis(3000));
  void Kill();
  int Pid() const { return pid_; }

 private:
  int pid_ = -1;
  std::optional<int> status_;
  bool core_ = false;
};

// The current environment without anything that would point a child at another display
// or lock folder.
std::vector<std::string> CleanEnvironment();

// Runs a command to its end; false when it fails or takes longer than the timeout.
bool RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                Millis timeout = Millis(5000));

// A virtual X server on a free display number, and our own connection to it.
class XServer {
 public:
  XServer() = default;
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  ~XServer();

  bool Start(const std::string& xvfb, const std::string& logPath);
  const std::string& Name() const { return name_; }  // ":N"

  // The viewable top-level window with this title, waiting for it to appear.
  std::optional<WindowId> FindWindow(const std::string& title, Millis timeout);
  bool WindowSize(WindowId window, int& width, int& height);
  std::string WindowTitle(WindowId window);
  bool Shot(WindowId window, Image& image);
  void Focus(WindowId window);
  // Gives the focus to a small window of our own, as clicking another program would.
  void FocusElsewhere();
  // What the window manager sends when the close box is clicked.
  void SendClose(WindowId window);
  // Ends the server with a signal, as a crash or a log-out would, and waits until it is gone;
  // this object's own connection is closed first. false when it did not end in time.
  bool Kill(int signal, Millis timeout = Millis(5000));

 private:
  Process server_;
  std::string name_;
  void* display_ = nullptr;  // Display*
  WindowId decoy_ = 0;
};

}  // namespace e2e
