// Nothing is allocated once the game has started: 1000 frames of the real game on the real
// kit, headless, through the title, a run, its crash and back, with every heap allocation of
// the process counted by replacements of malloc and operator new. Under AddressSanitizer,
// which brings its own malloc, the test skips itself.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <new>

#include "game/constants.h"
#include "game/scenes.h"
#include "kit/kit.h"
#include "kit/kit_testing.h"
#include "tests/support/headless_game.h"

#if defined(__SANITIZE_ADDRESS__)
#define ALTIVANE_OWN_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ALTIVANE_OWN_MALLOC 0
#endif
#endif
#ifndef ALTIVANE_OWN_MALLOC
#define ALTIVANE_OWN_MALLOC 1
#endif

#if ALTIVANE_OWN_MALLOC
#include <execinfo.h>

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
std::atomic<int> g_frame{0};
int g_firstFrame = -1;  // the frame of the first allocation

// Where the first few allocations came from.
constexpr int kTraced = 6, kDepth = 24;
void* g_traces[kTraced][kDepth];
int g_depths[kTraced];
thread_local bool t_tracing = false;

void Count() {
  if (!g_counting.load(std::memory_order_relaxed) || t_tracing) return;
  const long n = g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (n == 0) g_firstFrame = g_frame.load(std::memory_order_relaxed);
  if (n < kTraced) {
    t_tracing = true;
    g_depths[n] = backtrace(g_traces[n], kDepth);
    t_tracing = false;
  }
}

}  // namespace

// glibc's own allocator under its internal names; everything else comes through here.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);

void* malloc(std::size_t size) {
  Count();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  Count();
  return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) {
  Count();
  return __libc_realloc(pointer, size);
}
void* reallocarray(void* pointer, std::size_t count, std::size_t size) {
  if (size != 0 && count > static_cast<std::size_t>(-1) / size) return nullptr;
  return realloc(pointer, count * size);
}
void free(void* pointer) { __libc_free(pointer); }
void* memalign(std::size_t alignment, std::size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  void* pointer = memalign(alignment, size);
  if (!pointer) return ENOMEM;
  *out = pointer;
  return 0;
}
void* valloc(std::size_t size) { return memalign(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), size); }
void* pvalloc(std::size_t size) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return memalign(page, (size + page - 1) / page * page);
}
}

void* operator new(std::size_t size) {
  if (void* pointer = malloc(size ? size : 1)) return pointer;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return malloc(size ? size : 1); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* pointer = memalign(static_cast<std::size_t>(alignment), size ? size : 1)) return pointer;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void operator delete(void* pointer) noexcept { free(pointer); }
void operator delete[](void* pointer) noexcept { free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { free(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { free(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { free(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { free(pointer); }
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept { free(pointer); }
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept { free(pointer); }
#endif

namespace {

#if ALTIVANE_OWN_MALLOC
constexpr int kScanX = 0x2D, kScanLeft = 0xCB;
constexpr int kFrames = 1000;
constexpr unsigned kSeed = 5;  // its first run crashes early enough for a second one

// Presses or lets go of a key, only when that changes it.
void Hold(int scanCode, bool down) {
  static bool held[256] = {};
  if (held[scanCode] == down) return;
  held[scanCode] = down;
  KitTestInjectKey(scanCode, down ? 1 : 0);
}

// What the script has been through.
struct Seen {
  int runs = 0, crashes = 0, returns = 0, fastPlayFrames = 0, fastTitleFrames = 0;
};

// Start a run, steer left for a while and fast-forward through a stretch of it; after the crash,
// press X and keep it held back on the title (fast-forward there), then let go and go again.
void Script(int frame, const GameRecords& game, Seen& seen) {
  static int sceneSince = 0, lastScene = -1, crashSince = -1;
  if (game.scene != lastScene) {
    if (game.scene == kPlayScene) ++seen.runs;
    if (game.scene == kTitleScene && lastScene == kPlayScene) ++seen.returns;
    lastScene = game.scene;
    sceneSince = frame;
    crashSince = -1;
  }
  const int age = frame - sceneSince;
  if (game.scene == kTitleScene) {
    Hold(kScanLeft, false);
    const bool stillHeld = seen.returns > 0 && age < 40;  // held on from the crash screen
    Hold(kScanX, stillHeld || age == 60);
    if (stillHeld) ++seen.fastTitleFrames;
    return;
  }
  if (game.play.crashed != 0) {
    if (crashSince < 0) {
      crashSince = frame;
      ++seen.crashes;
    }
    Hold(kScanLeft, false);
    Hold(kScanX, frame - crashSince >= 20);
    return;
  }
  crashSince = -1;  // a new run's first frame still shows the last one's crash
  Hold(kScanLeft, age >= 10 && age < 25);
  const bool fast = age >= 40 && age < 100;
  Hold(kScanX, fast);
  if (fast) ++seen.fastPlayFrames;
}

#endif

TEST(Memory, NothingIsAllocatedAfterStartUp) {
#if !ALTIVANE_OWN_MALLOC
  GTEST_SKIP() << "AddressSanitizer brings its own malloc";
#else
  const headless::HeadlessFolder folder;
  ASSERT_EQ(folder.Failure(), "");

  static GameRecords game{};
  ASSERT_EQ(StartGame(game), 0);
  KitTestSeedRandom(kSeed);
  KitTestSetUnpaced(1);
  void* warm[4];
  backtrace(warm, 4);  // its first call loads what it needs

  Seen seen;
  int frames = 0;
  g_counting = true;
  for (; frames < kFrames; ++frames) {
    g_frame = frames;
    Script(frames, game, seen);
    if (!RunFrame(game)) break;
  }
  g_counting = false;

  const long allocations = g_allocations.load();
  EXPECT_EQ(frames, kFrames);
  EXPECT_EQ(allocations, 0) << "heap allocations in " << kFrames << " frames, the first in frame "
                            << g_firstFrame << "; the first ones from:";
  for (int i = 0; i < kTraced && i < allocations; ++i) {
    std::fprintf(stderr, "--- allocation %d\n", i + 1);
    backtrace_symbols_fd(g_traces[i], g_depths[i], 2);
  }
  // The script went everywhere it means to.
  EXPECT_GE(seen.runs, 2);
  EXPECT_GE(seen.crashes, 1);
  EXPECT_GE(seen.returns, 1);
  EXPECT_GT(seen.fastPlayFrames, 0);
  EXPECT_GT(seen.fastTitleFrames, 0);

  ShutdownRuntime();
#endif
}

}  // namespace
