// The process entry on systems that start at main(): hands the arguments to the game's
// WinMain as one command-line text, without the program's name, and returns its result.
#include "kit/kit.h"

#include <string>

int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  constexpr int kShowNormal = 1;
  return WinMain(nullptr, nullptr, commandLine.data(), kShowNormal);
}
