// A stand-in game for the kit's main(): prints what WinMain received and returns the number
// that its command line starts with.
#include "kit/kit.h"

#include <cstdio>
#include <cstdlib>

int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand) {
  std::printf("[%s] %d %d\n", commandLine, showCommand, instance == nullptr && previous == nullptr);
  return std::atoi(commandLine);
}
