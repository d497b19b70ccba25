/*
 * Checks the scalar controllers by comparing their values at chosen times with figures worked out
 * by hand, and their stream and text forms with exact bytes. Keyed controllers are built through
 * sorted insertion, the binary stream or a text record, and only the record brings in keys out of
 * time order. Evaluation remembers the segment it used last, so many tests evaluate first and then
 * check that an edit, a load or a copy treats that cache correctly. The random controller draws
 * from a process-wide generator, which must be seeded before any test that expects particular
 * values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "StreamBuilder.h"
#include "anim/Controller1D.h"
#include "math/MotherOfAll.h"
#include "platform/Error.h"

namespace kes {
namespace {

using test::ScalarStream;
using test::StreamBuilder;

// Keys sharing a time come out in the reverse of the order listed here, because each one is
// inserted before those already present.
Controller1D Keys(std::initializer_list<TimedKey1D> keys) {
  return Controller1D(std::span<const TimedKey1D>(keys.begin(), keys.size()));
}

struct Sample {
  int32_t time;
  float expected;
};

// The controller is taken by value, so the caller's cached segment stays as it was. Within one
// call the samples share a copy, so each search starts from the segment the sample before it left
// behind.
void ExpectSamples(Controller1D c, std::initializer_list<Sample> samples, float tolerance = 1e-5f) {
  for (const Sample& s : samples) EXPECT_NEAR(c.ValueAt(s.time), s.expected, tolerance) << "t = " << s.time;
}

// ---- Interpolation kinds ----

struct InterpolationCase {
  const char* name;
  std::vector<TimedKey1D> keys;
  std::vector<Sample> samples;
};

// A time at or before the first key gives the first key's value even when several keys share that
// time: "equal first times" yields 1 at time 0, not 3, and 50 then lies half way from 3 to 5,
// giving 4. In "mixed", time 250 is the middle of a Bezier segment with the points 20, 20, 40, 40:
// 0.125·20 + 0.375·20 + 0.375·40 + 0.125·40 = 30.
const InterpolationCase kInterpolationCases[] = {
    {"linear",
     {{0, {LINEAR, 0, 0, 0}}, {1000, {LINEAR, 10, 0, 0}}},
     {{-5, 0}, {0, 0}, {1, 0.01f}, {250, 2.5f}, {500, 5}, {999, 9.99f}, {1000, 10}, {5000, 10}}},
    {"step",
     {{0, {STEP, 3, 0, 0}}, {100, {LINEAR, 7, 0, 0}}},
     {{-1, 3}, {0, 3}, {50, 3}, {99, 3}, {100, 7}, {101, 7}}},
    // (1-g)³·0 + 3g(1-g)²·0 + 3g²(1-g)·10 + g³·10.
    {"bezier",
     {{0, {BEZIER, 0, 0, 10}}, {100, {LINEAR, 10, 0, 0}}},
     {{0, 0}, {25, 1.5625f}, {50, 5}, {75, 8.4375f}, {100, 10}}},
    // (-2g³ + 3g²)·10 with zero tangents.
    {"hermite flat",
     {{0, {HERMITE, 0, 0, 0}}, {100, {LINEAR, 10, 0, 0}}},
     {{0, 0}, {1, 0.00298f}, {25, 1.5625f}, {50, 5}, {75, 8.4375f}, {99, 9.99702f}, {100, 10}}},
    // Tangents equal to the change over the segment give a straight line.
    {"hermite straight",
     {{0, {HERMITE, 0, 10, 10}}, {100, {LINEAR, 10, 0, 0}}},
     {{25, 2.5f}, {50, 5}, {75, 7.5f}}},
    // Outgoing tangent 4, end tangent 0 from 0 to 0: (g³ - 2g² + g)·4.
    {"hermite tangent",
     {{0, {HERMITE, 0, 4, 0}}, {100, {LINEAR, 0, 0, 0}}},
     {{25, 0.5625f}, {50, 0.5f}, {75, 0.1875f}}},
    // Types other than 0..2 count as HERMITE.
    {"unknown type",
     {{0, {7, 0, 0, 0}}, {100, {LINEAR, 10, 0, 0}}},
     {{25, 1.5625f}, {50, 5}}},
    // The segment's kind comes from its first key; the last key's kind is never used.
    {"mixed",
     {{0, {LINEAR, 0, 0, 0}}, {100, {STEP, 10, 0, 0}}, {200, {BEZIER, 20, 20, 40}},
      {300, {HERMITE, 40, 0, 0}}, {400, {STEP, 30, 0, 0}}},
     {{50, 5}, {100, 10}, {150, 10}, {200, 20}, {250, 30}, {300, 40}, {350, 35}, {400, 30}, {450, 30}}},
    // Equal key times: a time on them uses the last of them; the empty segment is never used.
    {"equal times",
     {{0, {LINEAR, 0, 0, 0}}, {100, {LINEAR, 5, 0, 0}}, {100, {LINEAR, 7, 0, 0}}, {200, {LINEAR, 9, 0, 0}}},
     {{50, 2.5f}, {99, 4.95f}, {100, 7}, {150, 8}, {200, 9}}},
    {"equal first times",
     {{0, {LINEAR, 1, 0, 0}}, {0, {LINEAR, 3, 0, 0}}, {100, {LINEAR, 5, 0, 0}}},
     {{-1, 1}, {0, 1}, {50, 4}, {100, 5}}},
    {"all times equal",
     {{10, {LINEAR, 1, 0, 0}}, {10, {LINEAR, 3, 0, 0}}},
     {{9, 1}, {10, 1}, {11, 3}}},
};

class InterpolationTest : public testing::TestWithParam<InterpolationCase> {};

Controller1D Build(const std::vector<TimedKey1D>& keys) {
  // Keys with equal times are added in reverse so that AddKey leaves them in list order.
  std::vector<TimedKey1D> reversed(keys.rbegin(), keys.rend());
  // For the keys 5 and 7 at time 100, 7 is added first and 5 is then placed before it, which
  // restores the listed order.
  return Controller1D(reversed);
}

TEST_P(InterpolationTest, ValuesAtStartsMidpointsAndEnds) {
  const auto& c = GetParam();
  Controller1D ctrl = Build(c.keys);
  ASSERT_EQ(ctrl.KeyCount(), c.keys.size());
  // The key order is settled first, since the expected values at equal times depend on it.
  for (size_t i = 0; i < c.keys.size(); ++i) ASSERT_EQ(ctrl.GetKey(i), c.keys[i].key);
  for (const Sample& s : c.samples) EXPECT_NEAR(ctrl.ValueAt(s.time), s.expected, 1e-4f) << "t = " << s.time;
}

TEST_P(InterpolationTest, OrderOfEvaluationDoesNotMatter) {
  const auto& c = GetParam();
  // Every time in the span, forwards, backwards and jumping, against a fresh controller.
  int32_t first = c.keys.front().time - 10, last = c.keys.back().time + 10;
  // The samples are compared exactly, not within a tolerance: whichever segment was cached before,
  // the same coefficients must be used for a given time.
  std::vector<int32_t> times;
  for (int32_t t = first; t <= last; ++t) times.push_back(t);
  Controller1D forward = Build(c.keys), backward = Build(c.keys), jumping = Build(c.keys);
  std::vector<float> expected;
  // A new controller for each time has no cached segment, so these values cannot depend on earlier
  // evaluations.
  for (int32_t t : times) expected.push_back(Build(c.keys).ValueAt(t));
  for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(forward.ValueAt(times[i]), expected[i]);
  // The index is unsigned, so it is tested before it is decremented; the body sees size - 1 down
  // to 0.
  for (size_t i = times.size(); i-- > 0;) EXPECT_EQ(backward.ValueAt(times[i]), expected[i]);
  for (size_t k = 0; k < times.size(); ++k) {
    // 7919 is prime and no table entry has a multiple of it as its number of times, so each index
    // is visited exactly once. With 1021 times the walk goes 0, 772, 523 and so on, crossing many
    // segments at a step.
    size_t i = (k * 7919) % times.size();
    EXPECT_EQ(jumping.ValueAt(times[i]), expected[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(Controller1D, InterpolationTest, testing::ValuesIn(kInterpolationCases),
                         [](const auto& caseInfo) {
                           // GoogleTest does not accept spaces in parameterised test names, so
                           // "hermite flat" becomes "hermiteflat". The names must still differ
                           // once the spaces are gone.
                           std::string n;
                           for (const char* p = caseInfo.param.name; *p; ++p)
                             if (*p != ' ') n += *p;
                           return n;
                         });

// ---- Loop ----

TEST(Controller1D, LoopWrapsOverTheSpan) {
  Controller1D c = Keys({{0, {LINEAR, 0, 0, 0}}, {1000, {LINEAR, 10, 0, 0}}});
  c.SetLoop(true);
  // Times past the end wrap by the remainder over the span of 1000: 1250 becomes 250 and 2001
  // becomes 1. A remainder of 0 means the last key, not the first, so 2000 gives 10. Times before
  // the first key are not wrapped, so -5 holds the first value.
  ExpectSamples(c, {{-5, 0}, {0, 0}, {250, 2.5f}, {1000, 10}, {1250, 2.5f}, {2000, 10}, {2001, 0.01f},
                    {3000, 10}, {1000000, 10}, {1000250, 2.5f}});
  // INT32_MAX must not overflow the remainder: (2147483647 - 0) mod 1000 = 647.
  EXPECT_NEAR(c.ValueAt(2147483647), 6.47f, 1e-5f);
}

TEST(Controller1D, LoopWithNegativeStartAndShortSpan) {
  Controller1D c = Keys({{-100, {LINEAR, 0, 0, 0}}, {100, {LINEAR, 20, 0, 0}}});
  c.SetLoop(true);
  // span 200: 150 → -100 + 50; 300 → the last key.
  ExpectSamples(c, {{150, 5}, {300, 20}, {-150, 0}});
  // The sum 2147483747 does not fit in 32 bits, so the expected time is worked out in 64. The
  // remainder over 200 is 147, which gives time 47 and the value 14.7.
  EXPECT_NEAR(c.ValueAt(2147483647), c.ValueAt(-100 + static_cast<int32_t>((2147483647ll + 100) % 200)), 1e-6f);
  // Equal first and last times: no wrapping.
  Controller1D same = Keys({{5, {LINEAR, 1, 0, 0}}, {5, {LINEAR, 2, 0, 0}}});
  // With a span of 0 there is nothing to divide by, so looping must have no effect; time 100
  // simply lies past the last key.
  same.SetLoop(true);
  EXPECT_EQ(same.ValueAt(100), 1.0f);  // the later-added key sorts first
}

// ---- Construction and key edits ----

TEST(Controller1D, DefaultIsOneStepKey) {
  Controller1D c(4.5f);
  ASSERT_EQ(c.KeyCount(), 1u);
  EXPECT_EQ(c.KeyTime(0), 0);
  EXPECT_EQ(c.GetKey(0), (Key1D{STEP, 4.5f, 0, 0}));
  // -1 means that no segment's coefficients are held.
  EXPECT_EQ(c.CachedSegment(), -1);
  EXPECT_TRUE(c.IsConstant());
  EXPECT_FALSE(c.Loop());
  EXPECT_EQ(c.ValueAt(-100000), 4.5f);
  EXPECT_EQ(c.ValueAt(100000), 4.5f);
  EXPECT_EQ(Controller1D().ValueAt(7), 0.0f);
}

TEST(Controller1D, KeyListReplacesTheDefaultAndAddsInOrder) {
  // A key at an existing time goes before the keys already there.
  Controller1D c = Keys({{100, {LINEAR, 1, 0, 0}}, {0, {LINEAR, 2, 0, 0}}, {100, {LINEAR, 3, 0, 0}},
                         {50, {LINEAR, 4, 0, 0}}});
  ASSERT_EQ(c.KeyCount(), 4u);
  // Insertion trace: 1 at time 100; 2 at 0 goes to the front; 3 at 100 goes before 1; 4 at 50 goes
  // between 2 and 3.
  const int32_t times[] = {0, 50, 100, 100};
  const float values[] = {2, 4, 3, 1};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(c.KeyTime(i), times[i]);
    EXPECT_EQ(c.GetKey(i).value, values[i]);
  }
  EXPECT_FALSE(c.IsConstant());
  // One key: constant; no key: the constant 0.
  EXPECT_TRUE(Keys({{300, {LINEAR, 9, 0, 0}}}).IsConstant());
  EXPECT_EQ(Keys({{300, {LINEAR, 9, 0, 0}}}).KeyTime(0), 300);
  Controller1D empty = Keys({});
  ASSERT_EQ(empty.KeyCount(), 1u);
  EXPECT_EQ(empty.GetKey(0), (Key1D{STEP, 0, 0, 0}));
}

TEST(Controller1D, AddKeyInvalidatesTheCoefficients) {
  Controller1D c = Keys({{0, {BEZIER, 0, 0, 10}}, {100, {LINEAR, 10, 0, 0}}});
  // This evaluation fills the cache, without which the check after the edit would prove nothing.
  // Coefficients kept from here would give 1.5625 at time 25 instead of 6.25.
  EXPECT_FLOAT_EQ(c.ValueAt(50), 5);
  EXPECT_EQ(c.CachedSegment(), 0);
  // A new end key changes segment 0 without changing its index.
  c.AddKey(50, {LINEAR, 20, 0, 0});
  EXPECT_EQ(c.CachedSegment(), -1);
  // Segment 0 now runs 0..50 to 20: at 25, 3·0.25·0.5·10 + 0.125·20 = 6.25.
  EXPECT_FLOAT_EQ(c.ValueAt(25), 6.25f);
  // The new key also begins a second segment, from 20 at time 50 to 10 at time 100, and 75 is its
  // middle.
  EXPECT_FLOAT_EQ(c.ValueAt(75), 15);
}

TEST(Controller1D, SetStartTimeMovesEveryKey) {
  Controller1D c = Keys({{100, {LINEAR, 0, 0, 0}}, {300, {LINEAR, 10, 0, 0}}});
  // One shift, here -50 - 100 = -150, is applied to every key, so the spacing of 200 and the shape
  // of the curve are kept.
  c.SetStartTime(-50);
  EXPECT_EQ(c.KeyTime(0), -50);
  EXPECT_EQ(c.KeyTime(1), 150);
  ExpectSamples(c, {{-50, 0}, {50, 5}, {150, 10}});
  // The shift from -50 is 2147483650, itself beyond the 32-bit range, yet the wrapped sum still
  // puts the first key exactly on the requested time.
  c.SetStartTime(2147483600);  // past INT32_MAX: wraps instead of undefined behaviour
  EXPECT_EQ(c.KeyTime(0), 2147483600);
}

TEST(Controller1D, CloneIsAFullIndependentCopy) {
  Controller1D c = Keys({{0, {BEZIER, 0, 0, 10}}, {100, {LINEAR, 10, 0, 0}}});
  c.SetLoop(true);
  // Evaluating before cloning gives the copy a cached segment to inherit, which is checked below.
  c.ValueAt(50);
  auto copy = c.Clone();
  auto* keyed = dynamic_cast<Controller1D*>(copy.get());
  ASSERT_NE(keyed, nullptr);
  EXPECT_TRUE(keyed->Loop());
  EXPECT_EQ(keyed->CachedSegment(), 0);
  // Time 150 gives 5 only if the loop flag was copied too: it wraps to 50. Without looping the
  // last key's 10 would be held.
  EXPECT_FLOAT_EQ(keyed->ValueAt(150), 5);
  c.AddKey(200, {LINEAR, 99, 0, 0});
  EXPECT_EQ(keyed->KeyCount(), 2u);
  EXPECT_FLOAT_EQ(keyed->ValueAt(50), 5);
}

// ---- Binary stream form ----

TEST(Controller1DStream, ReadsKeysLoopAndPrimesSegmentZero) {
  // Flag 0x04 turns looping on and leaves the two lowest bits, which carry the kind, at zero.
  StreamBuilder s = ScalarStream(0x04, {{0, BEZIER, 0, 0, 10}, {100, LINEAR, 10}, {200, STEP, 4}});
  ASSERT_EQ(s.bytes.size(), 3u + 3 * 4 + 3 * 13);
  ByteReader r(s.bytes);
  Controller1D c;
  // The second argument is the value of the default key used when the stream holds no keys; with
  // three keys present, 99 must not show up anywhere.
  c.ReadStream(r, 99);
  EXPECT_EQ(r.Remaining(), 0u);
  ASSERT_EQ(c.KeyCount(), 3u);
  EXPECT_TRUE(c.Loop());
  EXPECT_EQ(c.CachedSegment(), 0);
  EXPECT_EQ(c.GetKey(0), (Key1D{BEZIER, 0, 0, 10}));
  EXPECT_EQ(c.KeyTime(2), 200);
  // 150 is half way from 10 to 4, and 250 wraps over the span of 200 to 50.
  ExpectSamples(c, {{50, 5}, {150, 7}, {200, 4}, {250, 5}});
}

TEST(Controller1DStream, KeyLayoutIsPackedThirteenBytes) {
  StreamBuilder s;
  // The types are spelled out because a plain literal would be an int and would put four bytes in
  // the stream.
  s.Put<uint8_t>(0).Put<uint16_t>(1).Put<int32_t>(-7);
  // type, value 1.5, value1 -2, value2 0.25 at offsets 0, 1, 5, 9 of the key.
  const uint8_t key[13] = {3, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x80, 0x3E};
  s.bytes.insert(s.bytes.end(), key, key + 13);
  ByteReader r(s.bytes);
  Controller1D c;
  c.ReadStream(r, 0);
  EXPECT_EQ(c.KeyTime(0), -7);
  EXPECT_EQ(c.GetKey(0), (Key1D{HERMITE, 1.5f, -2, 0.25f}));
  // A single key forms no segment, so there are no coefficients to prepare, unlike after reading
  // two or more keys.
  EXPECT_EQ(c.CachedSegment(), -1);
  EXPECT_FALSE(c.Loop());
}

TEST(Controller1DStream, EmptyStreamGivesTheDefault) {
  StreamBuilder s = ScalarStream(0, {});
  // This extra byte shows any read past the end of an empty key list: the offset must stop at 3,
  // after the flags and the count.
  s.Put<uint8_t>(0xAB);  // the next field of the caller
  ByteReader r(s.bytes);
  Controller1D c = Keys({{0, {LINEAR, 1, 0, 0}}, {10, {LINEAR, 2, 0, 0}}});
  c.ReadStream(r, 2.5f);
  EXPECT_EQ(r.Offset(), 3u);
  ASSERT_EQ(c.KeyCount(), 1u);
  EXPECT_EQ(c.GetKey(0), (Key1D{STEP, 2.5f, 0, 0}));
  EXPECT_EQ(c.CachedSegment(), -1);
  EXPECT_TRUE(c.IsConstant());
}

TEST(Controller1DStream, NonZeroKindIsInvalidAfterFlagsAndCount) {
  // Each of these values has bit 0 or bit 1 set. 0x05 shows that the loop bit does not make a
  // non-zero kind acceptable.
  for (uint8_t flags : {1, 2, 3, 0x05, 0xFF}) {
    StreamBuilder s = ScalarStream(flags, {{0, LINEAR, 1}});
    ByteReader r(s.bytes);
    Controller1D c(6);
    try {
      c.ReadStream(r, 0);
      FAIL() << "no error for flags " << int(flags);
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "Invalid 1D controller");
    }
    EXPECT_EQ(r.Offset(), 3u);
    // The old constant survives, so a rejected stream leaves the controller as it was.
    EXPECT_EQ(c.ValueAt(0), 6.0f);
  }
  // The count is read before the kind is checked.
  const std::vector<uint8_t> shortStream = {1, 0};
  // The second byte is only half of the count, so running out of data is reported before the kind
  // 1 can be.
  ByteReader r(shortStream);
  Controller1D c;
  try {
    c.ReadStream(r, 0);
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Damaged data");
  }
}

TEST(Controller1DStream, EveryTruncationIsDamagedDataAndChangesNothing) {
  StreamBuilder s = ScalarStream(0x04, {{0, BEZIER, 0, 0, 10}, {100, LINEAR, 10}});
  // The whole stream is 3 + 2·17 = 37 bytes, so each length from 0 to 36 must fail.
  for (size_t len = 0; len < s.bytes.size(); ++len) {
    std::vector<uint8_t> cut(s.bytes.begin(), s.bytes.begin() + static_cast<ptrdiff_t>(len));
    ByteReader r(cut);
    Controller1D c(3);
    try {
      c.ReadStream(r, 1);
      FAIL() << "no error at length " << len;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "Damaged data") << len;
    }
    ASSERT_EQ(c.KeyCount(), 1u);
    EXPECT_EQ(c.ValueAt(0), 3.0f);
    // The flags byte with the loop bit is already read in all but the shortest cut, so the flag
    // may be stored only once the entire stream has been read.
    EXPECT_FALSE(c.Loop());
  }
  // A count far larger than the data.
  StreamBuilder big;
  // 65535 keys would need 1114095 bytes of times and keys, but only one time follows.
  big.Put<uint8_t>(0).Put<uint16_t>(65535).Put<int32_t>(0);
  ByteReader r(big.bytes);
  Controller1D c;
  EXPECT_THROW(c.ReadStream(r, 0), Error);
}

// ---- Text form ----

const std::string kOneKeyNested =
    "4 time 8 00000000\r\n"
    "4 type 2 01\r\n"
    "5 value 8 00004040\r\n"
    "6 value1 8 00000000\r\n"
    "6 value2 8 00000000\r\n";

TEST(Controller1DText, SaveTextWritesTypeAndKeyRecords) {
  // The five lines take 19, 13, 20, 21 and 21 bytes including their line ends. That sum is the
  // length written before the nested record, so a change to any field changes the outer text too.
  ASSERT_EQ(kOneKeyNested.size(), 94u);
  EXPECT_EQ(Controller1D(3).SaveText(), "1 0 94 " + kOneKeyNested + "\r\n4 Type 12 Controller1D\r\n");

  Controller1D c = Keys({{-2, {HERMITE, 1, 0.5f, -1}}, {1000, {LINEAR, 10, 0, 0}}});
  FieldMap map = ParseRecord(c.SaveText());
  EXPECT_EQ(GetText(map, "Type"), "Controller1D");
  ASSERT_EQ(map.size(), 3u);
  FieldMap k0 = ParseRecord(GetText(map, "0"));
  // Numbers are written as hex digits of their bytes, lowest byte first: -2 is FFFFFFFE and
  // appears as FEFFFFFF.
  EXPECT_EQ(GetText(k0, "time"), "FEFFFFFF");
  EXPECT_EQ(GetText(k0, "type"), "03");
  EXPECT_EQ(GetText(k0, "value"), "0000803F");
  EXPECT_EQ(GetText(k0, "value1"), "0000003F");
  EXPECT_EQ(GetText(k0, "value2"), "000080BF");
  EXPECT_FALSE(HasField(k0, "Type"));
}

TEST(Controller1DText, RoundTripKeepsKeysButNotLoop) {
  std::vector<TimedKey1D> keys;
  // Twelve keys give item names of two digits. Read in text order, "10" would come before "2", so
  // this also checks that items are taken by number.
  for (int i = 0; i < 12; ++i)
    keys.push_back({i * 100 - 300, {static_cast<uint8_t>(i % 4), i * 1.5f, -i * 0.25f, 3.0f / (i + 1)}});
  Controller1D c(keys);
  c.SetLoop(true);
  Controller1D back(7);
  back.LoadText(c.SaveText());
  ASSERT_EQ(back.KeyCount(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(back.KeyTime(i), c.KeyTime(i));
    EXPECT_EQ(back.GetKey(i), c.GetKey(i));
  }
  EXPECT_FALSE(back.Loop());
  EXPECT_EQ(back.CachedSegment(), -1);
  // The reference is built afresh because the original loops and would wrap times past 800, while
  // the loaded controller does not.
  for (int32_t t = -400; t < 900; t += 7) EXPECT_EQ(back.ValueAt(t), Controller1D(keys).ValueAt(t));
  EXPECT_EQ(back.SaveText(), c.SaveText());
}

TEST(Controller1DText, LoadTextKeepsTheLoopFlag) {
  Controller1D c = Keys({{0, {LINEAR, 0, 0, 0}}, {100, {LINEAR, 10, 0, 0}}});
  c.SetLoop(true);
  // The text holds no loop flag, so loading must leave the object's own flag alone; time 150 still
  // wraps to 50.
  c.LoadText(c.SaveText());
  EXPECT_TRUE(c.Loop());
  EXPECT_FLOAT_EQ(c.ValueAt(150), 5);
}

struct TextCase {
  const char* name;
  std::string text;
  std::vector<TimedKey1D> keys;
};

// Both lengths are computed from the arguments, so the record is well formed around contents that
// may be broken: "time" and "05000000" give "4 time 8 05000000" and a line end.
std::string Rec(const std::string& name, const std::string& value) {
  return std::to_string(name.size()) + " " + name + " " + std::to_string(value.size()) + " " + value + "\r\n";
}

std::string KeyRec(const std::string& time, const std::string& type, const std::string& value) {
  return Rec("time", time) + Rec("type", type) + Rec("value", value) + Rec("value1", "00000000") +
         Rec("value2", "00000000");
}

TEST(Controller1DText, MalformedTextReadsAsTheRulesSay) {
  const std::string type = Rec("Type", "Controller1D");
  const std::string k5 = KeyRec("05000000", "02", "00002041");   // 5, LINEAR, 10
  const std::string k1 = KeyRec("01000000", "02", "0000803F");   // 1, LINEAR, 1
  // Damage stays local where it can. A time of four digits or a type of three reads as 0 while the
  // value beside it is kept, and the digits 0000zz41 read as the bytes 00 00 00 41, the float 8.
  // An item with no readable fields still counts as a key, with type 0, whereas a missing or
  // different Type discards the items and leaves the default STEP key.
  const TextCase cases[] = {
      {"empty text", "", {{0, {STEP, 0, 0, 0}}}},
      {"other type", Rec("0", k5) + Rec("Type", "Controller3D"), {{0, {STEP, 0, 0, 0}}}},
      {"no type", Rec("0", k5), {{0, {STEP, 0, 0, 0}}}},
      {"no keys", type, {{0, {STEP, 0, 0, 0}}}},
      {"not sorted", Rec("0", k5) + Rec("1", k1) + type, {{5, {LINEAR, 10, 0, 0}}, {1, {LINEAR, 1, 0, 0}}}},
      {"gap ends the list", Rec("0", k5) + Rec("2", k1) + type, {{5, {LINEAR, 10, 0, 0}}}},
      {"empty item ends the list", Rec("0", k5) + Rec("1", "") + Rec("2", k1) + type,
       {{5, {LINEAR, 10, 0, 0}}}},
      {"bad field lengths read as zero", Rec("0", KeyRec("0500", "002", "00002041")) + type,
       {{0, {0, 10, 0, 0}}}},
      {"bad hex digits read as zero", Rec("0", KeyRec("0Z00000x", "02", "0000zz41")) + type,
       {{0, {LINEAR, 8, 0, 0}}}},
      {"lower case hex", Rec("0", KeyRec("ff000000", "03", "0000a040")) + type,
       {{255, {HERMITE, 5, 0, 0}}}},
      {"item that is not a record", Rec("0", "garbage") + type, {{0, {0, 0, 0, 0}}}},
      {"truncated", (Rec("0", k5) + type).substr(0, 30), {{0, {STEP, 0, 0, 0}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Controller1D ctrl = Keys({{0, {LINEAR, 4, 0, 0}}, {9, {LINEAR, 4, 0, 0}}});
    // Fills the cache from the old keys, so that the -1 expected after loading proves it was
    // dropped.
    ctrl.ValueAt(3);
    ctrl.LoadText(c.text);
    ASSERT_EQ(ctrl.KeyCount(), c.keys.size());
    for (size_t i = 0; i < c.keys.size(); ++i) {
      EXPECT_EQ(ctrl.KeyTime(i), c.keys[i].time);
      EXPECT_EQ(ctrl.GetKey(i), c.keys[i].key);
    }
    EXPECT_EQ(ctrl.CachedSegment(), -1);
  }
}

TEST(Controller1DText, UnsortedKeysEvaluateSafely) {
  // Keys read from a record are not sorted; evaluation must stay within the keys.
  Controller1D c;
  const std::string type = Rec("Type", "Controller1D");
  // The key times are 0, 200, 100 and 300 in list order, so the middle segment runs backwards in
  // time.
  c.LoadText(Rec("0", KeyRec("00000000", "00", "00000000")) + Rec("1", KeyRec("C8000000", "02", "00002041")) +
             Rec("2", KeyRec("64000000", "00", "0000A040")) + Rec("3", KeyRec("2C010000", "02", "00000000")) + type);
  ASSERT_EQ(c.KeyCount(), 4u);
  for (int32_t t = -10; t < 320; ++t) EXPECT_TRUE(std::isfinite(c.ValueAt(t))) << t;
  // The second pass goes from 319 down to -10 and starts with the last segment cached. With
  // unsorted keys the segment found depends on where the search begins, so both directions are
  // needed.
  for (int32_t t = 320; t-- > -10;) EXPECT_TRUE(std::isfinite(c.ValueAt(t))) << t;
}

// A text record with the keys in the given order.
std::string KeysText(const std::vector<TimedKey1D>& keys) {
  // Loading keeps the order of the record while AddKey sorts by time, so text is the route by
  // which these tests obtain unsorted keys.
  FieldMap map = NewRecord("Controller1D");
  for (size_t i = 0; i < keys.size(); ++i) {
    FieldMap k;
    SetInt32(k, "time", keys[i].time);
    SetUInt8(k, "type", keys[i].key.type);
    SetFloat(k, "value", keys[i].key.value);
    SetFloat(k, "value1", keys[i].key.value1);
    SetFloat(k, "value2", keys[i].key.value2);
    SetItem(map, static_cast<int>(i), FormatRecord(k));
  }
  return FormatRecord(map);
}

TEST(Controller1DText, UnsortedKeysSearchFromTheCachedSegment) {
  // Times 0, 200, 100, 300; each segment a straight Hermite line (tangents = change).
  Controller1D c;
  c.LoadText(KeysText({{0, {HERMITE, 0, 10, 10}}, {200, {HERMITE, 10, 10, 10}},
                       {100, {HERMITE, 20, 10, 10}}, {300, {HERMITE, 30, 0, 0}}}));
  ASSERT_EQ(c.KeyTime(2), 100);
  EXPECT_FLOAT_EQ(c.ValueAt(150), 7.5f);   // from segment -1: segment 0 (0..200)
  EXPECT_EQ(c.CachedSegment(), 0);
  // 250 lies beyond segment 0, and segment 1 runs from 200 back to 100, so neither can hold it. In
  // segment 2 it is three quarters of the way: 20 + 0.75·10.
  EXPECT_FLOAT_EQ(c.ValueAt(250), 27.5f);  // segment 2 (100..300)
  EXPECT_EQ(c.CachedSegment(), 2);
  // 150 lies in segment 0 and in segment 2 alike. With segment 2 cached the answer is 20 +
  // 0.25·10, not the 7.5 found earlier for the same time.
  EXPECT_FLOAT_EQ(c.ValueAt(150), 22.5f);  // from segment 2 the search stops there
}

TEST(Controller1DText, EveryPrefixLoadsWithoutHarm) {
  Controller1D c = Keys({{0, {BEZIER, 0, 1, 2}}, {100, {LINEAR, 10, 0, 0}}, {200, {HERMITE, 3, 1, 1}}});
  const std::string text = c.SaveText();
  for (size_t len = 0; len <= text.size(); ++len) {
    Controller1D d(1);
    // The prefix is a view into the longer string with no terminator at its end, so the loader has
    // to respect the length it is given.
    d.LoadText(std::string_view(text).substr(0, len));
    // However little was readable, one key must remain, since evaluation relies on having at least
    // one.
    ASSERT_GE(d.KeyCount(), 1u);
    for (int32_t t : {-1, 0, 50, 150, 250}) d.ValueAt(t);
  }
}

// ---- Decay ----

TEST(Controller1DDecay, DecayingCosine) {
  // The arguments are start time, amplitude, period, phase offset in time and decay time. The
  // value is the amplitude times a cosine, shrunk to one hundredth over each decay time. At 1125 a
  // quarter period has passed and the cosine is 0; at 2000 two whole periods have passed and
  // 2·0.01 is left. Before the start the value at the start is held.
  Controller1DDecay d(1000, 2, 500, 0, 1000);
  EXPECT_FLOAT_EQ(d.Omega(), 6.2831855f / 500);
  EXPECT_FLOAT_EQ(d.Phase(), 0);
  EXPECT_FLOAT_EQ(d.DecayRate(), std::log(0.01f) / 1000);
  const Sample samples[] = {
      {-100000, 2}, {999, 2}, {1000, 2}, {1125, 0},
      {1250, -2 * std::pow(0.01f, 0.25f)},  // ≈ -0.632
      {1500, 2 * std::sqrt(0.01f)},         // cos 2π, half the decay time
      {2000, 0.02f},
  };
  for (const Sample& s : samples) EXPECT_NEAR(d.ValueAt(s.time), s.expected, 2e-5f) << s.time;
  EXPECT_NEAR(d.ValueAt(1250), -0.6324555f, 1e-5f);
  EXPECT_FALSE(d.IsConstant());
  // A quarter-period phase starts at the zero crossing.
  Controller1DDecay p(0, 1, 400, 100, 1000);
  EXPECT_FLOAT_EQ(p.Phase(), 6.2831855f * 100 / 400);
  EXPECT_NEAR(p.ValueAt(0), 0, 1e-6f);
  // A quarter period later the angle is π, so the cosine is -1 and only the decay over a tenth of
  // the decay time remains.
  EXPECT_NEAR(p.ValueAt(100), -std::pow(0.01f, 0.1f), 1e-5f);
  // Far from the start: no overflow of the time difference.
  EXPECT_NEAR(Controller1DDecay(-2147483647 - 1, 1, 500, 0, 1000).ValueAt(2147483647), 0, 1e-6f);
}

TEST(Controller1DDecay, HasNoTextFormAndClones) {
  Controller1DDecay d(10, 3, 200, 0, 500);
  EXPECT_EQ(d.SaveText(), "");
  d.LoadText(Controller1D(5).SaveText());
  // Time 0 precedes the start at 10, so the amplitude 3 is held; a load that took effect would
  // have given 5.
  EXPECT_EQ(d.ValueAt(0), 3.0f);
  auto c = d.Clone();
  ASSERT_NE(dynamic_cast<Controller1DDecay*>(c.get()), nullptr);
  for (int32_t t : {0, 10, 77, 400}) EXPECT_EQ(c->ValueAt(t), d.ValueAt(t));
}

// ---- Random ----

TEST(Controller1DRandom, StartsInTheMiddleAndStepsWithTheSharedGenerator) {
  Controller1DRandom r(0, 1, 0.1f);
  EXPECT_EQ(r.Current(), 0.5f);
  // The reference generator gets the same seed, so both yield one sequence as long as each
  // evaluation draws exactly one number.
  MotherOfAll::Global().Seed(1);
  MotherOfAll reference(1);
  float expected = 0.5f;
  for (int i = 0; i < 20; ++i) {
    const float u = reference.NextFloat();
    // The draw u is mapped to a move between -0.1 and 0.1, and the sum is clamped to the bounds
    // before it becomes the start of the next move.
    expected = std::clamp(expected + 0.1f * (2 * u - 1), 0.0f, 1.0f);
    EXPECT_EQ(r.ValueAt(1000), expected) << i;  // the same time still advances
  }
  // Seed 1's first draw 6382466 / 2^23: 0.5 + 0.1 · (2 · 0.76084924 − 1).
  MotherOfAll::Global().Seed(1);
  Controller1DRandom first(0, 1, 0.1f);
  EXPECT_NEAR(first.ValueAt(0), 0.5521698f, 1e-7f);
}

TEST(Controller1DRandom, StaysWithinBoundsAndSteps) {
  MotherOfAll::Global().Seed(12345);
  Controller1DRandom r(0, 1, 0.1f);
  float previous = r.Current();
  for (int i = 0; i < 20000; ++i) {
    float v = r.ValueAt(i);
    ASSERT_GE(v, 0.0f);
    ASSERT_LE(v, 1.0f);
    const bool onBound = v == 0.0f || v == 1.0f;
    // The small factor allows for rounding when two neighbouring floats are subtracted.
    ASSERT_TRUE(std::fabs(v - previous) <= 0.1f * 1.0001f || onBound) << i;
    previous = v;
  }
  // A large step hits both bounds.
  Controller1DRandom wide(-1, 1, 10);
  bool low = false, high = false;
  // A move of up to 10 either way stays strictly inside the range of width 2 only about once in
  // ten draws, so 200 draws reach both ends.
  for (int i = 0; i < 200; ++i) {
    float v = wide.ValueAt(0);
    ASSERT_GE(v, -1.0f);
    ASSERT_LE(v, 1.0f);
    low |= v == -1.0f;
    high |= v == 1.0f;
  }
  EXPECT_TRUE(low && high);
}

TEST(Controller1DRandom, CloneContinuesFromTheSameValue) {
  MotherOfAll::Global().Seed(3);
  Controller1DRandom r(-5, 5, 1);
  // Ten draws move the value off its starting point, so the copy cannot pass merely by starting in
  // the middle again. The two are not evaluated afterwards: they share one generator, and each
  // would receive a different draw.
  for (int i = 0; i < 10; ++i) r.ValueAt(i);
  auto c = r.Clone();
  auto* copy = dynamic_cast<Controller1DRandom*>(c.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Current(), r.Current());
  EXPECT_EQ(copy->Min(), -5.0f);
  EXPECT_EQ(copy->Step(), 1.0f);
  EXPECT_FALSE(r.IsConstant());
  EXPECT_EQ(r.SaveText(), "");
}

}  // namespace
}  // namespace kes
