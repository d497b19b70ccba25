#pragma once
// Keys of the keyframed controllers and the helpers their tracks share.
#include <cstdint>
#include <span>

#include "math/Vector.h"

namespace kes {

// Empty marker base of the keyframed controllers.
class Controller {};

// Interpolation of the segment that starts at a key. Any other value counts as HERMITE.
enum KeyType : uint8_t { BEZIER = 0, STEP = 1, LINEAR = 2, HERMITE = 3 };

// Scalar key; 13 bytes packed in the stream form (type u8, value, value1, value2 f32).
// value1/value2: the two Bezier control values, or the outgoing tangent and the tangent at the
// segment's end for HERMITE; absolute values, a tangent being the change over the whole segment.
struct Key1D {
  uint8_t type = STEP;
  float value = 0, value1 = 0, value2 = 0;
  friend bool operator==(const Key1D&, const Key1D&) = default;
};
inline constexpr size_t kKey1DStreamSize = 13;

// Three-component key; 37 bytes packed in the stream form.
struct Key3D {
  uint8_t type = STEP;
  Vec3 value, value1, value2;
  friend bool operator==(const Key3D&, const Key3D&) = default;
};
inline constexpr size_t kKey3DStreamSize = 37;

struct TimedKey1D {
  int32_t time = 0;
  Key1D key;
};

namespace keytrack {

// Time wrapped over [first, last] when looping and t is past the last key: first + the
// remainder, or last when the remainder is 0. Nothing happens for a span of 0 or less.
int32_t Wrap(int32_t t, int32_t first, int32_t last, bool loop);

// Segment i with times[i] <= t < times[i + 1], for times[0] < t < times[n - 1]: from start + 1
// step forward while t >= times[i], then back once and on while times[i] > t. Works on keys in
// any order (the result then depends on start).
int FindSegment(std::span<const int32_t> times, int32_t t, int start);
// The same segment for ascending times: the hint segment or the next one when t lies there,
// otherwise a binary search.
int FindSegmentSorted(std::span<const int32_t> times, int32_t t, int hint);
bool IsSorted(std::span<const int32_t> times);

// (t - t0) / (t1 - t0) rounded to a float.
float Fraction(int32_t t, int32_t t0, int32_t t1);

// Cubic bases: coefficient row r (of a·g³ + b·g² + c·g + d) = Σk basis[r][k] · (P0, A, B, P1)[k].
extern const float kBezierBasis[4][4];
extern const float kHermiteBasis[4][4];
inline const float (&BasisFor(uint8_t type))[4][4] {
  return type == BEZIER ? kBezierBasis : kHermiteBasis;
}

// Adds (newStart - times[0]) to every time; wraps on overflow. Nothing for no times.
void ShiftTimes(std::span<int32_t> times, int32_t newStart);

}  // namespace keytrack
}  // namespace kes
