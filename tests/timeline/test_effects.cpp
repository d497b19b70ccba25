/*
 * Tests the registry that creates effects by name, and the defaults of the Effect base class.
 * Kinds are registered under a name, CreateEffect finds the newest one for that name, and the
 * registry tracks each effect it made until that effect is destroyed. It is one object for the
 * whole program, so counts are compared with a starting value and temporary kinds are removed
 * again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Error.h"
#include "timeline/Command.h"
#include "timeline/Effect.h"
#include "TimelineTesting.h"

namespace kes {

namespace testing {
// The test effect of every timeline test, registered before main like the real kinds.
RegisterEffect<Probe> registerProbe("Probe");
}  // namespace testing

namespace {

using testing::Journal;

// A kind whose constructor fails, as one that cannot find what it names.
struct Failing : Effect {
  explicit Failing(const ParamList& p) { throw Error("Scene \"" + p[0].text + "\" not found"); }
  void Draw(int32_t) override {}
};

// A kind that yields no effect.
struct NoEffect : Cloner<Effect> {
  std::unique_ptr<Effect> Create(int32_t, const ParamList&) override { return nullptr; }
};

// The Probe is registered by a static object in this file, so it is known before the first test
// starts. Names are case-sensitive.
TEST(EffectRegistry, StaticRegistrationIsInPlaceBeforeMain) {
  EXPECT_TRUE(TheEffectRegistry().Knows("Probe"));
  EXPECT_FALSE(TheEffectRegistry().Knows("probe"));
}

// The start and end are stored as given, so a negative start is kept. Destroying the effect is
// enough to take it off the live list; no call to the registry is needed.
TEST(EffectRegistry, CreateSetsTimesAndTargetAndTracksLiveEffects) {
  EffectRegistry& r = TheEffectRegistry();
  const size_t live = r.LiveCount();
  auto e = r.CreateEffect("Probe", -5, 900, 7, {Param::FromText("x")});
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Start(), -5);
  EXPECT_EQ(e->End(), 900);
  EXPECT_EQ(e->Target(), 7);
  EXPECT_TRUE(r.IsLive(e.get()));
  EXPECT_EQ(r.LiveCount(), live + 1);
  e.reset();
  EXPECT_EQ(r.LiveCount(), live);
}

TEST(EffectRegistry, UnknownNamesAndEmptyKindsYieldNone) {
  EffectRegistry& r = TheEffectRegistry();
  const size_t live = r.LiveCount();
  EXPECT_EQ(r.CreateEffect("Nope", 0, 1, 0, {}), nullptr);
  // The registry is given the address of this local object, so it must be unregistered before the
  // test returns.
  NoEffect kind;
  r.Register("Empty", &kind);
  EXPECT_EQ(r.CreateEffect("Empty", 0, 1, 0, {}), nullptr);
  r.Unregister("Empty", &kind);
  EXPECT_FALSE(r.Knows("Empty"));
  EXPECT_EQ(r.LiveCount(), live);
}

// A second registration of a name hides the first without replacing it. When the inner scope ends,
// both temporary kinds are removed, and "Probe" leads to the static registration again.
TEST(EffectRegistry, NewestRegistrationIsUsedUntilItGoes) {
  {
    RegisterEffect<Failing> shadow("Probe");
    EXPECT_THROW(TheEffectRegistry().CreateEffect("Probe", 0, 1, 0, {}), Error);
    RegisterEffect<Failing> other("Other");
  }
  EXPECT_FALSE(TheEffectRegistry().Knows("Other"));
  EXPECT_NE(TheEffectRegistry().CreateEffect("Probe", 0, 1, 0, {}), nullptr);  // the static one again
}

TEST(EffectRegistry, EffectConstructorMessageReachesTheAnimateCaller) {
  RegisterEffect<Failing> sceneKind("Scene");
  const size_t live = TheEffectRegistry().LiveCount();
  // The effect's constructor receives only the values from index 5 on, so "level9" is its p[0] and
  // appears in the message.
  ParamList p{Param::FromText("Scene"), Param::FromInt(0), Param::FromInt(10), Param::FromInt(0),
              Param::FromInt(0),        Param::FromText("level9")};
  try {
    MakeCommand(Animate::kId, 0, p);
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Scene \"level9\" not found");
  }
  EXPECT_EQ(TheEffectRegistry().LiveCount(), live);
}

// ReleaseAll goes through the list of effects the registry created, so a Probe built directly
// isn't reached and leaves no journal line.
TEST(EffectRegistry, ReleaseAllOnlyReachesLiveEffects) {
  Journal().clear();
  testing::Probe loose(ParamList{Param::FromText("loose")});  // not made by the registry
  auto made = TheEffectRegistry().CreateEffect("Probe", 0, 1, 0, {Param::FromText("made")});
  TheEffectRegistry().ReleaseAll();
  EXPECT_EQ(Journal(), std::vector<std::string>{"release made"});
}

// Only Draw has to be overridden. The first two calls just need to return, while SetTarget works
// in the base class itself.
TEST(Effect, BaseSetValueAndReleaseDoNothing) {
  struct Plain : Effect {
    void Draw(int32_t) override {}
  } plain;
  plain.SetValue(1, 2);
  plain.ReleaseResources();
  plain.SetTarget(3);
  EXPECT_EQ(plain.Target(), 3);
}

}  // namespace
}  // namespace kes
