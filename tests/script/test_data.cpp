// RandomInt's arithmetic, the scrambled data form, and the shared generator's seeding.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <string>
#include <vector>

#include "ScriptTesting.h"
#include "math/MotherOfAll.h"
#include "script/ScriptData.h"

namespace kes::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// The stored form is one 32-bit word for the key and one more for each byte, hence 4 * (n + 1); an
// empty value stays empty. A key of 0 is included because every key word derived from it is 0 as
// well.
TEST(ScriptData, ScrambledValuesOfEverySizeReadBack) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{7}, size_t{64}, size_t{1000}}) {
    Bytes value(n);
    for (size_t i = 0; i < n; ++i) value[i] = static_cast<uint8_t>(i * 37 + 11);
    for (uint32_t word0 : {0u, 1u, 0x12345678u, 0xFFFFFFFFu}) {
      const Bytes stored = ScrambleData(value, word0);
      EXPECT_EQ(stored.size(), n == 0 ? 0 : 4 * (n + 1));
      EXPECT_EQ(DescrambleData(stored), value) << n << " " << word0;
    }
  }
}

TEST(ScriptData, ScrambledWordsFollowTheKey) {
  // The first word holds word0 itself in little-endian order. Each later word is the running key
  // with a data byte XORed into its low byte, and the key is multiplied by kScrambleStep between
  // words, modulo 2^32. The second byte is 0x00, so its word shows the bare key.
  const Bytes stored = ScrambleData(Bytes{0x41, 0x00}, 3);
  uint32_t k = 3u * kScrambleStart;
  const Bytes expected = {3, 0, 0, 0,
                          uint8_t((k ^ 0x41)), uint8_t(k >> 8), uint8_t(k >> 16), uint8_t(k >> 24),
                          uint8_t(k * kScrambleStep), uint8_t((k * kScrambleStep) >> 8),
                          uint8_t((k * kScrambleStep) >> 16), uint8_t((k * kScrambleStep) >> 24)};
  EXPECT_EQ(stored, expected);
}

TEST(ScriptData, ValuesNotWrittenScrambledComeBackAsTheyAre) {
  // Apart from the empty one, these sizes (1, 3, 5 and 14) are not multiples of four, so they
  // cannot be whole words.
  const Bytes cases[] = {{}, {1}, {1, 2, 3}, {1, 2, 3, 4, 5}, Bytes(4 * 3 + 2, 9)};
  for (const Bytes& value : cases) EXPECT_EQ(DescrambleData(value), value) << value.size();
  // One word only: no bytes.
  EXPECT_EQ(DescrambleData(Bytes{1, 2, 3, 4}), Bytes{});
}

TEST(ScriptData, RandomInRangeCoversTheRangeAndNeverFails) {
  MotherOfAll g(99);
  // With a fixed seed the draws are the same on each run. The widest range has six values, so 500
  // draws leave practically no chance of missing one.
  const struct {
    int64_t low, high;
  } ranges[] = {{0, 5}, {1, 6}, {5, 5}, {-10, -7}, {INT_MIN, INT_MIN + 2}, {INT_MAX - 1, INT_MAX}};
  for (const auto& r : ranges) {
    std::vector<bool> seen(static_cast<size_t>(r.high - r.low + 1));
    for (int i = 0; i < 500; ++i) {
      const int32_t v = RandomInRange(g, r.low, r.high);
      // These must be ASSERTs: a value out of range would index outside seen.
      ASSERT_GE(v, r.low);
      ASSERT_LE(v, r.high);
      seen[static_cast<size_t>(v - r.low)] = true;
    }
    for (bool s : seen) EXPECT_TRUE(s) << r.low << ".." << r.high;
  }
  // Empty ranges give low and draw nothing.
  MotherOfAll a(7), b(7);
  EXPECT_EQ(RandomInRange(a, 10, 2), 10);
  EXPECT_EQ(RandomInRange(a, 0, -1), 0);
  // Equal outputs show that a is still in step with b, so the two calls above drew nothing.
  EXPECT_EQ(a.NextRandom(), b.NextRandom());
  // The full range returns the output itself.
  EXPECT_EQ(RandomInRange(a, INT_MIN, INT_MAX), static_cast<int32_t>(b.NextRandom()));
}

// Outputs of the published initialisation for fixed seeds, from an independent model of the
// generator.
TEST(SharedGenerator, FirstOutputsForFixedSeeds) {
  const struct {
    uint32_t seed;
    uint32_t outputs[5];
  } cases[] = {
      {1, {3672204162u, 2131177473u, 2518281962u, 733136712u, 3115709642u}},
      {12345, {1584933689u, 388135430u, 2750523407u, 104033629u, 1326905713u}},
      {0xDEADBEEFu, {4209396251u, 1813236362u, 1446237241u, 1157279471u, 2277804944u}},
  };
  for (const auto& c : cases) {
    MotherOfAll g(c.seed);
    for (uint32_t expected : c.outputs) EXPECT_EQ(g.NextRandom(), expected) << c.seed;
  }
}

class SeedTest : public HostTest {
 protected:
  void TearDown() override {
    // The host goes first, then the variable, so that no later test in this process inherits the
    // seed.
    HostTest::TearDown();
    unsetenv("KESTRANE_SEED");
  }
};

TEST_F(SeedTest, TestSeedFromTheEnvironmentSetsTheScriptsSequence) {
  // 0x3039 is 12345, so both spellings must give the same sequence. The variable has to be set
  // before Start.
  for (const char* text : {"12345", "0x3039"}) {
    setenv("KESTRANE_SEED", text, 1);
    Start();
    // The mask turns negative results back into unsigned outputs: -1544443889 becomes 2750523407.
    EXPECT_EQ(Py("[kx.RandomInt(-2**31, 2**31 - 1) & 0xFFFFFFFF for i in range(5)]"),
              "[1584933689, 388135430, 2750523407, 104033629, 1326905713]")
        << text;
    MotherOfAll model(12345);
    // Skips the five outputs the script has already drawn.
    for (int i = 0; i < 5; ++i) model.NextRandom();
    EXPECT_EQ(Py("kx.RandomInt(1000)"), std::to_string(model.NextRandom() % 1000));
    // Without this, the next Start would build its host while the old one still exists.
    host.reset();
  }
}

TEST_F(SeedTest, SeedThatIsNotANumberIsReportedAndIgnored) {
  // 0x100000000 is 2^32, one past the largest seed.
  for (const char* text : {"abc", "12x", "-1", "0x100000000", "99999999999"}) {
    setenv("KESTRANE_SEED", text, 1);
    log.text.clear();
    EXPECT_FALSE(SeedFromEnvironment()) << text;
    EXPECT_EQ(log.text, std::string("Kestrane: KESTRANE_SEED \"") + text + "\" is not a 32-bit number\r\n");
  }
  unsetenv("KESTRANE_SEED");
  EXPECT_FALSE(SeedFromEnvironment());
  // Zero is a valid seed, distinct from an unset variable.
  setenv("KESTRANE_SEED", "0", 1);
  EXPECT_TRUE(SeedFromEnvironment());
  MotherOfAll zero(0);
  EXPECT_EQ(MotherOfAll::Global().NextRandom(), zero.NextRandom());
}

}  // namespace
}  // namespace kes::testing
