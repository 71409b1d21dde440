// The real program as a player meets it: its own window on a virtual display, driven by the
// keyboard and the window's close box, judged by shots of the window and by its exit code.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "harness.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kGame = ALTIVANE_GAME;
const std::string kGraph = ALTIVANE_GRAPH;
const std::string kXvfb = ALTIVANE_XVFB;
const std::string kXdotool = ALTIVANE_XDOTOOL;
const std::string kSetpriv = ALTIVANE_SETPRIV;  // empty where there is none
// Regenerate with: ALTIVANE_E2E_UPDATE=1 <build>/altivane_e2e --gtest_filter='*AnimatedTitle*'
const std::string kTitleReference = std::string(ALTIVANE_E2E_DIR) + "/title.png";
const std::string kTitleActual = std::string(ALTIVANE_E2E_DIR) + "/title.actual.png";
constexpr int kReferenceScale = 4;

const std::string kWindowTitle = "Altivane Ver0.3";
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr Rect kScoreDigits{500, 5, 112, 16};
constexpr int kBalloonStartX = 304;
constexpr double kShown = 0.95;  // share of a sprite's pixels that must be on screen

// The pictures as the game draws them: the title keys its copies on black, play on white.
struct Art {
  Sprite titleRows[3];
  Sprite scoreLabel;
  Sprite crashMessage;
  Sprite digits[10];
  Sprite balloon;
  Rect logoSweep;
  Rect cursorSweep;

  std::string Load() {
    const std::string moji = kGraph + "/moji.png";
    for (int i = 0; i < 3; ++i) {
      if (!LoadSprite(moji, {0, 32 + 16 * i, 256, 16}, kBlack, titleRows[i])) return moji;
    }
    // Only the label's columns left of the digits: the digits are drawn over the rest.
    if (!LoadSprite(moji, {48, 16, 100, 16}, kWhite, scoreLabel) ||
        !LoadSprite(moji, {0, 96, 256, 16}, kWhite, crashMessage)) {
      return moji;
    }
    for (int d = 0; d < 10; ++d) {
      if (!LoadSprite(moji, {16 * d, 0, 16, 16}, kWhite, digits[d])) return moji;
    }
    Image whole;
    const std::string balloonFile = kGraph + "/balloon.png";
    if (!LoadPng(balloonFile, whole) ||
        !LoadSprite(balloonFile, {0, 0, whole.width, whole.height}, kWhite, balloon)) {
      return balloonFile;
    }
    int logoW = 0, logoH = 0;
    if (!ReadBmpSize(kGraph + "/logo.bmp", logoW, logoH)) return kGraph + "/logo.bmp";
    // The logo's corner drifts over x 60..68 and y 46..54; the cursor bobs over rows 268..273.
    logoSweep = {60, 46, 8 + logoW, 8 + logoH};
    cursorSweep = {225, 268, whole.width, 5 + whole.height};
    return "";
  }
};

double TitleShown(const Image& shot, const Art& art) {
  double least = 1.0;
  for (int i = 0; i < 3; ++i) {
    least = std::min(least, MatchSprite(shot, art.titleRows[i], 260, 280 + 50 * i).Fraction());
  }
  return least;
}

bool OnTitle(const Image& shot, const Art& art) { return TitleShown(shot, art) >= kShown; }

bool OnPlay(const Image& shot, const Art& art) {
  return MatchSprite(shot, art.scoreLabel, 400, 5).Fraction() >= kShown && !OnTitle(shot, art);
}

bool OnCrash(const Image& shot, const Art& art) {
  return OnPlay(shot, art) && MatchSprite(shot, art.crashMessage, 250, 300).Fraction() >= kShown;
}

bool InRun(const Image& shot, const Art& art) { return OnPlay(shot, art) && !OnCrash(shot, art); }

