// For running the real game on the real kit in-process and without a display.
#pragma once

#include <filesystem>
#include <string>

namespace headless {

// DirectInput scan codes of the keys the game reads.
inline constexpr int kEscape = 0x01;
inline constexpr int kX = 0x2D;
inline constexpr int kLeft = 0xCB;
inline constexpr int kRight = 0xCD;
inline constexpr int kPad4 = 0x4B;
inline constexpr int kPad6 = 0x4D;

// A working folder of its own (Log.txt, a `graph` link to the pictures) and a lock folder,
// with SDL's dummy video driver unless a display is wanted; removed again when it goes.
class HeadlessFolder {
 public:
  explicit HeadlessFolder(bool dummyVideo = true);
  ~HeadlessFolder();
  HeadlessFolder(const HeadlessFolder&) = delete;
  HeadlessFolder& operator=(const HeadlessFolder&) = delete;
  // Empty when the folder is ready, else what went wrong.
  const std::string& Failure() const { return failure_; }
  // The working folder the game runs in.
  std::filesystem::path Work() const { return root_ / "work"; }

 private:
  std::filesystem::path root_;
  std::filesystem::path previous_;
  std::string failure_;
};

// Keys as a player holds them: only changes are injected, so a repeated hold sends nothing.
class Keys {
 public:
  void Set(int scanCode, bool down);
  bool Held(int scanCode) const { return held_[scanCode]; }
  void ReleaseAll();
  // After a focus loss the kit has let go of everything; so does the player.
  void Forget();

 private:
  bool held_[256] = {};
};

}  // namespace headless
