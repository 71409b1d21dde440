// libFuzzer target: arbitrary bytes go through a file into LoadImageFile, and whatever loads
// is drawn with both transparency flags, whole and in regions, partly off the screen.
// The kit runs headless with a folder of its own for its lock, its log and the input files;
// the fuzzer itself stays in the folder it was started in, where its corpus paths lead.
#include "kit/kit.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <fcntl.h>
#include <sanitizer/lsan_interface.h>
#include <unistd.h>

namespace {

std::string folder;
std::string pngPath;
std::string bmpPath;
int colorBits = 16;
int inputsSinceStart = 0;

[[noreturn]] void Fail(const char* what) {
  std::perror(what);
  std::abort();
}

// The kit opens its log in the working folder when it starts.
void Start() {
  const int previous = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (previous < 0 || chdir(folder.c_str()) != 0) Fail("image fuzzer: working folder");
  if (SetScreenMode(640, 480, colorBits, 60) != 0 || InitializeRuntime() != 0 || SelectDrawTarget(-2) != 0) {
    std::fprintf(stderr, "image fuzzer: the kit does not start headless\n");
    std::abort();
  }
  if (fchdir(previous) != 0) Fail("image fuzzer: back to the start folder");
  close(previous);
}

// Resident memory in MB, from /proc.
long ResidentMb() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  long pages = 0;
  long resident = 0;
  if (statm) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024) / 1024;
}

// The kit frees images only when it shuts down, and a restart costs milliseconds, so it is
// restarted once the images it holds take much memory or are many, and now and then for its
// log. Below 1 GB held, one more input (two of the largest pictures allowed with their 16-bit
// copies, 0.8 GB) stays under libFuzzer's limit of 2 GB.
void RestartWhenFull(int loaded) {
  static int imagesSinceStart = 0;
  imagesSinceStart += loaded;
  if (++inputsSinceStart < 1000 && imagesSinceStart < 256 && (loaded == 0 || ResidentMb() < 1024)) return;
  ShutdownRuntime();
  // libFuzzer's own leak check after each input would scan the images the kit still holds
  // (it is run with -detect_leaks=0); here the kit holds nothing, so whatever is left is lost.
  if (__lsan_do_recoverable_leak_check() != 0) std::abort();
  colorBits = colorBits == 16 ? 32 : 16;  // both back buffer depths take turns
  inputsSinceStart = 0;
  imagesSinceStart = 0;
  Start();
}

bool WriteInput(const char* path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  const bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

void Draw(int image) {
  for (int transparent = 0; transparent <= 1; ++transparent) {
    DrawImage(0, 0, image, transparent);
    DrawImage(-13, -7, image, transparent);
    DrawImage(600, 450, image, transparent);
    DrawImageRegion(-5, 470, 3, 2, 40, 30, image, transparent, 0);
    DrawImageRegion(630, -3, 1, 0, 20, 20, image, transparent, 1);
    DrawImageRegion(100, 100, -4, -4, 12, 12, image, transparent, 1);
  }
}

void CleanUp() {
  ShutdownRuntime();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/altivane-fuzz-XXXXXX";
  if (!mkdtemp(pattern)) Fail("image fuzzer: private folder");
  folder = pattern;
  pngPath = folder + "/input.png";
  bmpPath = folder + "/input.bmp";
  setenv("XDG_RUNTIME_DIR", pattern, 1);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  Start();
  std::atexit(CleanUp);  // after the kit's own state exists, so that it runs before its end
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The same bytes under both names the game uses, keyed as its two scenes key them.
  if (!WriteInput(pngPath.c_str(), data, size)) Fail("image fuzzer: input file");
  SetColorKey(0, 0, 0);
  const int asPng = LoadImageFile(pngPath.c_str(), 0);
  if (asPng >= 0) Draw(asPng);
  if (std::rename(pngPath.c_str(), bmpPath.c_str()) != 0) Fail("image fuzzer: input file");
  SetColorKey(255, 255, 255);
  const int asBmp = LoadImageFile(bmpPath.c_str(), 0);
  if (asBmp >= 0) Draw(asBmp);
  RestartWhenFull((asPng >= 0) + (asBmp >= 0));
  return 0;
}
