// The ranges the game's records keep to, whatever the input.
#pragma once

#include <string>

#include "game/scenes.h"

namespace robust {

// The first record field outside its range, named with its value; empty when all hold.
std::string OutOfRange(const GameRecords& game);

}  // namespace robust
