// Frame pacing. The first presents are timed with the renderer's vsync on: where it really
// blocks at about the wanted rate we keep it. Anywhere else (drivers whose vsync returns at
// once, a 120 or 144 Hz display, a GL stack that syncs at 63 Hz) vsync is switched off and an
// absolute timeline on the monotonic clock takes over. Never both: they drift against each other.
#include "kit/kit_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include <sys/prctl.h>

namespace kit {

namespace {

using Clock = Pacer::Clock;

constexpr int kSettlePresents = 2;   // the first presents after the window opens are irregular
constexpr int kMeasuredIntervals = 16;
constexpr double kVSyncTolerance = 0.015;
constexpr int kStallPeriods = 3;     // further behind than this: start a new timeline
constexpr Clock::duration kMinMargin = std::chrono::microseconds(200);
constexpr Clock::duration kMaxMargin = std::chrono::milliseconds(2);
constexpr Clock::duration kMarginAbove = std::chrono::microseconds(100);  // beyond the worst recent oversleep

void UseClock(const char* why) {
  Pacer& pacer = Kit().pacer;
  pacer.mode = Pacing::Clock;
  if (Kit().renderer) SDL_RenderSetVSync(Kit().renderer, 0);
  pacer.deadline = Clock::now();  // this present opens the timeline
  LogLine("Pacing: clock, %s", why);
}

void Measure(Clock::time_point now) {
  Pacer& pacer = Kit().pacer;
  ++pacer.measured;
  if (pacer.measured > kSettlePresents) {
    const Clock::duration interval = now - pacer.lastPresent;
    // Much shorter than a frame: vsync does not block here, so stop at once rather than
    // run a burst of unpaced frames.
    if (interval < pacer.period / 2) return UseClock("vsync does not block");
    pacer.intervals.push_back(interval);
  }
  if (static_cast<int>(pacer.intervals.size()) < kMeasuredIntervals) return;
  std::nth_element(pacer.intervals.begin(), pacer.intervals.begin() + kMeasuredIntervals / 2,
                   pacer.intervals.end());
  const double median = std::chrono::duration<double>(pacer.intervals[kMeasuredIntervals / 2]).count();
  const double wanted = std::chrono::duration<double>(pacer.period).count();
  const double hz = 1.0 / median;
  if (std::abs(median - wanted) <= wanted * kVSyncTolerance) {
    pacer.mode = Pacing::VSync;
    LogLine("Pacing: vsync at %.2f Hz", hz);
  } else {
    char why[64];
    std::snprintf(why, sizeof why, "vsync runs at %.2f Hz", hz);
    UseClock(why);
  }
}

}  // namespace

void PacerStart(int refreshRate) {
  Pacer& pacer = Kit().pacer;
  pacer = Pacer{};
  pacer.period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / refreshRate));
  pacer.intervals.reserve(kMeasuredIntervals);
  pacer.margin = kMaxMargin;
  // Timers here may wake up to 50 us late by default to save power; a frame's wait wants
  // them on time, and the margin keeps the spin short.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void PacerWait() {
  Pacer& pacer = Kit().pacer;
  if (pacer.mode != Pacing::Clock) return;
  Clock::time_point now = Clock::now();
  if (now - pacer.deadline > kStallPeriods * pacer.period) {
    pacer.deadline = now;  // after a long stall, go on from here rather than catch up
    return;
  }
  // Sleep to a little before the deadline, then spin: sleeps overshoot. The margin follows
  // how late recent sleeps woke, so an idle machine spins a fraction of a millisecond.
  const Clock::time_point wake = pacer.deadline - pacer.margin;
  if (now < wake) {
    std::this_thread::sleep_until(wake);
    const Clock::duration late = Clock::now() - wake;
    pacer.oversleep = std::max(late, pacer.oversleep - pacer.oversleep / 16);
    pacer.margin = std::clamp(pacer.oversleep + kMarginAbove, kMinMargin, kMaxMargin);
  }
  while (Clock::now() < pacer.deadline) {
  }
}

void PacerAfterPresent() {
  Pacer& pacer = Kit().pacer;
  const Clock::time_point now = Clock::now();
  if (pacer.mode == Pacing::Measuring) Measure(now);
  if (pacer.mode == Pacing::Clock) pacer.deadline += pacer.period;
  pacer.lastPresent = now;
}

}  // namespace kit
