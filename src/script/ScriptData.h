#pragma once
// The arithmetic behind RandomInt and the scrambled form of GetData/SetData.
#include <cstdint>
#include <span>
#include <vector>

namespace kes {

class MotherOfAll;

// Odd multipliers of the scrambling key.
inline constexpr uint32_t kScrambleStart = 0x9E3779B1u;
inline constexpr uint32_t kScrambleStep = 0x85EBCA77u;

// low + (next output mod (high - low + 1)). A range that holds no number (high < low) gives
// low without drawing; the full 32-bit range gives the output itself.
int32_t RandomInRange(MotherOfAll& generator, int64_t low, int64_t high);

// Words word0, k ^ byte0, k' ^ byte1, ... (k = word0 × start, then × step per byte), little-endian.
// No bytes give no words.
std::vector<uint8_t> ScrambleData(std::span<const uint8_t> bytes, uint32_t word0);

// The bytes of a scrambled value: one byte per word after the first. A value whose length is
// not a non-zero multiple of four was not written scrambled and comes back as it is.
std::vector<uint8_t> DescrambleData(std::span<const uint8_t> stored);

}  // namespace kes
