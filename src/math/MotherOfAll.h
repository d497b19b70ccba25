#pragma once
// Marsaglia's multiply-with-carry generator ("Mother-of-All"): four 32-bit history words and a
// carry. The program shares one instance, seeded from the high-resolution clock at start-up.
#include <cstdint>

namespace kes {

class MotherOfAll {
 public:
  explicit MotherOfAll(uint32_t seed = 1) { Seed(seed); }

  // Fills the five state words by s = s × 29943829 − 1 from seed, then discards 19 outputs.
  void Seed(uint32_t seed);

  // S = 2111111111·x3 + 1492·x2 + 1776·x1 + 5115·x0 + c; shifts the history; x0 = low word of S,
  // c = high word; returns the new x0.
  uint32_t NextRandom();

  // The low 23 bits of the next output as the mantissa of a float in [1, 2), minus 1: [0, 1).
  float NextFloat();

  // State words x0 (newest) to x3 (oldest) and the carry, for tests.
  uint32_t State(int i) const { return i == 4 ? carry_ : x_[i]; }

  // The program's one generator; seeded once from the clock before main runs.
  static MotherOfAll& Global();

  // A non-zero seed from the high-resolution counter (sum of its two 32-bit halves).
  static uint32_t ClockSeed();

 private:
  uint32_t x_[4] = {};
  uint32_t carry_ = 0;
};

}  // namespace kes
