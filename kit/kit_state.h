// The kit's one state record and the internal helpers its sources share.
// Nothing outside kit/ includes this.
#pragma once

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kit {

// A stretch of one image row [start, end) drawn with the transparency flag: every pixel
// fully covered (copied) or every pixel partly covered (blended). Pixels of coverage 0
// lie between runs and are skipped.
struct Run {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool blend = false;
};

// Where an image file came from, to tell a second load of the same file.
struct FileId {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t mtimeSec = 0, mtimeNsec = 0;
  bool operator==(const FileId&) const = default;
};

// A decoded image. argb keeps every pixel's original 24-bit colour; its top byte is the
// coverage used when drawing with the transparency flag: the image's own alpha, or, for an
// image without one, 0 on pixels of the colour key bound at load and 255 elsewhere.
// Everything past argb is worked out once at load (PrepareImage), so drawing never
// allocates; an image is shared, unchanged, by every handle that loaded the same file
// with the same coverage.
struct Image {
  int width = 0;
  int height = 0;
  bool ownAlpha = false;
  std::vector<std::uint32_t> argb;
  std::vector<std::uint16_t> rgb565;  // argb's colours in the 16-bit back buffer's format
  std::vector<Run> runs;              // row y's runs are runs[rowRuns[y] .. rowRuns[y + 1])
  std::vector<std::uint32_t> rowRuns;
  std::uint32_t colorKey = 0;         // the key bound at load (no effect with ownAlpha)
  FileId file;
};

struct Settings {
  bool windowed = true;
  int width = 640;
  int height = 480;
  int colorBits = 16;
  int refreshRate = 60;
  std::string title;
};

// The back buffer in the screen mode's depth: RGB565 or XRGB8888, rows packed.
struct BackBuffer {
  int width = 0;
  int height = 0;
  int colorBits = 0;
  std::vector<std::uint16_t> pixels16;
  std::vector<std::uint32_t> pixels32;
};

struct Input {
  // Indexed by DirectInput scan code. held follows the key's real state; tapped is set by a
  // press and cleared by PresentFrame, so a press shorter than a frame is still seen once.
  bool held[256] = {};
  bool tapped[256] = {};
  SDL_Joystick* joystick = nullptr;
  SDL_GameController* controller = nullptr;
  SDL_JoystickID padId = -1;
  int padAxisX = 0;
  bool padButtonHeld = false;
  bool padButtonTapped = false;
  bool closed = false;
  bool minimized = false;
  bool unfocused = false;
};

enum class Pacing { Measuring, VSync, Clock };

struct Pacer {
  using Clock = std::chrono::steady_clock;
  Pacing mode = Pacing::Measuring;
  Clock::duration period{};
  Clock::time_point lastPresent{};
  Clock::time_point deadline{};
  int measured = 0;
  std::vector<Clock::duration> intervals;
  Clock::duration margin{};     // the clock wait spins for this long before the deadline
  Clock::duration oversleep{};  // how late recent sleeps woke, decaying
};

struct State {
  Settings settings;
  bool running = false;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  bool windowSurface = false;     // frames go into the window's own surface, with no renderer
  Uint32 screenFormat = SDL_PIXELFORMAT_UNKNOWN;  // of the texture or the window's surface
  bool convertOnPresent = false;  // a 16-bit back buffer widened into a 32-bit screen
  bool clearOnPresent = false;    // the frame's copy leaves some of the window unpainted
  BackBuffer back;
  std::vector<std::shared_ptr<const Image>> images;  // a handle is an index
  std::uint32_t colorKey = 0x000000;           // 0xRRGGBB
  Input input;
  Pacer pacer;
  std::FILE* log = nullptr;
  std::string lockPath;
  int lockFd = -1;
  int presents = 0;
  void (*presentHook)(int, void*) = nullptr;
  void* presentHookUser = nullptr;
  SDL_Joystick* virtualPad = nullptr;  // a test's joypad (kit_testing.h)
  bool unpaced = false;                // a test's: no wait in PresentFrame
  std::mt19937 random{static_cast<std::mt19937::result_type>(
      std::chrono::system_clock::now().time_since_epoch().count())};
};

State& Kit();

// Log.txt: opened anew by InitializeRuntime (kept, and added to, by a copy refused for
// another copy's log); every line is flushed at once.
inline constexpr const char* kLogName = "Log.txt";
void LogOpen(bool keepContents);
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogClose();
// One line to stderr and the log: why the kit could not start.
void ReportStartFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The single-instance lock: 0, or -1 with the reason in `why`.
int AcquireInstanceLock(std::string& why);
void RecordLogInLock();          // once the log is open
bool LogBelongsToRunningCopy();  // after a refusal: is ./Log.txt the running copy's log?
void ReleaseInstanceLock();

// The exit code when the display goes away while the game runs.
inline constexpr int kExitDisplayLost = 255;
// Once video is up: a lost X connection ends the process at once, noted in the log.
void WatchDisplayConnection();

// An image file open for reading, and which file it is.
struct ImageFile {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, std::fclose};
  FileId id;
};
// Opens a regular file only, without blocking (a FIFO); false with the reason in `why`.
bool OpenImageFile(const char* path, ImageFile& opened, std::string& why);
// Decodes an opened PNG or BMP file into an image keyed by `colorKey`; on failure returns
// null and puts the reason into `why`.
std::unique_ptr<Image> DecodeImageFile(ImageFile& opened, std::uint32_t colorKey, std::string& why);
// Coverage for an image without its own alpha: the key colour is left out, all else drawn.
void ApplyKey(Image& image, std::uint32_t colorKey);
// Builds what drawing needs beside argb: the RGB565 copy and the runs.
void PrepareImage(Image& image);

// Input: events in, and forgetting what is held.
SDL_Scancode ToSdlScancode(int scanCode);  // DirectInput scan code; unknown codes give 0
void TakeInEvents();
void HandleEvent(const SDL_Event& event);
void ForgetHeldInput();
void WaitWhileInactive();  // blocks until the window is active again or closed
void EndInputFrame();
void CloseJoypad();

void ReserveEventQueue();

// The back buffer into the screen texture or the window's surface, in its format.
void FillScreen();

void PacerStart(int refreshRate);
void PacerWait();           // before the frame is shown
void PacerAfterPresent();   // right after it was shown

std::uint16_t ToRgb565(std::uint32_t rgb);
void ToRgb565Row(const std::uint32_t* in, std::uint16_t* out, std::size_t count);
std::uint32_t FromRgb565(std::uint16_t pixel);
// FromRgb565 over a row, with the top byte set: what a 32-bit screen texture is given.
void Rgb565ToXrgb8888(const std::uint16_t* in, std::uint32_t* out, std::size_t count);

}  // namespace kit
