/*
 * Checks the generator's five state words, its outputs and its float conversion against numbers
 * computed independently. Seeding fills x0 to x3 and the carry c; each draw forms a 64-bit sum,
 * returns the low half, shifts the history and keeps the high half as the new carry.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "math/MotherOfAll.h"

namespace kes {
namespace {

// Values worked out from the definition: s = s × 29943829 − 1 five times, 19 discarded outputs,
// then S = 2111111111·x3 + 1492·x2 + 1776·x1 + 5115·x0 + c.
struct SeedCase {
  uint32_t seed;
  uint32_t words[5];  // x0..x3 and c after the 19 discarded outputs
  uint32_t outputs[5];
};

const SeedCase kSeedCases[] = {
    {1,
     {0xd759dfa7, 0xf87f49bc, 0x3af63bd9, 0x8b86bdee, 0x47ffaacf},
     {3672204162u, 2131177473u, 2518281962u, 733136712u, 3115709642u}},
    {12345,
     {0xeef4c466, 0x88118dd2, 0x3916b6bf, 0x552c1c67, 0x41de6a1a},
     {1584933689u, 388135430u, 2750523407u, 104033629u, 1326905713u}},
    {0xFFFFFFFF,
     {0xfb4f793d, 0x96f2f953, 0x7dabd68e, 0xbcd79bd9, 0x2d0a7a3f},
     {2980139045u, 2504015225u, 2945574169u, 2753518838u, 3415682686u}},
};

TEST(MotherOfAll, SeedingAndOutputsMatchTheDefinition) {
  for (const auto& c : kSeedCases) {
    SCOPED_TRACE(c.seed);
    MotherOfAll g(c.seed);
    // The state has to be read before the first draw, which shifts it.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g.State(i), c.words[i]) << "word " << i;
    for (uint32_t expected : c.outputs) EXPECT_EQ(g.NextRandom(), expected);
  }
}

TEST(MotherOfAll, StepShiftsHistoryAndCarries) {
  MotherOfAll g(777);
  uint64_t x[4] = {g.State(0), g.State(1), g.State(2), g.State(3)};
  uint64_t c = g.State(4);
  // The factors add up to less than 2^31, so the sum of 32-bit words fits in 64 bits and the carry
  // is exact.
  uint64_t sum = 2111111111ull * x[3] + 1492ull * x[2] + 1776ull * x[1] + 5115ull * x[0] + c;
  uint32_t out = g.NextRandom();
  EXPECT_EQ(out, static_cast<uint32_t>(sum));
  EXPECT_EQ(g.State(0), out);
  EXPECT_EQ(g.State(1), x[0]);
  EXPECT_EQ(g.State(2), x[1]);
  EXPECT_EQ(g.State(3), x[2]);
  EXPECT_EQ(g.State(4), static_cast<uint32_t>(sum >> 32));
}

TEST(MotherOfAll, ReseedingRestartsTheSequence) {
  MotherOfAll g(5);
  std::vector<uint32_t> first;
  for (int i = 0; i < 4; ++i) first.push_back(g.NextRandom());
  g.Seed(5);
  for (uint32_t v : first) EXPECT_EQ(g.NextRandom(), v);
}

TEST(MotherOfAll, FloatUsesTheLow23Bits) {
  // Seed 1's first output 3672204162 has low 23 bits 0x616382: 6382466 / 2^23.
  MotherOfAll g(1);
  // Dividing a 23-bit integer by 2^23 is exact in a float, so plain equality works here.
  EXPECT_EQ(g.NextFloat(), 6382466.0f / 8388608.0f);
  MotherOfAll h(12345);
  for (int i = 0; i < 10000; ++i) {
    // Drawing from a copy shows the next number without advancing h.
    MotherOfAll peek = h;
    uint32_t bits = peek.NextRandom() & 0x7FFFFF;
    float f = h.NextFloat();
    EXPECT_EQ(f, static_cast<float>(bits) / 8388608.0f);
    ASSERT_GE(f, 0.0f);
    ASSERT_LT(f, 1.0f);
  }
}

TEST(MotherOfAll, GlobalIsSeededAndShared) {
  EXPECT_NE(MotherOfAll::ClockSeed(), 0u);
  MotherOfAll& a = MotherOfAll::Global();
  EXPECT_EQ(&a, &MotherOfAll::Global());
  // Reseeding through one reference must show through the other; the shared generator stays
  // reseeded for later tests in this process.
  a.Seed(1);
  EXPECT_EQ(MotherOfAll::Global().NextRandom(), 3672204162u);
}

}  // namespace
}  // namespace kes