// The score display shows the score without its ones (those sit under the closing glyph),
// right-aligned with blanks for leading zeros. Where two glyphs fit, the fuller one is right.
std::optional<int> ReadScore(const Image& shot, const Art& art) {
  int tens = 0;
  bool started = false;
  for (int x = kScoreDigits.x; x < kScoreDigits.x + kScoreDigits.w; x += 16) {
    int digit = -1, digitPixels = 0;
    for (int d = 0; d < 10; ++d) {
      const MatchResult m = MatchSprite(shot, art.digits[d], x, kScoreDigits.y);
      if (m.total > digitPixels && m.Fraction() >= kShown) {
        digit = d;
        digitPixels = m.total;
      }
    }
    if (digit < 0) {
      if (started) return std::nullopt;
      continue;
    }
    started = true;
    tens = tens * 10 + digit;
  }
  return tens * 10;
}

struct Found {
  int x = -1, y = -1;
  double fraction = 0;
};

Found FindBalloon(const Image& shot, const Art& art) {
  Found best;
  // It bobs about row 360 and never leaves rows 358..362 while the run goes on.
  for (int y = 350; y <= 370; ++y) {
    for (int x = 0; x <= 640 - art.balloon.image.width; ++x) {
      const double f = MatchSprite(shot, art.balloon, x, y).Fraction();
      if (f > best.fraction) best = {x, y, f};
    }
  }
  return best;
}

// Share of the band's pixels in which b equals a moved down by shift rows.
double ShiftedMatch(const Image& a, const Image& b, Rect band, int shift) {
  long same = 0, all = 0;
  for (int y = band.y; y + shift < band.y + band.h; ++y) {
    for (int x = band.x; x < band.x + band.w; ++x) {
      ++all;
      same += SameColour(a.At(x, y), b.At(x, y + shift), 0);
    }
  }
  return all ? double(same) / double(all) : 0.0;
}

