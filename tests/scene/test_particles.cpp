// The particle simulation: births, ageing, forces, the loop step, death and the quads.
#include <gtest/gtest.h>

#include <cmath>

#include "math/MotherOfAll.h"
#include "scene/Object.h"

namespace kes {
namespace {

// A system at position whose step covers the scene times from..to.
void Advance(Particles& p, int32_t time) {
  // The object takes its scene time from ApplyTransform, and the Step that follows derives the
  // elapsed milliseconds from it, so the tests pair one Advance with one Step.
  MatrixStack stack;
  p.ApplyTransform(time, stack);
}

// Equal lifetime limits take the chance out of a particle's life, so deaths can be predicted from
// the step times.
void Place(Particles& p, Vec3 at) {
  p.name = "sparks";
  p.world = Translation(at);
  p.params.min_lifetime = p.params.max_lifetime = 1000;
}

// Recounts the pool independently of liveCount, so the tests can catch a counter that drifts. A
// slot whose life is 0 is free.
int CountLive(const Particles& p) {
  int n = 0;
  for (auto& q : p.pool) n += q.life > 0;
  return n;
}

TEST(Particles, WithoutEmitterBirthsSitOnTheSystemAndLiveTheirLifetime) {
  MotherOfAll random(7);
  Particles p(true);
  Place(p, {3, 4, 5});
  p.params.birth_rate = 20;
  Advance(p, 0);
  p.Step(random);  // first step: dt 0, nothing happens
  Advance(p, 100);
  p.Step(random);
  ASSERT_GT(p.liveCount, 0);
  EXPECT_EQ(p.liveCount, CountLive(p));
  for (auto& q : p.pool) {
    if (q.life == 0) continue;
    EXPECT_EQ(q.initialLife, 1000);
    EXPECT_FLOAT_EQ(q.position.x, 3);
    EXPECT_FLOAT_EQ(q.position.y, 4);
    EXPECT_FLOAT_EQ(q.position.z, 5);
    EXPECT_EQ(LengthSq(q.velocity), 0.0f);
  }
  // The first-born are gone exactly 1000 ms after their birth, not before.
  const int born = p.liveCount;
  // With births off the count can only fall. Particles born in the step at 100 have 1 ms left at
  // 1099.
  p.params.birth_rate = 0;
  Advance(p, 1099);
  p.Step(random);
  EXPECT_EQ(p.liveCount, born);
  Advance(p, 1100);
  p.Step(random);
  EXPECT_EQ(p.liveCount, 0);
}

TEST(Particles, BirthsNeverExceedTheRateCapOrThePool) {
  MotherOfAll random(11);
  Particles p(true);
  Place(p, {});
  p.params.birth_rate = 50;
  p.params.max_particles = 100;
  Advance(p, 0);
  p.Step(random);
  int32_t t = 0;
  // The list mixes tiny steps with ones longer than the 1000 ms life, in which the whole pool can
  // die and be refilled.
  for (int32_t dt : {10, 500, 2000, 7, 10000, 33, 33, 5000}) {
    const int before = p.liveCount;
    Advance(p, t += dt);
    p.Step(random);
    // The min turns a shrinking count into zero growth: 50 to 20 gives 20 - 20 = 0, while 20 to 60
    // gives 40.
    EXPECT_LE(p.liveCount - std::min(before, p.liveCount), 50) << "at " << t;
    EXPECT_LE(p.liveCount, 100);
    EXPECT_EQ(p.liveCount, CountLive(p));
  }
}

TEST(Particles, ALoopedSceneStepsAcrossTheLoopAndBackwardTimeWithoutLoopIsSkipped) {
  MotherOfAll random(3);
  Particles p(true);
  Place(p, {});
  p.params.birth_rate = 10;
  p.loopLength = 1000;
  Advance(p, 0);
  p.Step(random);
  Advance(p, 900);
  p.Step(random);
  ASSERT_GT(p.liveCount, 0);
  p.params.birth_rate = 0;
  // The longest remaining life serves as a clock. Births are off by now, because a newborn with a
  // full life would hide the ageing.
  int32_t before = 0;
  for (auto& q : p.pool) before = std::max(before, q.life);
  Advance(p, 100);  // 900 -> 100 across the loop: 200 ms
  p.Step(random);
  int32_t after = 0;
  for (auto& q : p.pool) after = std::max(after, q.life);
  EXPECT_EQ(before - after, 200);

  p.loopLength = 0;
  Advance(p, 50);
  p.Step(random);  // no division by zero, nothing moves
  int32_t still = 0;
  for (auto& q : p.pool) still = std::max(still, q.life);
  EXPECT_EQ(still, after);
}

TEST(Particles, DeathStopsBirthsAndAsksForDeletionOnceWhenTheLastParticleIsGone) {
  MotherOfAll random(5);
  Particles p(true);
  Place(p, {});
  p.params.birth_rate = 30;
  Advance(p, 0);
  p.Step(random);
  Advance(p, 200);
  EXPECT_FALSE(p.Step(random));
  ASSERT_GT(p.liveCount, 0);
  p.InitiateDeath();
  const int live = p.liveCount;
  // The particles are 700 ms old here, less than their 1000 ms life; at 1300 they are 1100 ms old
  // and gone.
  Advance(p, 900);
  EXPECT_FALSE(p.Step(random));
  EXPECT_EQ(p.liveCount, live);  // no births
  Advance(p, 1300);
  EXPECT_TRUE(p.Step(random));  // all gone: delete once
  EXPECT_EQ(p.DeleteStatement(), "kx.DeleteObject( 'sparks' )");
  p.name = "a'b\\c\nd";  // quotes cannot end the literal
  EXPECT_EQ(p.DeleteStatement(), "kx.DeleteObject( 'a\\'b\\\\c\\nd' )");
  Advance(p, 1400);
  EXPECT_FALSE(p.Step(random));
}

TEST(Particles, ForcesAtAParticleAndNonForceEmittersKeepPositionsFinite) {
  MotherOfAll random(9);
  Particles p(true);
  Place(p, {});
  Force at;  // a point force whose origin is the birth place
  // A newborn lies at distance zero from this origin, where a plain division by the distance would
  // give infinities or NaN.
  at.isDirectional = false;
  at.vector = {0, 1, 0};
  p.pointForces.push_back(&at);
  Object stranger;  // linked first but not a force: emits like no emitter
  stranger.world = Translation(50, 0, 0);
  p.emitter = &stranger;
  p.params.birth_rate = 100;
  p.params.brown = 0.5f;
  p.params.min_f_influence = 0.5f;
  p.params.max_f_influence = 2.0f;
  p.params.max_lifetime = 3000;
  p.params.generator_size = 0;
  int32_t t = 0;
  Advance(p, t);
  p.Step(random);
  // 200 steps of 16 ms make 3200 ms, longer than the 3000 ms maximum life, so deaths are covered
  // too.
  for (int i = 0; i < 200; ++i) {
    Advance(p, t += 16);
    p.Step(random);
    for (auto& q : p.pool) {
      ASSERT_TRUE(std::isfinite(q.position.x) && std::isfinite(q.position.y) && std::isfinite(q.position.z));
      ASSERT_TRUE(std::isfinite(q.velocity.y));
    }
  }
  EXPECT_GT(p.liveCount, 0);
}

TEST(Particles, QuadsFadeSizeAndFaceTheCamera) {
  MotherOfAll random(1);
  Particles p(true);
  Place(p, {});
  p.params.initial_size = 1;
  p.params.final_size = 3;
  p.params.fading_time = 1000;
  // The pool is filled by hand, without a Step. The second slot keeps its defaults and must yield
  // no quad.
  p.pool.assign(2, {});
  p.pool[0].life = 250;
  p.pool[0].initialLife = 1000;
  p.pool[0].position = {10, 0, 0};
  std::vector<Particles::Quad> quads;
  p.BuildQuads({1, 0, 0}, {0, -1, 0}, {0, 0, -1}, quads);
  ASSERT_EQ(quads.size(), 1u);
  // Integer division: 63750 / 1000 gives 63.
  EXPECT_EQ(quads[0].alpha, 250 * 255 / 1000);
  EXPECT_FLOAT_EQ(quads[0].t, 0.75f);
  const float size = (1 + 2 * 0.75f) * 1.4142135f;
  // First corner: position - R - D.
  EXPECT_NEAR(quads[0].corners[0].x, 10 - size, 1e-5);
  EXPECT_NEAR(quads[0].corners[0].y, size, 1e-5);
  EXPECT_NEAR(quads[0].corners[3].x, 10 + size, 1e-5);
  EXPECT_NEAR(quads[0].corners[3].y, -size, 1e-5);

  p.params.fading_time = 0;  // no fading: full alpha while alive
  // The same vector is passed again; reading 255 at index 0 shows that the old quad does not stay
  // in front.
  p.BuildQuads({1, 0, 0}, {0, -1, 0}, {0, 0, -1}, quads);
  EXPECT_EQ(quads[0].alpha, 255);
}

}  // namespace
}  // namespace kes
