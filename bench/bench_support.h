// Shared by the benchmark programs: a private working folder for the real game, headless or not.
#pragma once

#include <filesystem>

namespace bench {

// Makes a temporary folder with its own lock folder and a link to graph/, and works in it.
// headless: SDL's dummy video driver. Returns the folder, or an empty path when it cannot.
std::filesystem::path EnterScratchFolder(bool headless);

}  // namespace bench