std::string ReadText(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

struct TimedScore {
  Clock::time_point at;
  int score = 0;
};

double PerSecond(const TimedScore& from, const TimedScore& to) {
  return (to.score - from.score) / std::chrono::duration<double>(to.at - from.at).count();
}

// Each test has its own display, working folders and lock folder, so tests run in parallel.
class Game : public ::testing::Test {
 protected:
  struct Copy {
    std::unique_ptr<Process> process = std::make_unique<Process>();
    fs::path dir;
    fs::path out, err;  // outside dir, which may be shared or read-only
    WindowId window = 0;
  };

  // How a copy is started, apart from its working folder.
  struct Launching {
    bool display = true;
    std::vector<std::string> runUnder;  // a program the game is started by, e.g. setpriv
    std::string game = kGame;           // the program file
    const Gate* gate = nullptr;         // starts it only when the gate opens
  };

  void SetUp() override {
    const std::string missing = art_.Load();
    ASSERT_EQ(missing, "") << "cannot read the game's picture " << missing;
    std::string pattern = (fs::temp_directory_path() / "altivane-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    runtime_ = base_ / "runtime";
    fs::create_directory(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
  }

  void TearDown() override {
    std::error_code ignored;
    for (Copy& copy : copies_) {
      copy.process->Kill();
      if (HasFailure()) {
        std::printf("--- %s: stderr\n%s--- Log.txt\n%s", copy.dir.c_str(),
                    ReadText(copy.err).c_str(), ReadText(copy.dir / "Log.txt").c_str());
      }
      fs::permissions(copy.dir, fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    copies_.clear();
    x_.reset();
    fs::remove_all(base_, ignored);
  }

  XServer& X() { return *x_; }

  std::vector<std::string> Environment(bool withDisplay) {
    std::vector<std::string> env = CleanEnvironment();
    env.push_back("XDG_RUNTIME_DIR=" + runtime_.string());
    if (withDisplay) env.push_back("DISPLAY=" + x_->Name());
    return env;
  }

  // A fresh working folder, with a link to the project's pictures or without.
  fs::path NewFolder(bool withGraph) {
    const fs::path dir = base_ / ("run" + std::to_string(++folders_));
    fs::create_directory(dir);
    if (withGraph) fs::create_directory_symlink(kGraph, dir / "graph");
    return dir;
  }

  // Starts a copy of the game in the given working folder; the display starts with the first.
  Copy* LaunchIn(const fs::path& dir, const Launching& how) {
    if (how.display && !x_) {
      x_ = std::make_unique<XServer>();
      if (!x_->Start(kXvfb, (base_ / "xvfb.txt").string())) {
        ADD_FAILURE() << "Xvfb did not start: " << ReadText(base_ / "xvfb.txt");
        return nullptr;
      }
    }
    Copy& copy = copies_.emplace_back();
    copy.dir = dir;
    const std::string name = "copy" + std::to_string(copies_.size());
    copy.out = base_ / (name + ".stdout.txt");
    copy.err = base_ / (name + ".stderr.txt");
    std::vector<std::string> argv = how.runUnder;
    argv.push_back(how.game);
    if (!copy.process->Start(argv, Environment(how.display), dir.string(), copy.out.string(),
                             copy.err.string(), -1, how.gate)) {
      ADD_FAILURE() << "cannot start " << how.game;
      return nullptr;
    }
    return &copy;
  }

  Copy* Launch(bool withGraph = true, bool withDisplay = true) {
    Launching how;
    how.display = withDisplay;
    return LaunchIn(NewFolder(withGraph), how);
  }

  // Waits for the copy's window and gives it the focus as a click would.
  bool ShowsWindow(Copy& copy) {
    // SDL may replace its first window when the renderer needs another visual, so only a
    // window that is still there a moment later is the game's.
    std::optional<WindowId> window, again;
    for (int tries = 0; tries < 20 && (!window || window != again); ++tries) {
      window = X().FindWindow(kWindowTitle, Millis(10000));
      Sleep(Millis(300));
      again = X().FindWindow(kWindowTitle, Millis(0));
    }
    if (!window || window != again) {
      ADD_FAILURE() << "no window titled \"" << kWindowTitle << "\" appeared";
      return false;
    }
    copy.window = *window;
    X().Focus(copy.window);
    return true;
  }

  // Launches the game, focuses its window and, where it has its pictures, waits for the title.
  Copy* StartGameIn(const fs::path& dir, const Launching& how, bool withTitle) {
    Copy* copy = LaunchIn(dir, how);
    if (!copy || !ShowsWindow(*copy)) return nullptr;
    if (withTitle && !WaitFor(*copy, &OnTitle, Millis(5000))) {
      ADD_FAILURE() << "the title screen did not appear";
      return nullptr;
    }
    return copy;
  }

  Copy* StartGame(bool withGraph = true) {
    return StartGameIn(NewFolder(withGraph), Launching{}, withGraph);
  }

  Image Shot(const Copy& copy) {
    Image shot;
    EXPECT_TRUE(X().Shot(copy.window, shot)) << "cannot read the window's picture";
    return shot;
  }

  bool WaitFor(const Copy& copy, bool (*screen)(const Image&, const Art&), Millis timeout) {
    const auto end = Clock::now() + timeout;
    do {
      if (screen(Shot(copy), art_)) return true;
      Sleep(Millis(100));
    } while (Clock::now() < end);
    return false;
  }

  std::optional<TimedScore> Score(const Copy& copy) {
    const auto before = Clock::now();
    const Image shot = Shot(copy);
    const auto taken = before + (Clock::now() - before) / 2;
    const auto score = ReadScore(shot, art_);
    if (!score) return std::nullopt;
    return TimedScore{taken, *score};
  }

  void Key(const char* action, const char* key) {
    EXPECT_TRUE(RunCommand({kXdotool, action, key}, Environment(true)))
        << "xdotool " << action << " " << key;
  }
  void Hold(const char* key) { Key("keydown", key); }
  void Release(const char* key) { Key("keyup", key); }
  void Tap(const char* key) {
    Hold(key);
    Sleep(Millis(60));
    Release(key);
  }

  Copy* StartRun() {
    Copy* copy = StartGame();
    if (!copy) return nullptr;
    Tap("x");
    if (!WaitFor(*copy, &InRun, Millis(3000))) {
      ADD_FAILURE() << "a fresh X press did not start a run";
      return nullptr;
    }
    return copy;
  }

  Art art_;
  fs::path base_;
  fs::path runtime_;
  std::unique_ptr<XServer> x_;
  std::deque<Copy> copies_;  // stable addresses: tests hold pointers into it
  int folders_ = 0;
};

TEST_F(Game, OpensTitledWindowShowingAnimatedTitle) {
  Copy* game = StartGame();
  ASSERT_NE(game, nullptr);
  int width = 0, height = 0;
  ASSERT_TRUE(X().WindowSize(game->window, width, height));
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  EXPECT_EQ(X().WindowTitle(game->window), kWindowTitle);

  std::vector<Image> shots{Shot(*game)};
  for (int i = 0; i < 8; ++i) {
    Sleep(Millis(250));
    shots.push_back(Shot(*game));
  }

  // Against the reference, away from what moves.
  const Image small = Downscale(shots[0], kReferenceScale);
  if (std::getenv("ALTIVANE_E2E_UPDATE")) {
    ASSERT_TRUE(SavePng(kTitleReference, small));
    std::printf("wrote %s\n", kTitleReference.c_str());
  }
  Image reference;
  ASSERT_TRUE(LoadPng(kTitleReference, reference)) << "no reference picture " << kTitleReference;
  ASSERT_EQ(reference.width, small.width);
  ASSERT_EQ(reference.height, small.height);
  int compared = 0, differing = 0;
  std::ostringstream report;
  for (int y = 0; y < small.height; ++y) {
    for (int x = 0; x < small.width; ++x) {
      const Rect cell{x * kReferenceScale, y * kReferenceScale, kReferenceScale, kReferenceScale};
      if (cell.Intersects(art_.logoSweep) || cell.Intersects(art_.cursorSweep)) continue;
      ++compared;
      const std::uint8_t *want = reference.At(x, y), *got = small.At(x, y);
      if (SameColour(want, got, 16)) continue;
      if (++differing <= 10) {
        report << " (" << cell.x << "," << cell.y << ") expected " << int(want[0]) << ","
               << int(want[1]) << "," << int(want[2]) << " got " << int(got[0]) << ","
               << int(got[1]) << "," << int(got[2]) << "\n";
      }
    }
  }
  // Room for another renderer's rounding, none for a misplaced or missing picture.
  if (differing > compared / 200) {
    SavePng(kTitleActual, small);
    ADD_FAILURE() << differing << " of " << compared << " cells differ from " << kTitleReference
                  << "; the shot is in " << kTitleActual << "\n"
                  << report.str();
  }

  // Later shots differ from the first where the logo and the cursor move, and only there.
  int logoChanged = 0, cursorChanged = 0, elsewhere = 0;
  for (std::size_t i = 1; i < shots.size(); ++i) {
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        if (SameColour(shots[0].At(x, y), shots[i].At(x, y), 0)) continue;
        const bool logo = art_.logoSweep.Contains(x, y), cursor = art_.cursorSweep.Contains(x, y);
        logoChanged += logo;
        cursorChanged += cursor;
        if (!logo && !cursor && ++elsewhere == 1) {
          ADD_FAILURE() << "shot " << i << " changed at (" << x << "," << y << ")";
        }
      }
    }
  }
  EXPECT_GT(logoChanged, 0) << "the logo did not move";
  EXPECT_GT(cursorChanged, 0) << "the cursor did not move";
  EXPECT_EQ(elsewhere, 0);
}

TEST_F(Game, FreshConfirmStartsRunThatScoresAndScrolls) {
  Copy* game = StartRun();
  ASSERT_NE(game, nullptr);
  const Image first = Shot(*game);
  EXPECT_LT(TitleShown(first, art_), 0.5) << "the title rows are still on screen";
  const Found balloon = FindBalloon(first, art_);
  EXPECT_GE(balloon.fraction, kShown);
  EXPECT_EQ(balloon.x, kBalloonStartX);
  Sleep(Millis(1000));
  const Image later = Shot(*game);

  const auto before = ReadScore(first, art_), after = ReadScore(later, art_);
  ASSERT_TRUE(before && after) << "unreadable score display";
  EXPECT_GT(*after, *before);

  // Between the score and the balloon, and below the blocks that have not come down yet.
  const Rect band{0, 60, 640, 280};
  double best = 0;
  int bestShift = 0;
  for (int shift = 0; shift <= 40; ++shift) {
    const double match = ShiftedMatch(first, later, band, shift);
    if (match > best) {
      best = match;
      bestShift = shift;
    }
  }
  EXPECT_GT(bestShift, 0) << "the background did not scroll down";
  EXPECT_GE(best, 0.98) << "the background changed other than by scrolling (best shift "
                        << bestShift << ")";
}

struct Direction {
  const char* key;
  int sign;
};
void PrintTo(const Direction& d, std::ostream* out) { *out << d.key; }

class Steering : public Game, public ::testing::WithParamInterface<Direction> {};

TEST_P(Steering, HeldDirectionMovesBalloonThatWay) {
  const auto [key, direction] = GetParam();
  Copy* game = StartRun();
  ASSERT_NE(game, nullptr);
  Hold(key);
  Sleep(Millis(1000));
  const Image shot = Shot(*game);
  Release(key);
  const Found balloon = FindBalloon(shot, art_);
  ASSERT_GE(balloon.fraction, kShown) << "no balloon on screen";
  // A second from rest is about 36 pixels.
  EXPECT_GT((balloon.x - kBalloonStartX) * direction, 10) << "balloon at x " << balloon.x;
}

INSTANTIATE_TEST_SUITE_P(Keys, Steering,
                         ::testing::Values(Direction{"Left", -1}, Direction{"Right", 1}),
                         [](const auto& info) { return std::string(info.param.key); });

TEST_F(Game, HeldConfirmRunsAboutThreeTimesAsFast) {
  Copy* game = StartRun();
  ASSERT_NE(game, nullptr);
  // Short enough that no block has come down to the balloon yet.
  const auto a = Score(*game);
  Sleep(Millis(1500));
  const auto b = Score(*game);
  Hold("x");
  Sleep(Millis(300));
  const auto c = Score(*game);
  Sleep(Millis(1500));
  const auto d = Score(*game);
  Release("x");
  ASSERT_TRUE(a && b && c && d) << "unreadable score display";
  const double normal = PerSecond(*a, *b), fast = PerSecond(*c, *d);
  // Two steps a frame at 60 frames a second.
  EXPECT_GT(normal, 80) << "points per second";
  EXPECT_LT(normal, 160) << "points per second";
  EXPECT_NEAR(fast / normal, 3.0, 0.6) << normal << " then " << fast << " points per second";
}

TEST_F(Game, RunEndsInCrashAndFreshConfirmReturnsToTitle) {
  Copy* game = StartGame();
  ASSERT_NE(game, nullptr);
  // The press starts the run; keeping it down fast-forwards until a block hits the still balloon.
  // The frame of the start edge may still show a finished run's crash screen.
  Hold("x");
  ASSERT_TRUE(WaitFor(*game, &InRun, Millis(3000))) << "X did not start a run";
  ASSERT_TRUE(WaitFor(*game, &OnCrash, Millis(60000))) << "no crash screen";
  Release("x");
  Sleep(Millis(300));
  EXPECT_TRUE(OnCrash(Shot(*game), art_)) << "left the crash screen without a fresh press";
  Tap("x");
  EXPECT_TRUE(WaitFor(*game, &OnTitle, Millis(3000))) << "a fresh X press did not lead to the title";
}

enum class Ending { Escape, CloseBox };
void PrintTo(Ending e, std::ostream* out) { *out << (e == Ending::Escape ? "Escape" : "CloseBox"); }

class Quit : public Game, public ::testing::WithParamInterface<Ending> {};

TEST_P(Quit, EndsWithExitCodeZeroAndLeavesLog) {
  Copy* game = StartGame();
  ASSERT_NE(game, nullptr);
  if (GetParam() == Ending::CloseBox) {
    X().SendClose(game->window);
  } else {
    Hold("Escape");
  }
  EXPECT_EQ(game->process->Wait(Millis(5000)), std::optional<int>(0));
  EXPECT_TRUE(fs::exists(game->dir / "Log.txt"));
}

INSTANTIATE_TEST_SUITE_P(By, Quit, ::testing::Values(Ending::Escape, Ending::CloseBox),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

TEST_F(Game, RunsWithoutGraphFolderAndLogsMissingFiles) {
  Copy* game = StartGame(false);
  ASSERT_NE(game, nullptr);
  Sleep(Millis(1000));
  ASSERT_TRUE(game->process->Running());
  Hold("Escape");
  EXPECT_EQ(game->process->Wait(Millis(5000)), std::optional<int>(0));
  const std::string log = ReadText(game->dir / "Log.txt");
  for (const char* file : {"bg_title.png", "balloon.png", "moji.png", "logo.bmp", "bg.png",
                           "block.png"}) {
    EXPECT_NE(log.find(std::string("graph/") + file), std::string::npos) << file << " not in the log";
  }
}

TEST_F(Game, SecondCopyExitsAtOnceSayingWhy) {
  Copy* first = StartGame();
  ASSERT_NE(first, nullptr);
  Copy* second = Launch();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->process->Wait(Millis(5000)), std::optional<int>(255));
  EXPECT_NE(ReadText(second->err).find("already running"), std::string::npos);
  EXPECT_TRUE(first->process->Running());
}

TEST_F(Game, NoDisplayExitsWithMinusOne) {
  Copy* game = Launch(true, false);
  ASSERT_NE(game, nullptr);
  EXPECT_EQ(game->process->Wait(Millis(10000)), std::optional<int>(255));
  EXPECT_NE(ReadText(game->err), "") << "no message on stderr";
}

TEST_F(Game, StandsStillWithoutFocusAndGoesOnWithIt) {
  Copy* game = StartRun();
  ASSERT_NE(game, nullptr);
  X().FocusElsewhere();
  // SDL reports a focus change a little late.
  Sleep(Millis(700));
  const Image a = Shot(*game);
  Sleep(Millis(1000));
  const Image b = Shot(*game);
  EXPECT_TRUE(a == b) << "the game went on without the focus";

  X().Focus(game->window);
  Sleep(Millis(700));
  const Image c = Shot(*game);
  EXPECT_FALSE(b == c) << "the game did not go on with the focus back";
  const auto still = ReadScore(b, art_), on = ReadScore(c, art_);
  ASSERT_TRUE(still && on) << "unreadable score display";
  EXPECT_GT(*on, *still);
}

// --- A platform that fails under the game ---

const char* const kPictures[] = {"bg_title.png", "balloon.png", "moji.png",
                                 "logo.bmp",     "bg.png",      "block.png"};

struct Loss {
  int signal;
  bool background;
};
void PrintTo(const Loss& l, std::ostream* out) {
  *out << (l.signal == SIGKILL ? "Killed" : "Terminated") << (l.background ? "InBackground" : "InPlay");
}

class DisplayLoss : public Game, public ::testing::WithParamInterface<Loss> {};

TEST_P(DisplayLoss, EndsWithinASecondAndSaysWhy) {
  const Loss loss = GetParam();
  Copy* game = StartRun();
  ASSERT_NE(game, nullptr);
  if (loss.background) {
    // In the background the kit sleeps in its event wait; play scrolls every frame, so two
    // equal shots in a row mean the game has stopped to wait.
    X().FocusElsewhere();
    Image last = Shot(*game);
    bool still = false;
    for (const auto end = Clock::now() + Millis(5000); !still && Clock::now() < end;) {
      Sleep(Millis(300));
      Image shot = Shot(*game);
      still = shot == last;
      last = std::move(shot);
    }
    ASSERT_TRUE(still) << "the game did not stop in the background";
  }
  ASSERT_TRUE(X().Kill(loss.signal)) << "Xvfb did not end";
  const auto code = game->process->Wait(Millis(1000));
  ASSERT_TRUE(code.has_value()) << "still running a second after the display went away";
  EXPECT_FALSE(game->process->DumpedCore());
  EXPECT_EQ(*code, 255) << "(256 + n: ended by signal n)";
  EXPECT_NE(ReadText(game->dir / "Log.txt").find("Lost the connection to the display"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Server, DisplayLoss,
                         ::testing::Values(Loss{SIGKILL, false}, Loss{SIGTERM, false},
                                           Loss{SIGKILL, true}, Loss{SIGTERM, true}),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

TEST_F(Game, RunsWithoutLogInReadOnlyFolder) {
  Launching how;
  fs::path dir;
  if (geteuid() == 0) {
    // Permissions do not stop root, so the game runs as nobody instead. The checkout may lie
    // in a folder nobody cannot enter (root's home), so the program and its pictures are
    // copied into the test's own folder.
    if (kSetpriv.empty()) GTEST_SKIP() << "running as root and no setpriv to drop to nobody";
    constexpr int kNobody = 65534;
    how.runUnder = {kSetpriv, "--reuid=" + std::to_string(kNobody),
                    "--regid=" + std::to_string(kNobody), "--clear-groups", "--pdeathsig", "KILL"};
    ASSERT_EQ(chown(runtime_.c_str(), kNobody, kNobody), 0);
    fs::permissions(base_, fs::perms::others_exec, fs::perm_options::add);
    how.game = (base_ / "altivane").string();
    fs::copy_file(kGame, how.game);
    dir = NewFolder(false);
    fs::copy(kGraph, dir / "graph", fs::copy_options::recursive);
  } else {
    dir = NewFolder(true);
  }
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  Copy* game = StartGameIn(dir, how, true);
  ASSERT_NE(game, nullptr);
  // The logo moves from frame to frame: frames go on being shown.
  const Image first = Shot(*game);
  bool moved = false;
  for (const auto end = Clock::now() + Millis(3000); !moved && Clock::now() < end;) {
    Sleep(Millis(100));
    moved = !(Shot(*game) == first);
  }
  EXPECT_TRUE(moved) << "the title stood still";
  Hold("Escape");
  EXPECT_EQ(game->process->Wait(Millis(5000)), std::optional<int>(0));
  EXPECT_FALSE(fs::exists(dir / "Log.txt"));
  EXPECT_EQ(ReadText(game->err), "");
}

enum class Broken { Garbage, Truncated, Empty, Folder };
void PrintTo(Broken b, std::ostream* out) {
  static const char* const names[] = {"Garbage", "Truncated", "Empty", "Folder"};
  *out << names[int(b)];
}

// Puts a broken stand-in for the project's picture at `to`.
void BreakPicture(const std::string& name, Broken how, const fs::path& to) {
  switch (how) {
    case Broken::Garbage: {
      std::ofstream file(to, std::ios::binary);
      std::uint32_t x = 2463534242u;
      for (int i = 0; i < 4096; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;  // xorshift: the same bytes every run
        file.put(char(x));
      }
      break;
    }
    case Broken::Truncated: {  // a real header, then the data stops
      const std::string whole = ReadText(fs::path(kGraph) / name);
      std::ofstream(to, std::ios::binary) << whole.substr(0, whole.size() / 3);
      break;
    }
    case Broken::Empty:
      std::ofstream(to, std::ios::binary).flush();
      break;
    case Broken::Folder:
      fs::create_directory(to);
      break;
  }
}

class BrokenPictures : public Game, public ::testing::WithParamInterface<Broken> {};

TEST_P(BrokenPictures, GameRunsWithoutThemAndNamesEachInLog) {
  const fs::path dir = NewFolder(false);
  fs::create_directory(dir / "graph");
  for (const char* name : kPictures) BreakPicture(name, GetParam(), dir / "graph" / name);
  Copy* game = StartGameIn(dir, Launching{}, false);
  ASSERT_NE(game, nullptr);
  // Into play and on for a while, drawing with images that failed to load.
  Tap("x");
  Sleep(Millis(1000));
  ASSERT_TRUE(game->process->Running());
  Hold("Escape");
  EXPECT_EQ(game->process->Wait(Millis(5000)), std::optional<int>(0));
  const std::string log = ReadText(dir / "Log.txt");
  for (const char* name : kPictures) {
    EXPECT_NE(log.find(std::string("graph/") + name), std::string::npos) << name << " not in the log";
  }
}

INSTANTIATE_TEST_SUITE_P(All, BrokenPictures,
                         ::testing::Values(Broken::Garbage, Broken::Truncated, Broken::Empty,
                                           Broken::Folder),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

TEST_F(Game, PicturesThatLoadAreDrawnWhenOthersAreBroken) {
  const fs::path dir = NewFolder(false);
  fs::create_directory(dir / "graph");
  fs::create_symlink(fs::path(kGraph) / "moji.png", dir / "graph" / "moji.png");
  int kind = 0;
  for (const char* name : kPictures) {
    if (std::string(name) != "moji.png") BreakPicture(name, Broken(kind++ % 4), dir / "graph" / name);
  }
  Copy* game = StartGameIn(dir, Launching{}, true);
  ASSERT_NE(game, nullptr);
  Tap("x");
  // Without the play background nothing covers the title's last picture, so play shows
  // only as its score label.
  const auto scoreLabel = [](const Image& shot, const Art& art) {
    return MatchSprite(shot, art.scoreLabel, 400, 5).Fraction() >= kShown;
  };
  EXPECT_TRUE(WaitFor(*game, scoreLabel, Millis(3000))) << "X did not lead into play";
  Hold("Escape");
  EXPECT_EQ(game->process->Wait(Millis(5000)), std::optional<int>(0));
}

// Both copies wait at a gate and are let go together, in one working folder, round after
// round: one runs, the other is refused, and the log holds both.
TEST_F(Game, OfTwoStartedAtOnceExactlyOneRuns) {
  constexpr int kRounds = 10;
  const fs::path dir = NewFolder(true);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Gate gate;
    ASSERT_TRUE(gate.Ready());
    Launching how;
    how.gate = &gate;
    Copy* a = LaunchIn(dir, how);
    Copy* b = LaunchIn(dir, how);
    ASSERT_TRUE(a && b);
    gate.Open();

    std::optional<int> codeA, codeB;
    for (const auto end = Clock::now() + Millis(5000); !codeA && !codeB && Clock::now() < end;) {
      codeA = a->process->Wait(Millis(0));
      codeB = b->process->Wait(Millis(0));
      Sleep(Millis(10));
    }
    ASSERT_TRUE(codeA || codeB) << "neither copy was refused";
    Copy* refused = codeA ? a : b;
    Copy* running = codeA ? b : a;
    EXPECT_EQ(refused->process->Wait(Millis(0)), std::optional<int>(255));
    EXPECT_NE(ReadText(refused->err).find("already running"), std::string::npos);
    ASSERT_TRUE(ShowsWindow(*running));
    ASSERT_TRUE(running->process->Running()) << "both copies ended";

    const std::string log = ReadText(dir / "Log.txt");
    EXPECT_NE(log.find("Settings:"), std::string::npos) << "the running copy's log was wiped";
    EXPECT_NE(log.find("already running"), std::string::npos) << "the refusal is not in the log";

    running->process->Stop();
    ASSERT_EQ(running->process->Wait(Millis(0)), std::optional<int>(0));
    bool gone = false;
    for (const auto end = Clock::now() + Millis(5000); !gone && Clock::now() < end;) {
      gone = !X().FindWindow(kWindowTitle, Millis(0));
      if (!gone) Sleep(Millis(20));
    }
    ASSERT_TRUE(gone) << "the window outlived its program";
  }
}

}  // namespace
