#pragma once
// The container: any host bytes, then the scrambled archive, then a 4-byte little-endian trailer
// t = (3 * L) XOR kTrailerMask that gives the archive's length L. The engine and the container tool
// share these constants and transforms.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kes {

inline constexpr uint32_t kTrailerMask = 0x6B3D9A51u;
inline constexpr unsigned kScrambleRotation = 3;
inline constexpr size_t kTrailerSize = 4;
// Largest archive a trailer can describe: 3 * L must fit in 32 bits (and L stays below 2 GiB).
inline constexpr uint64_t kMaxArchiveLength = 0xFFFFFFFFu / 3;

inline uint32_t MakeTrailer(uint32_t length) { return (3u * length) ^ kTrailerMask; }
inline uint32_t ArchiveLengthFromTrailer(uint32_t trailer) { return (trailer ^ kTrailerMask) / 3u; }

// One byte at archive offset k, key d = k mod 256.
inline uint8_t UnscrambleByte(uint8_t stored, uint8_t d) {
  const uint8_t x = static_cast<uint8_t>(stored ^ d);
  const uint8_t r = static_cast<uint8_t>((x << kScrambleRotation) | (x >> (8 - kScrambleRotation)));
  return static_cast<uint8_t>(r - d);
}

inline uint8_t ScrambleByte(uint8_t plain, uint8_t d) {
  const uint8_t x = static_cast<uint8_t>(plain + d);
  const uint8_t r = static_cast<uint8_t>((x >> kScrambleRotation) | (x << (8 - kScrambleRotation)));
  return static_cast<uint8_t>(r ^ d);
}

// In place over n bytes whose first byte sits at archive offset `offset`.
void Unscramble(uint8_t* data, size_t n, uint64_t offset);
void Scramble(uint8_t* data, size_t n, uint64_t offset);

}  // namespace kes
