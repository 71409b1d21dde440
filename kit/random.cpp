// Random numbers: one generator for the whole run, seeded from the clock.
#include "kit/kit.h"
#include "kit/kit_state.h"

int RandomUpTo(int n) {
  if (n <= 0) return 0;
  return std::uniform_int_distribution<int>(0, n)(kit::Kit().random);
}
