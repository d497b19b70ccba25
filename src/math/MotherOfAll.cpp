/*
 * A multiply-with-carry generator: each draw combines the last four values and a carry, returns
 * the low 32 bits and keeps the high 32 as the next carry. Seed sets up that state, and Global
 * shares one clock-seeded instance.
 */
#include "math/MotherOfAll.h"

#include <bit>
#include <chrono>
#include <ctime>

namespace kes {

void MotherOfAll::Seed(uint32_t seed) {
  uint32_t s = seed;
  for (int i = 0; i < 5; ++i) {
    s = s * 29943829u - 1u;
    if (i < 4)
      x_[i] = s;
    else
      carry_ = s;
  }
  for (int i = 0; i < 19; ++i) NextRandom();
}

uint32_t MotherOfAll::NextRandom() {
  // The multipliers add up to 2111119494, below 2^32, so the 64-bit sum cannot overflow even with
  // the largest state and carry.
  uint64_t sum = 2111111111ull * x_[3] + 1492ull * x_[2] + 1776ull * x_[1] + 5115ull * x_[0] + carry_;
  x_[3] = x_[2];
  x_[2] = x_[1];
  x_[1] = x_[0];
  x_[0] = static_cast<uint32_t>(sum);
  carry_ = static_cast<uint32_t>(sum >> 32);
  return x_[0];
}

float MotherOfAll::NextFloat() {
  // 23 random bits under the exponent of 1.0 make a float in [1, 2); subtracting 1 gives [0, 1) in
  // steps of 2^-23.
  uint32_t bits = (NextRandom() & 0x007FFFFFu) | 0x3F800000u;
  return std::bit_cast<float>(bits) - 1.0f;
}

uint32_t MotherOfAll::ClockSeed() {
  uint64_t counter =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  uint32_t seed = static_cast<uint32_t>(counter) + static_cast<uint32_t>(counter >> 32);
  if (seed == 0) seed = static_cast<uint32_t>(std::time(nullptr));
  if (seed == 0) seed = 1;
  return seed;
}

MotherOfAll& MotherOfAll::Global() {
  static MotherOfAll generator(ClockSeed());
  return generator;
}

namespace {
// Seeds the shared generator before main, as the first user may come at any time.
[[maybe_unused]] const bool seededAtStart = (MotherOfAll::Global(), true);
}  // namespace

}  // namespace kes
