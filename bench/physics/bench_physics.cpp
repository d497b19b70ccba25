// One second of play at 60 frames per second: balls bouncing among bricks inside four walls.
// The counter frame_time is the time per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "physics/ArkanoidCollision.h"
#include "platform/DebugLog.h"
#include "scene/Object.h"
#include "timeline/Hooks.h"

namespace kes {
namespace {

// Steps a collision detector through 60 frames per iteration and reports the time per frame. An
// Arena holds the detector and the named objects whose colliders it tests; type 0 marks balls and
// type 1 boxes, and the collision table says which pairs run a snippet. Play keeps one Arena for
// the whole run with a snippet that does nothing, while the brick-breaking variant builds a new
// Arena for each iteration and swaps in a snippet that removes the bricks hit.
class Nothing : public Snippet {
 public:
  void Run() override {}
};

struct Arena {
  std::vector<std::unique_ptr<Object>> objects;
  std::shared_ptr<ArkanoidCollision> detector = std::make_shared<ArkanoidCollision>();

  // Members are destroyed in reverse order, which would release the detector before the objects.
  // Clearing here destroys the objects while the detector still exists.
  ~Arena() { objects.clear(); }

  void Add(const std::string& name, SafePtr<Collider> collider, int32_t type) {
    objects.push_back(std::make_unique<Object>());
    objects.back()->name = name;
    collider->type = type;
    detector->AttachCollider(*objects.back(), collider);
  }
  void Box(const std::string& name, float x0, float y0, float x1, float y1) {
    Add(name, SafePtr<Collider>(new PolyCollider({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, true)), 1);
  }

  // columns × rows bricks of 8 × 4 with gaps of 2 in the upper part of a width × height box.
  Arena(int balls, int columns, int rows) {
    SetLogToStderr(false);
    // For 30 × 20 bricks the box is 340 × 240: bricks span x 20 to 318 and y 100 to 218, and the
    // balls start below them at y 10 to 70.
    const float width = columns * 10.0f + 40, height = rows * 6.0f + 120;
    Box("left", -10, -10, 0, height + 10);
    Box("right", width, -10, width + 10, height + 10);
    Box("bottom", 0, -10, width, 0);
    Box("top", 0, height, width, height + 10);
    for (int c = 0; c < columns; ++c)
      for (int r = 0; r < rows; ++r) {
        const float x = 20 + c * 10.0f, y = 100 + r * 6.0f;
        Box("brick" + std::to_string(c) + "_" + std::to_string(r), x, y, x + 8, y + 4);
      }
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0, 1);
    for (int i = 0; i < balls; ++i) {
      // Angles from 0.3 to 2.8 radians have a positive sine, so the balls start upwards, towards
      // the bricks.
      const float angle = 0.3f + unit(random) * 2.5f;
      const float speed = 0.3f;  // 300 units per second
      const CircleMotion motion{10 + unit(random) * (width - 20), 10 + unit(random) * 60, speed * std::cos(angle),
                                speed * std::sin(angle), 1.5f};
      Add("ball" + std::to_string(i), SafePtr<Collider>(new CircleCollider(motion, false)), 0);
    }
    // Balls bounce off each other, the walls and the bricks.
    detector->SetCollisionTable(2, {0, 0, 0, -1}, {std::make_shared<Nothing>()});
  }
};

void Play(benchmark::State& state, int balls, int columns, int rows) {
  Arena arena(balls, columns, rows);
  for (auto _ : state) {
    // Steps are whole milliseconds in the pattern 17, 16, 16, which adds up to 980 ms an
    // iteration. The balls go on from where the last iteration left them.
    for (int frame = 0; frame < 60; ++frame) arena.detector->DetectCollisions(frame % 3 == 0 ? 17 : 16);
  }
  state.counters["frame_time"] =
      benchmark::Counter(60, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  SetLogToStderr(true);
}

void EightBallsAmong600Bricks(benchmark::State& state) { Play(state, 8, 30, 20); }

// Every brick hit goes, as in the game; a fresh wall of bricks for every second.
class RemoveBrick : public Snippet {
 public:
  explicit RemoveBrick(ArkanoidCollision* detector) : detector_(detector) {}
  void Run() override {
    const HitArgument& hit = CurrentHitArgument();
    // The prefix spares the walls and the other balls, whose names start differently.
    if (hit.otherName.starts_with("brick")) detector_->RemoveCollider(hit.otherName);
  }

 private:
  // Not owning: the detector is given this snippet through its table, so a shared_ptr back to it
  // could form a cycle that is never freed.
  ArkanoidCollision* detector_;
};

void EightBallsBreaking600Bricks(benchmark::State& state) {
  int64_t removed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto arena = std::make_unique<Arena>(8, 30, 20);
    arena->detector->SetCollisionTable(2, {0, 0, 0, -1}, {std::make_shared<RemoveBrick>(arena->detector.get())});
    const size_t before = arena->detector->Statics().size();
    state.ResumeTiming();
    for (int frame = 0; frame < 60; ++frame) arena->detector->DetectCollisions(frame % 3 == 0 ? 17 : 16);
    state.PauseTiming();
    removed += int64_t(before - arena->detector->Statics().size());
    // Done while the timer is paused, so tearing down the arena is not measured.
    arena.reset();
    state.ResumeTiming();
  }
  state.counters["frame_time"] =
      benchmark::Counter(60, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // A mean per iteration, not a rate over the measured time.
  state.counters["bricks_per_second"] = benchmark::Counter(double(removed) / double(state.iterations()));
  SetLogToStderr(true);
}
void SixtyFourBallsAmong2000Bricks(benchmark::State& state) { Play(state, 64, 50, 40); }

BENCHMARK(EightBallsAmong600Bricks)->Unit(benchmark::kMillisecond);
BENCHMARK(EightBallsBreaking600Bricks)->Unit(benchmark::kMillisecond);
BENCHMARK(SixtyFourBallsAmong2000Bricks)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kes
