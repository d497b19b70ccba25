/*
 * Checks the helpers that work on plain arrays of key times: finding the segment that holds a
 * time, wrapping a looping time, computing the fraction within a segment and shifting a track.
 */
#include <gtest/gtest.h>

#include <vector>

#include "anim/Keys.h"

namespace kes {
namespace {

TEST(KeyTrack, SortedSearchFindsTheSameSegmentAsTheWalk) {
  const std::vector<std::vector<int32_t>> tracks = {
      {0, 10},
      {0, 10, 20, 30, 40},
      {-50, -50, 0, 5, 5, 5, 9, 100},
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
  };
  for (const auto& times : tracks) {
    ASSERT_TRUE(keytrack::IsSorted(times));
    const int n = static_cast<int>(times.size());
    for (int32_t t = times.front() + 1; t < times.back(); ++t) {
      // The walk from -1 serves as the reference. Both searches must then agree with it from any
      // starting index, including ones past the answer and the last key, which begins no segment.
      const int expected = keytrack::FindSegment(times, t, -1);
      ASSERT_LE(times[static_cast<size_t>(expected)], t);
      ASSERT_GT(times[static_cast<size_t>(expected) + 1], t);
      for (int start = -1; start < n; ++start) {
        EXPECT_EQ(keytrack::FindSegment(times, t, start), expected) << "t " << t << " start " << start;
        EXPECT_EQ(keytrack::FindSegmentSorted(times, t, start), expected) << "t " << t << " hint " << start;
      }
    }
  }
  EXPECT_FALSE(keytrack::IsSorted(std::vector<int32_t>{0, 2, 1}));
}

TEST(KeyTrack, WrapAndFraction) {
  EXPECT_EQ(keytrack::Wrap(1250, 0, 1000, true), 250);
  EXPECT_EQ(keytrack::Wrap(2000, 0, 1000, true), 1000);
  EXPECT_EQ(keytrack::Wrap(2000, 0, 1000, false), 2000);
  EXPECT_EQ(keytrack::Wrap(-5, 0, 1000, true), -5);
  EXPECT_EQ(keytrack::Wrap(50, 10, 10, true), 50);
  // The range nearly fills 32 bits: the time lies 2^32 - 1 past the start and the length is 2^32 -
  // 2, leaving 1, so signed subtraction would overflow.
  EXPECT_EQ(keytrack::Wrap(2147483647, -2147483647 - 1, 2147483646, true), -2147483647);
  EXPECT_EQ(keytrack::Fraction(250, 0, 1000), 0.25f);
  EXPECT_EQ(keytrack::Fraction(2147483647, -2147483647 - 1, 2147483647), 1.0f);
  std::vector<int32_t> times = {2147483000, 2147483600};
  keytrack::ShiftTimes(times, 2147483600);
  EXPECT_EQ(times[0], 2147483600);
  EXPECT_EQ(times[1], -2147483647 - 1 + 552);  // wrapped, no undefined behaviour
  EXPECT_FALSE(keytrack::IsSorted(times));
}

}  // namespace
}  // namespace kes
