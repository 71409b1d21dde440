// The real game on the real kit, in-process and without a display, driven one frame at a time.
#pragma once

#include <filesystem>
#include <string>

#include "game/scenes.h"

namespace robust {

// DirectInput scan codes of the keys the game reads.
inline constexpr int kEscape = 0x01;
inline constexpr int kX = 0x2D;
inline constexpr int kLeft = 0xCB;
inline constexpr int kRight = 0xCD;
inline constexpr int kPad4 = 0x4B;
inline constexpr int kPad6 = 0x4D;

// A working folder of its own (Log.txt, a `graph` link to the pictures) and a lock folder,
// with SDL's dummy video driver; removed again when it goes.
class HeadlessFolder {
 public:
  HeadlessFolder();
  ~HeadlessFolder();
  HeadlessFolder(const HeadlessFolder&) = delete;
  HeadlessFolder& operator=(const HeadlessFolder&) = delete;
  // Empty when the folder is ready, else what went wrong.
  const std::string& Failure() const { return failure_; }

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

// The first record field outside its range, named with its value; empty when all hold.
std::string OutOfRange(const GameRecords& game);

}  // namespace robust
