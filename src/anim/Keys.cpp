/*
 * Supplies the track helpers shared by the scalar and vector controllers: time wrapping, segment
 * search, fractions, shifting and the two cubic bases.
 */
#include "anim/Keys.h"

#include <algorithm>

namespace kes::keytrack {

const float kBezierBasis[4][4] = {
    {-1, 3, -3, 1},
    {3, -6, 3, 0},
    {-3, 3, 0, 0},
    {1, 0, 0, 0},
};

// With P0 = 0, both tangents 1 and P1 = 1 the rows give 0, 0, 1, 0: a straight line.
const float kHermiteBasis[4][4] = {
    {2, 1, 1, -2},
    {-3, -2, -1, 3},
    {0, 1, 0, 0},
    {1, 0, 0, 0},
};

int32_t Wrap(int32_t t, int32_t first, int32_t last, bool loop) {
  if (!loop || t <= last) return t;
  int64_t span = int64_t{last} - first;
  if (span <= 0) return t;
  // For keys from 0 to 100, 250 becomes 50 and 300 becomes 100, not 0.
  int64_t r = (int64_t{t} - first) % span;
  return r != 0 ? static_cast<int32_t>(first + r) : last;
}

int FindSegment(std::span<const int32_t> times, int32_t t, int start) {
  const int n = static_cast<int>(times.size());
  int i = start + 1;
  if (i < 0) i = 0;
  if (i > n - 1) i = n - 1;
  while (i < n && t >= times[i]) ++i;
  --i;
  while (i > 0 && times[i] > t) --i;
  return i;
}

int FindSegmentSorted(std::span<const int32_t> times, int32_t t, int hint) {
  const int n = static_cast<int>(times.size());
  // Needs at least two times, or the clamp's bounds cross; a hint of -1 becomes 0.
  const int s = std::clamp(hint, 0, n - 2);
  const size_t u = static_cast<size_t>(s);
  if (times[u] <= t && t < times[u + 1]) return s;
  if (s + 2 < n && times[u + 1] <= t && t < times[u + 2]) return s + 1;
  // Of equal times this picks the last, so the segment's length is not 0.
  return static_cast<int>(std::upper_bound(times.begin(), times.end(), t) - times.begin()) - 1;
}

bool IsSorted(std::span<const int32_t> times) { return std::is_sorted(times.begin(), times.end()); }

float Fraction(int32_t t, int32_t t0, int32_t t1) {
  return static_cast<float>(static_cast<double>(int64_t{t} - t0) / static_cast<double>(int64_t{t1} - t0));
}

void ShiftTimes(std::span<int32_t> times, int32_t newStart) {
  if (times.empty()) return;
  // Unsigned, because signed overflow is undefined.
  uint32_t delta = static_cast<uint32_t>(newStart) - static_cast<uint32_t>(times[0]);
  for (int32_t& t : times) t = static_cast<int32_t>(static_cast<uint32_t>(t) + delta);
}

}  // namespace kes::keytrack
