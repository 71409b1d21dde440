// A position pulled toward a rest row, as the bobs and the logo's swing move.
#pragma once

#include <cstdint>

#include "game/constants.h"

// One step: the test reads the pixel copy that the previous step left, then the
// velocity moves the milli-pixel position and the pixel copy follows it.
inline void PullTowardRow(std::int32_t& pixel, std::int32_t& milli, std::int32_t& velocity,
                          std::int32_t row, std::int32_t pullUp, std::int32_t pullDown) {
  if (pixel > row) {
    velocity -= pullUp;
  } else if (pixel < row) {
    velocity += pullDown;
  }
  milli += velocity;
  pixel = milli / kMilli;
}
