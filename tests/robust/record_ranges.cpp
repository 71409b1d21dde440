#include "tests/robust/record_ranges.h"

#include <sstream>

namespace robust {

namespace {

struct Check {
  std::ostringstream out;
  bool broken = false;

  void Within(const char* field, long value, long low, long high) {
    if (broken || (value >= low && value <= high)) return;
    broken = true;
    out << field << " is " << value << ", outside " << low << ".." << high;
  }
};

}  // namespace

std::string OutOfRange(const GameRecords& game) {
  Check check;
  // The ranges are written out rather than taken from the game's constants, so that a
  // changed constant cannot move them.
  check.Within("scene", game.scene, 0, 1);
  check.Within("title.confirmHeld", game.title.confirmHeld, 0, 1);
  check.Within("play.confirmHeld", game.play.confirmHeld, 0, 1);
  check.Within("play.xMilli", game.play.xMilli, 0, 608000);
  check.Within("play.speed", game.play.speed, 300, 3000);
  for (std::size_t i = 0; i < game.play.blocks.size(); ++i) {
    const std::string field = "play.blocks[" + std::to_string(i) + "].x";
    check.Within(field.c_str(), game.play.blocks[i].x, 0, 608);
  }
  return check.out.str();
}

}  // namespace robust
