/*
 * Draws bounded random integers, and turns bytes into keyed 32-bit words and back, both directions
 * walking one key sequence that starts from the stored first word.
 */
#include "script/ScriptData.h"

#include "math/MotherOfAll.h"

namespace kes {

int32_t RandomInRange(MotherOfAll& generator, int64_t low, int64_t high) {
  if (high < low) return static_cast<int32_t>(low);
  const uint64_t span = static_cast<uint64_t>(high - low) + 1;
  const uint32_t raw = generator.NextRandom();
  // A span of exactly 2^32 would become 0 in the 32-bit cast below, and the modulo would divide by
  // zero.
  if (span > 0xFFFFFFFFull) return static_cast<int32_t>(raw);
  return static_cast<int32_t>(low + static_cast<int64_t>(raw % static_cast<uint32_t>(span)));
}

std::vector<uint8_t> ScrambleData(std::span<const uint8_t> bytes, uint32_t word0) {
  std::vector<uint8_t> out;
  if (bytes.empty()) return out;
  out.reserve(4 * (bytes.size() + 1));
  const auto put = [&out](uint32_t w) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  };
  put(word0);
  uint32_t key = word0 * kScrambleStart;
  for (uint8_t b : bytes) {
    put(key ^ b);
    key *= kScrambleStep;
  }
  return out;
}

std::vector<uint8_t> DescrambleData(std::span<const uint8_t> stored) {
  if (stored.empty() || stored.size() % 4 != 0) return {stored.begin(), stored.end()};
  const size_t count = stored.size() / 4 - 1;
  std::vector<uint8_t> out(count);
  // The low byte of a product depends only on the low bytes of its factors, so an 8-bit key
  // follows the 32-bit one of ScrambleData.
  uint8_t key = static_cast<uint8_t>(stored[0] * static_cast<uint8_t>(kScrambleStart));
  for (size_t i = 0; i < count; ++i) {
    out[i] = static_cast<uint8_t>(key ^ stored[4 * (i + 1)]);
    key = static_cast<uint8_t>(key * static_cast<uint8_t>(kScrambleStep));
  }
  return out;
}

}  // namespace kes
