// Random play: many fast balls in a closed box of bricks and walls, random frame times. No
// ball may leave the box or come into a brick, and the speed stays where the table keeps it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "PhysicsTesting.h"

namespace kes::testing {
namespace {

struct Rect {
  float x0, y0, x1, y1;
};

TEST(RandomPlayTest, BallsStayInsideTheBoxAndOutOfBricks) {
  std::mt19937 random(20260415);
  std::uniform_real_distribution<float> unit(0, 1);
  constexpr float kSize = 100;  // inner box from 0 to kSize
  constexpr float kWall = 5;
  for (int round = 0; round < 100; ++round) {
    Log log;
    World world;
    const bool preserve = round % 2 == 0;  // else plain bounces
    world.Box("left", -kWall, -kWall, 0, kSize + kWall, 1);
    world.Box("right", kSize, -kWall, kSize + kWall, kSize + kWall, 1);
    world.Box("bottom", 0, -kWall, kSize, 0, 1);
    world.Box("top", 0, kSize, kSize, kSize + kWall, 1);
    std::vector<Rect> bricks;
    for (int i = 0; i < 12; ++i) {
      const float x = 10 + unit(random) * 70, y = 10 + unit(random) * 70;
      const Rect r{x, y, x + 4 + unit(random) * 10, y + 2 + unit(random) * 6};
      bool free = true;
      for (const Rect& o : bricks)
        free = free && (r.x1 + 3 < o.x0 || o.x1 + 3 < r.x0 || r.y1 + 3 < o.y0 || o.y1 + 3 < r.y0);
      if (!free) continue;
      bricks.push_back(r);
      world.Box("brick" + std::to_string(i), r.x0, r.y0, r.x1, r.y1, 2);
    }
    std::vector<CircleCollider*> balls;
    std::vector<float> speeds;
    for (int i = 0; i < 20; ++i) {
      const float radius = 0.3f + unit(random);
      const float x = radius + 0.01f + unit(random) * (kSize - 2 * radius - 0.02f);
      const float y = radius + 0.01f + unit(random) * (kSize - 2 * radius - 0.02f);
      bool free = true;
      for (const Rect& r : bricks)
        free = free && (x + radius < r.x0 || r.x1 < x - radius || y + radius < r.y0 || r.y1 < y - radius);
      if (!free) continue;
      const float angle = unit(random) * 6.2831853f;
      const float speed = 0.001f + unit(random) * 10;  // up to 10 000 units per second
      balls.push_back(
          &world.Ball("ball" + std::to_string(i), {x, y, speed * std::cos(angle), speed * std::sin(angle), radius}, 0));
      speeds.push_back(speed);
    }
    // Balls pass through each other; walls and bricks bounce them, keeping or not their speed.
    world.detector->SetCollisionTable(3, {-1, 0, 0, 0, -1, -1, 0, -1, -1},
                                      {Fn([&] { hitResult = preserve ? PRESERVE_ENERGY : COLLIDE; })});
    for (int frame = 0; frame < 20; ++frame) {
      world.detector->DetectCollisions(1 + static_cast<int32_t>(unit(random) * 99));
      for (size_t i = 0; i < balls.size(); ++i) {
        const CircleMotion& m = balls[i]->motion;
        SCOPED_TRACE("round " + std::to_string(round) + " frame " + std::to_string(frame) + " ball " +
                     std::to_string(i));
        // The centre keeps (to rounding) a radius away from every wall and brick.
        const float gap = 0.99f * m.radius;
        ASSERT_TRUE(m.x > gap && m.x < kSize - gap && m.y > gap && m.y < kSize - gap) << m.x << ", " << m.y;
        for (const Rect& r : bricks) {
          const float dx = std::max({r.x0 - m.x, 0.0f, m.x - r.x1}), dy = std::max({r.y0 - m.y, 0.0f, m.y - r.y1});
          ASSERT_GE(std::hypot(dx, dy), gap) << m.x << ", " << m.y;
        }
        // Plain bounces off resting surfaces keep the speed too, to rounding.
        ASSERT_NEAR(std::hypot(m.vx, m.vy), speeds[i], speeds[i] * (preserve ? 1e-5 : 1e-3));
      }
    }
  }
}

}  // namespace
}  // namespace kes::testing
