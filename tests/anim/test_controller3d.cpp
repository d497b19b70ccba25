/*
 * Exercises a three-component animation controller in both of its forms: a joint track, where one
 * key holds all three components, and separate axes, where each component has a scalar controller
 * of its own. The tests build a controller from keys or from a byte stream, sample it with
 * ValueAt, and compare the result with hand-computed values or with scalar controllers fed the
 * same numbers. Some call an operation on the form it does not apply to and check that nothing
 * changes. The stream tests also require a failed read to leave the controller as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "StreamBuilder.h"
#include "anim/Controller3D.h"
#include "platform/Error.h"

namespace kes {
namespace {

using test::ScalarStream;
using test::StreamBuilder;

struct TimedKey3D {
  int32_t time;
  Key3D key;
};

// Clears the new controller first, so the track holds just the listed keys whatever the default
// constructor puts in it.
Controller3D Joint(std::initializer_list<TimedKey3D> keys) {
  Controller3D c;
  c.DeleteAllKeys();
  // Added last to first so that keys with equal times stay in list order.
  for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) c.AddKey(it->time, it->key);
  return c;
}

Controller1D Scalar(std::initializer_list<TimedKey1D> keys) {
  return Controller1D(std::span<const TimedKey1D>(keys.begin(), keys.size()));
}

void ExpectVec(Vec3 actual, Vec3 expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Runs f and requires an Error with exactly this text. The failure after f() is reached only when
// f returns normally, and an exception of another type passes through to the test framework.
template <typename F>
void ExpectError(F&& f, const char* message) {
  try {
    f();
    ADD_FAILURE() << "no error, expected " << message;
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), message);
  }
}

TEST(Controller3D, TagIsMina) {
  Controller3D c;
  EXPECT_EQ(std::memcmp(c.Tag().data(), "mina", 4), 0);
  EXPECT_TRUE(c.HasTag(Controller3D::kTag));
  EXPECT_FALSE(c.HasQuaternion());
  // Starts from a value that is not the identity, so the check below shows that EvaluateRotation
  // writes the identity rather than leaving its argument alone.
  Quat q{1, 2, 3, 4};
  c.EvaluateRotation(0, q);
  EXPECT_EQ(q, (Quat{0, 0, 0, 1}));
  EXPECT_EQ(c.Clone()->Tag(), c.Tag());
}

// ---- Joint track ----

struct JointCase {
  const char* name;
  std::vector<TimedKey3D> keys;
  bool loop;
  // Pairs of sample time and expected value, evaluated in the listed order on one controller, so a
  // segment cached for one sample is still there for the next.
  std::vector<std::pair<int32_t, Vec3>> samples;
};

const JointCase kJointCases[] = {
    {"linear",
     {{0, {LINEAR, {0, 0, 0}, {}, {}}}, {1000, {LINEAR, {10, 20, 30}, {}, {}}}},
     false,
     {{-1, {0, 0, 0}}, {0, {0, 0, 0}}, {500, {5, 10, 15}}, {250, {2.5f, 5, 7.5f}}, {1000, {10, 20, 30}},
      {4000, {10, 20, 30}}}},
    {"step",
     {{0, {STEP, {1, 2, 3}, {}, {}}}, {100, {STEP, {4, 5, 6}, {}, {}}}},
     false,
     {{99, {1, 2, 3}}, {100, {4, 5, 6}}}},
    {"bezier",
     {{0, {BEZIER, {0, 0, 0}, {0, 0, 0}, {10, 20, -10}}}, {100, {LINEAR, {10, 20, -10}, {}, {}}}},
     false,
     {{0, {0, 0, 0}}, {25, {1.5625f, 3.125f, -1.5625f}}, {50, {5, 10, -5}}, {100, {10, 20, -10}}}},
    // x straight (tangents = change), y flat, z only an outgoing tangent of 4.
    {"hermite",
     {{0, {HERMITE, {0, 0, 0}, {10, 0, 4}, {10, 0, 0}}}, {100, {LINEAR, {10, 10, 0}, {}, {}}}},
     false,
     {{25, {2.5f, 1.5625f, 0.5625f}}, {50, {5, 5, 0.5f}}, {75, {7.5f, 8.4375f, 0.1875f}}}},
    {"other type is hermite",
     {{0, {200, {0, 0, 0}, {}, {}}}, {100, {LINEAR, {10, 10, 10}, {}, {}}}},
     false,
     {{50, {5, 5, 5}}, {25, {1.5625f, 1.5625f, 1.5625f}}}},
    {"loop",
     {{0, {LINEAR, {0, 0, 0}, {}, {}}}, {1000, {LINEAR, {10, 20, 30}, {}, {}}}},
     true,
     {{-5, {0, 0, 0}}, {1500, {5, 10, 15}}, {2000, {10, 20, 30}}, {2001, {0.01f, 0.02f, 0.03f}}}},
    {"equal times",
     {{0, {LINEAR, {0, 0, 0}, {}, {}}}, {100, {LINEAR, {5, 5, 5}, {}, {}}}, {100, {LINEAR, {7, 7, 7}, {}, {}}},
      {200, {LINEAR, {9, 9, 9}, {}, {}}}},
     false,
     {{50, {2.5f, 2.5f, 2.5f}}, {100, {7, 7, 7}}, {150, {8, 8, 8}}}},
};

class JointTest : public testing::TestWithParam<JointCase> {};

// Adds the keys last to first for the same reason as Joint: a new key goes in front of existing
// ones with the same time.
Controller3D Build(const JointCase& c) {
  Controller3D ctrl;
  ctrl.DeleteAllKeys();
  for (auto it = c.keys.rbegin(); it != c.keys.rend(); ++it) ctrl.AddKey(it->time, it->key);
  ctrl.SetLoop(c.loop);
  return ctrl;
}

TEST_P(JointTest, Values) {
  Controller3D ctrl = Build(GetParam());
  for (const auto& [t, v] : GetParam().samples) {
    SCOPED_TRACE(t);
    ExpectVec(ctrl.ValueAt(t), v);
  }
}

// Splits the joint track into one scalar track per component and requires identical results, not
// merely close ones, so both controllers have to do the same arithmetic in the same order.
TEST_P(JointTest, SameCurvesAsScalarControllersPerComponent) {
  const JointCase& c = GetParam();
  Controller3D joint = Build(c);
  std::vector<Controller1D> axes;
  for (int a = 0; a < 3; ++a) {
    std::vector<TimedKey1D> keys;
    // Hands the keys over in the same last-to-first order that Build uses, so keys with equal
    // times are resolved alike on both sides.
    for (auto it = c.keys.rbegin(); it != c.keys.rend(); ++it)
      keys.push_back({it->time, {it->key.type, it->key.value[a], it->key.value1[a], it->key.value2[a]}});
    axes.emplace_back(keys);
    axes.back().SetLoop(c.loop);
  }
  // Covers times before the first key, the whole track and, when it loops, a second pass. For keys
  // at 0 and 1000 this runs from -20 to 2020.
  const int32_t first = c.keys.front().time - 20, last = c.keys.back().time * 2 + 20;
  // Goes backwards in time, so the segment cached by the previous sample may lie after the one
  // needed now, which forward playback seldom causes.
  for (int32_t t = last; t >= first; --t) {
    Vec3 v = joint.ValueAt(t);
    for (int a = 0; a < 3; ++a) ASSERT_EQ(v[a], axes[static_cast<size_t>(a)].ValueAt(t)) << "t " << t << " axis " << a;
  }
}

INSTANTIATE_TEST_SUITE_P(Controller3D, JointTest, testing::ValuesIn(kJointCases), [](const auto& caseInfo) {
  // Test names may not contain spaces, so they are dropped: "equal times" becomes "equaltimes".
  std::string n;
  for (const char* p = caseInfo.param.name; *p; ++p)
    if (*p != ' ') n += *p;
  return n;
});

// The second argument picks the form. A joint constant is a single STEP key at time 0; a separate
// one gives each axis a scalar controller with one STEP key and leaves the joint track empty,
// which is why KeyCount is 0 there.
TEST(Controller3D, ConstructionAndSetConst) {
  Controller3D joint({1, 2, 3}, true);
  EXPECT_TRUE(joint.IsJoint());
  ASSERT_EQ(joint.KeyCount(), 1u);
  EXPECT_EQ(joint.GetKey(0), (Key3D{STEP, {1, 2, 3}, {}, {}}));
  EXPECT_EQ(joint.KeyTime(0), 0);
  EXPECT_TRUE(joint.IsConstant());
  EXPECT_EQ(joint.ValueAt(12345), (Vec3{1, 2, 3}));

  Controller3D separate({4, 5, 6}, false);
  EXPECT_FALSE(separate.IsJoint());
  EXPECT_EQ(separate.KeyCount(), 0u);
  for (int a = 0; a < 3; ++a) {
    auto* axis = dynamic_cast<Controller1D*>(separate.AxisController(a));
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(axis->GetKey(0), (Key1D{STEP, 4.0f + static_cast<float>(a), 0, 0}));
  }
  EXPECT_EQ(separate.ValueAt(-3), (Vec3{4, 5, 6}));
  EXPECT_TRUE(separate.IsConstant());

  // Switching kinds keeps the loop flag.
  separate.SetLoop(true);
  // Turning separate axes into a joint constant also drops the axis controllers, so AxisController
  // returns null afterwards.
  separate.SetConst({7, 8, 9}, true);
  EXPECT_TRUE(separate.IsJoint());
  EXPECT_TRUE(separate.Loop());
  EXPECT_EQ(separate.AxisController(0), nullptr);
  EXPECT_EQ(separate.ValueAt(0), (Vec3{7, 8, 9}));
}

// An axis without a controller evaluates to 0, not to the 9 it was constructed with. Time 40 is
// 40/100 of the way to 50, which gives 20, and times past the last key hold 50.
TEST(Controller3D, SeparateAxisWithOnlyY) {
  Controller3D c({9, 9, 9}, false);
  EXPECT_TRUE(c.SetAxisController(0, nullptr));
  EXPECT_TRUE(c.SetAxisController(2, nullptr));
  EXPECT_TRUE(c.SetAxisController(
      1, std::make_unique<Controller1D>(Scalar({{0, {LINEAR, 0, 0, 0}}, {100, {LINEAR, 50, 0, 0}}}))));
  EXPECT_EQ(c.ValueAt(40), (Vec3{0, 20, 0}));
  EXPECT_EQ(c.ValueAt(500), (Vec3{0, 50, 0}));
  EXPECT_FALSE(c.IsConstant());
}

TEST(Controller3D, SetAxisControllerRefusesJointAndBadAxes) {
  Controller3D joint;
  // Ownership moves only on success. The pointer is passed without std::move, so the caller can
  // see whether it was taken: it stays set after a refusal and becomes null once an axis accepts
  // it.
  std::unique_ptr<Controller1DBase> keep = std::make_unique<Controller1D>(5.0f);
  Controller1DBase* raw = keep.get();
  EXPECT_FALSE(joint.SetAxisController(0, keep));
  EXPECT_EQ(keep.get(), raw);  // still the caller's
  Controller3D separate({}, false);
  // Valid axes are 0 to 2. Reading an axis outside that range, as below, gives null instead of an
  // error.
  for (int axis : {-1, 3, 100}) {
    EXPECT_FALSE(separate.SetAxisController(axis, keep));
    EXPECT_EQ(keep.get(), raw);
  }
  EXPECT_EQ(separate.AxisController(3), nullptr);
  EXPECT_TRUE(separate.SetAxisController(2, keep));
  EXPECT_EQ(keep, nullptr);
  EXPECT_EQ(separate.AxisController(2), raw);
  EXPECT_EQ(separate.ValueAt(0), (Vec3{0, 0, 5}));
}

// The loop flag is stored on the controller and passed on to axes that have keys. The decay axis
// and the missing axis must both be tolerated.
TEST(Controller3D, SetLoopReachesKeyframedAxesOnly) {
  Controller3D c({}, false);
  c.SetAxisController(0, std::make_unique<Controller1D>(Scalar({{0, {LINEAR, 0, 0, 0}}, {100, {LINEAR, 10, 0, 0}}})));
  c.SetAxisController(1, std::make_unique<Controller1DDecay>(0, 1, 100, 0, 1000));
  c.SetAxisController(2, nullptr);
  c.SetLoop(true);
  EXPECT_TRUE(c.Loop());
  EXPECT_TRUE(dynamic_cast<Controller1D*>(c.AxisController(0))->Loop());
  // Time 150 wraps to 50 on a track from 0 to 100, giving 5. With looping off again the last key's
  // 10 is held.
  EXPECT_FLOAT_EQ(c.ValueAt(150).x, 5);
  EXPECT_FALSE(c.IsConstant());
  c.SetLoop(false);
  EXPECT_FLOAT_EQ(c.ValueAt(150).x, 10);
}

TEST(Controller3D, IsConstantOfSeparateAxes) {
  struct Case {
    const char* name;
    // Owning pointers make Case movable but not copyable, and the loop below moves them out, so
    // each case can be used once.
    std::unique_ptr<Controller1DBase> axes[3];
    bool constant;
  };
  auto keyed = [] { return std::make_unique<Controller1D>(Scalar({{0, {LINEAR, 0, 0, 0}}, {1, {LINEAR, 1, 0, 0}}})); };
  // Missing axes count as constant, and one changing axis is enough to make the whole controller
  // changing. Decay and random controllers count as changing although they have no keys.
  Case cases[] = {
      {"all constant", {std::make_unique<Controller1D>(1.0f), std::make_unique<Controller1D>(2.0f), std::make_unique<Controller1D>(3.0f)}, true},
      {"none", {nullptr, nullptr, nullptr}, true},
      {"one keyed", {nullptr, keyed(), std::make_unique<Controller1D>(2.0f)}, false},
      {"decay", {std::make_unique<Controller1DDecay>(0, 1, 1, 0, 1), nullptr, nullptr}, false},
      {"random", {nullptr, nullptr, std::make_unique<Controller1DRandom>(0, 1, 0.1f)}, false},
  };
  for (auto& c : cases) {
    Controller3D ctrl({}, false);
    for (int a = 0; a < 3; ++a) ctrl.SetAxisController(a, std::move(c.axes[a]));
    EXPECT_EQ(ctrl.IsConstant(), c.constant) << c.name;
  }
}

TEST(Controller3D, DeleteAllKeysGivesZero) {
  Controller3D joint = Joint({{0, {LINEAR, {1, 1, 1}, {}, {}}}, {100, {LINEAR, {2, 2, 2}, {}, {}}}});
  joint.SetLoop(true);
  // A joint controller stays joint when emptied, unlike a separate one, whose axis controllers are
  // released below. Looping is left on so that sampling also covers an empty track, which has no
  // first and last key to wrap between.
  joint.DeleteAllKeys();
  EXPECT_TRUE(joint.IsJoint());
  EXPECT_EQ(joint.KeyCount(), 0u);
  EXPECT_TRUE(joint.IsConstant());
  for (int32_t t : {-100, 0, 50, 100, 1000}) EXPECT_EQ(joint.ValueAt(t), (Vec3{})) << t;
  // Keys can be added again.
  EXPECT_TRUE(joint.AddKey(10, {LINEAR, {3, 3, 3}, {}, {}}));
  // The only key is at time 10, and times before the first key take its value.
  EXPECT_EQ(joint.ValueAt(0), (Vec3{3, 3, 3}));

  Controller3D separate({1, 2, 3}, false);
  separate.DeleteAllKeys();
  EXPECT_FALSE(separate.IsJoint());
  for (int a = 0; a < 3; ++a) EXPECT_EQ(separate.AxisController(a), nullptr);
  EXPECT_EQ(separate.ValueAt(5), (Vec3{}));
  EXPECT_TRUE(separate.IsConstant());
  // Joint-only operations do nothing on separate axes.
  EXPECT_FALSE(separate.AddKey(0, {LINEAR, {1, 1, 1}, {}, {}}));
  EXPECT_EQ(separate.KeyCount(), 0u);
}

TEST(Controller3D, AddKeyOrderAndCacheReset) {
  Controller3D c = Joint({{0, {BEZIER, {0, 0, 0}, {0, 0, 0}, {10, 10, 10}}}, {100, {LINEAR, {10, 10, 10}, {}, {}}}});
  // Sampling fills the segment cache that AddKey has to clear. -1 means that no segment is cached,
  // so the next sample looks it up among the new keys.
  ExpectVec(c.ValueAt(50), {5, 5, 5});
  EXPECT_EQ(c.CachedSegment(), 0);
  c.AddKey(100, {LINEAR, {20, 20, 20}, {}, {}});  // before the key already at 100
  EXPECT_EQ(c.CachedSegment(), -1);
  EXPECT_EQ(c.GetKey(1).value, (Vec3{20, 20, 20}));
  EXPECT_EQ(c.GetKey(2).value, (Vec3{10, 10, 10}));
  // Segment 0 now ends at 20: 3·0.25·0.5·10 + 0.125·20.
  ExpectVec(c.ValueAt(50), {6.25f, 6.25f, 6.25f});
}

// Moves the whole track so that its first key lands on the given time. The shift here is 1000 -
// 100 = 900, which takes the second key from 200 to 1100 and keeps the spacing.
TEST(Controller3D, SetStartTime) {
  Controller3D c = Joint({{100, {LINEAR, {0, 0, 0}, {}, {}}}, {200, {LINEAR, {10, 0, 0}, {}, {}}}});
  c.SetStartTime(1000);
  EXPECT_EQ(c.KeyTime(0), 1000);
  EXPECT_EQ(c.KeyTime(1), 1100);
  ExpectVec(c.ValueAt(1050), {5, 0, 0});
  Controller3D separate({1, 2, 3}, false);
  separate.SetStartTime(500);  // nothing to move
  EXPECT_EQ(separate.ValueAt(0), (Vec3{1, 2, 3}));
}

TEST(Controller3D, CloneAndCopyAreDeep) {
  Controller3D c({}, false);
  c.SetAxisController(0, std::make_unique<Controller1D>(Scalar({{0, {LINEAR, 0, 0, 0}}, {100, {LINEAR, 10, 0, 0}}})));
  c.SetLoop(true);
  auto clone = c.Clone();
  Controller3D copy = c;
  Controller3D assigned;
  // Assigns over a default controller, which is joint, so the assignment has to replace the form
  // as well as the values.
  assigned = c;
  // The original is changed only after all the copies exist. Time 150 loops to 50, exactly where
  // this key sits, so a shared axis would give 100 instead of 5, and a shared y axis would give 7.
  dynamic_cast<Controller1D*>(c.AxisController(0))->AddKey(50, {LINEAR, 100, 0, 0});
  c.SetAxisController(1, std::make_unique<Controller1D>(7.0f));
  for (Controller3DBase* other : {static_cast<Controller3DBase*>(clone.get()), static_cast<Controller3DBase*>(&copy),
                                  static_cast<Controller3DBase*>(&assigned)}) {
    ExpectVec(other->ValueAt(150), {5, 0, 0});
  }
  EXPECT_TRUE(copy.Loop());
  EXPECT_NE(copy.AxisController(0), c.AxisController(0));
}

// ---- Binary stream form ----

TEST(Controller3DStream, JointLoopingTrackReturnsUpperBits) {
  StreamBuilder s;
  // The low two bits of the first byte give the form (1 is joint), bit 2 is the loop flag, and the
  // upper four bits are returned to the caller. So 0x25 is joint, looping, with 2 returned. A
  // 16-bit key count follows, then all the times, then all the keys.
  s.Put<uint8_t>(0x25).Put<uint16_t>(2).Put<int32_t>(0).Put<int32_t>(1000);
  s.Key(LINEAR, Vec3{0, 0, 0}).Key(STEP, Vec3{10, 20, 30});
  ASSERT_EQ(s.bytes.size(), 3u + 8 + 2 * 37);
  ByteReader r(s.bytes);
  Controller3D c({5, 5, 5}, false);
  EXPECT_EQ(c.ReadStream(r, {}), 2);
  EXPECT_EQ(r.Remaining(), 0u);
  EXPECT_TRUE(c.IsJoint());
  EXPECT_TRUE(c.Loop());
  EXPECT_EQ(c.AxisController(0), nullptr);
  ASSERT_EQ(c.KeyCount(), 2u);
  // Reading a track with two keys already selects its first segment. A single key has no segment,
  // so the next test expects -1.
  EXPECT_EQ(c.CachedSegment(), 0);
  ExpectVec(c.ValueAt(500), {5, 10, 15});
  ExpectVec(c.ValueAt(1500), {5, 10, 15});
  EXPECT_EQ(c.ValueAt(2000), (Vec3{10, 20, 30}));
}

TEST(Controller3DStream, KeyLayoutIsPacked37Bytes) {
  StreamBuilder s;
  s.Put<uint8_t>(0x01).Put<uint16_t>(1).Put<int32_t>(-3);
  // type at 0, value at 1, value1 at 13, value2 at 25.
  std::vector<uint8_t> key(37, 0);
  // Each key is a type byte followed by nine floats, 1 + 9·4 = 37 bytes with no padding, so the
  // floats do not start on a multiple of four.
  key[0] = BEZIER;
  const float fields[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::memcpy(&key[1], fields, 36);
  s.bytes.insert(s.bytes.end(), key.begin(), key.end());
  ByteReader r(s.bytes);
  Controller3D c;
  EXPECT_EQ(c.ReadStream(r, {}), 0);
  EXPECT_EQ(c.KeyTime(0), -3);
  EXPECT_EQ(c.GetKey(0), (Key3D{BEZIER, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}}));
  EXPECT_EQ(c.CachedSegment(), -1);
  EXPECT_FALSE(c.Loop());
}

TEST(Controller3DStream, EmptyJointTrackIsTheDefault) {
  StreamBuilder s;
  // 0x75 asks for a looping joint track, but with a count of 0 the default passed to ReadStream
  // becomes a single STEP key, the old keys are gone and the loop flag ends up off.
  s.Put<uint8_t>(0x75).Put<uint16_t>(0);
  ByteReader r(s.bytes);
  Controller3D c = Joint({{0, {LINEAR, {1, 1, 1}, {}, {}}}, {5, {LINEAR, {2, 2, 2}, {}, {}}}});
  EXPECT_EQ(c.ReadStream(r, {1, 2, 3}), 7);
  ASSERT_EQ(c.KeyCount(), 1u);
  EXPECT_EQ(c.GetKey(0), (Key3D{STEP, {1, 2, 3}, {}, {}}));
  EXPECT_FALSE(c.Loop());
  EXPECT_TRUE(c.IsConstant());
}

TEST(Controller3DStream, SeparateAxesReadThreeScalarStreams) {
  // Forms 2 and 3 both mean separate axes. 0xF6 also has bit 2 set, yet the controller itself does
  // not loop: each axis takes its own flag from its own stream.
  for (uint8_t flags : {0x32, 0x03, 0xF6}) {
    StreamBuilder s;
    s.Put(flags);
    // A scalar stream without keys falls back to the matching component of the default, here 4 for
    // x.
    s.Append(ScalarStream(0, {}));
    s.Append(ScalarStream(4, {{0, LINEAR, 0}, {100, LINEAR, 10}}));
    s.Append(ScalarStream(0, {{7, STEP, -1}}));
    // A byte that belongs to nobody, to show that reading stops right after the third axis.
    s.Put<uint8_t>(0xEE);
    ByteReader r(s.bytes);
    Controller3D c;
    EXPECT_EQ(c.ReadStream(r, {4, 5, 6}), flags >> 4);
    EXPECT_EQ(r.Remaining(), 1u);
    EXPECT_FALSE(c.IsJoint());
    EXPECT_FALSE(c.Loop());
    EXPECT_EQ(c.KeyCount(), 0u);
    ExpectVec(c.ValueAt(50), {4, 5, -1});
    ExpectVec(c.ValueAt(150), {4, 5, -1});  // the y stream loops
    EXPECT_FALSE(c.IsConstant());
  }
}

TEST(Controller3DStream, KindZeroIsInvalid) {
  for (uint8_t flags : {0x00, 0x04, 0xF0}) {
    StreamBuilder s;
    s.Put(flags).Put<uint16_t>(0);
    ByteReader r(s.bytes);
    Controller3D c({1, 1, 1}, true);
    ExpectError([&] { c.ReadStream(r, {}); }, "Invalid 3D controller");
    // The form is rejected straight after the first byte, before the count is read.
    EXPECT_EQ(r.Offset(), 1u);
    EXPECT_EQ(c.ValueAt(0), (Vec3{1, 1, 1}));
  }
  // An axis stream of another kind.
  StreamBuilder s;
  // The first axis stream is valid and the second is not, so the new axes may replace the old
  // contents only after all three have been read.
  s.Put<uint8_t>(0x02).Append(ScalarStream(0, {})).Append(ScalarStream(2, {}));
  ByteReader r(s.bytes);
  Controller3D c({1, 1, 1}, true);
  ExpectError([&] { c.ReadStream(r, {}); }, "Invalid 1D controller");
  EXPECT_TRUE(c.IsJoint());
  EXPECT_EQ(c.ValueAt(0), (Vec3{1, 1, 1}));
}

TEST(Controller3DStream, EveryTruncationIsDamagedDataAndChangesNothing) {
  StreamBuilder joint;
  // The loop bit is set here, so the Loop check below also catches a flag stored before the rest
  // of the data was read.
  joint.Put<uint8_t>(0x05).Put<uint16_t>(2).Put<int32_t>(0).Put<int32_t>(10);
  joint.Key(HERMITE, Vec3{1, 2, 3}, Vec3{4, 5, 6}, Vec3{7, 8, 9}).Key(LINEAR, Vec3{1, 1, 1});
  StreamBuilder separate;
  separate.Put<uint8_t>(0x02);
  separate.Append(ScalarStream(0, {{0, LINEAR, 1}})).Append(ScalarStream(0, {})).Append(ScalarStream(0, {{5, LINEAR, 2}}));
  for (const StreamBuilder* s : {&joint, &separate}) {
    // Tries each length from nothing to one byte short of the whole stream.
    for (size_t len = 0; len < s->bytes.size(); ++len) {
      std::vector<uint8_t> cut(s->bytes.begin(), s->bytes.begin() + static_cast<ptrdiff_t>(len));
      ByteReader r(cut);
      Controller3D c({8, 8, 8}, true);
      ExpectError([&] { c.ReadStream(r, {}); }, "Damaged data");
      EXPECT_TRUE(c.IsJoint());
      EXPECT_EQ(c.ValueAt(0), (Vec3{8, 8, 8}));
      EXPECT_FALSE(c.Loop());
    }
    // The uncut stream must read to its end, which shows that the errors above came from the cuts
    // and not from badly built data.
    ByteReader whole(s->bytes);
    Controller3D c;
    c.ReadStream(whole, {});
    EXPECT_EQ(whole.Remaining(), 0u);
  }
}

}  // namespace
}  // namespace kes
