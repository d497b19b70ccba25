// Evaluating many keyframed controllers frame after frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "anim/TMController.h"
#include "math/MotherOfAll.h"

namespace kes {
namespace {

constexpr int kControllers = 10000;
constexpr int32_t kFrameMs = 16;
constexpr int32_t kKeySpacing = 250;

Vec3 RandomVec(MotherOfAll& rng, float scale) {
  return {(rng.NextFloat() - 0.5f) * scale, (rng.NextFloat() - 0.5f) * scale, (rng.NextFloat() - 0.5f) * scale};
}

// A looping joint track of keyCount keys of the given interpolation, starting at a random offset.
std::unique_ptr<Controller3D> Track(MotherOfAll& rng, int keyCount, uint8_t type, float scale) {
  auto c = std::make_unique<Controller3D>();
  c->DeleteAllKeys();
  const int32_t offset = static_cast<int32_t>(rng.NextRandom() % kKeySpacing);
  for (int k = keyCount; k-- > 0;)
    c->AddKey(offset + k * kKeySpacing, {type, RandomVec(rng, scale), RandomVec(rng, scale), RandomVec(rng, scale)});
  c->SetLoop(true);
  return c;
}

std::vector<TMController> MakeTransforms(int keyCount) {
  MotherOfAll rng(42);
  std::vector<TMController> tms(kControllers);
  for (TMController& tm : tms) {
    tm.SetPosition(Track(rng, keyCount, BEZIER, 100));
    tm.SetRotation(Track(rng, keyCount, HERMITE, 3));
    tm.SetEulerOrder(static_cast<int32_t>(rng.NextRandom() % 9));
    tm.SetScale(Track(rng, keyCount, LINEAR, 2));
  }
  return tms;
}

// items_per_second and its inverse, the time of one controller evaluation.
void ReportPerController(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kControllers);
  state.counters["per_eval"] = benchmark::Counter(static_cast<double>(state.iterations()) * kControllers,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Whole object transforms (translation, Euler rotation, scale) onto a matrix stack, one frame
// per iteration.
void BM_TransformApplySequential(benchmark::State& state) {
  std::vector<TMController> tms = MakeTransforms(static_cast<int>(state.range(0)));
  MatrixStack stack;
  int32_t t = 0;
  for (auto _ : state) {
    t += kFrameMs;
    for (TMController& tm : tms) {
      stack.Push();
      tm.Apply(t, stack);
      benchmark::DoNotOptimize(stack.Top().m[3][0]);
      stack.Pop();
    }
  }
  ReportPerController(state);
}
BENCHMARK(BM_TransformApplySequential)->Arg(4)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

// One keyframed Controller3D per object, evaluated frame after frame.
void BM_Controller3DSequential(benchmark::State& state) {
  MotherOfAll rng(7);
  const auto type = static_cast<uint8_t>(state.range(1));
  std::vector<std::unique_ptr<Controller3D>> cs;
  for (int i = 0; i < kControllers; ++i) cs.push_back(Track(rng, static_cast<int>(state.range(0)), type, 10));
  int32_t t = 0;
  for (auto _ : state) {
    t += kFrameMs;
    for (auto& c : cs) {
      Vec3 v;
      c->Evaluate(t, v);
      benchmark::DoNotOptimize(v);
    }
  }
  ReportPerController(state);
}
BENCHMARK(BM_Controller3DSequential)
    ->ArgsProduct({{4, 16, 256}, {BEZIER, LINEAR}})
    ->ArgNames({"keys", "type"})
    ->Unit(benchmark::kMillisecond);

// One controller kept in cache, stepped 1 ms at a time through its keys: the cost per
// evaluation must not depend on the number of keys.
void BM_OneTrackSequential(benchmark::State& state) {
  MotherOfAll rng(5);
  const int keyCount = static_cast<int>(state.range(0));
  auto c = Track(rng, keyCount, BEZIER, 10);
  int32_t t = 0;
  for (auto _ : state) {
    Vec3 v;
    c->Evaluate(++t, v);
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OneTrackSequential)->Arg(4)->Arg(256)->Arg(65536);

// Times in no order: a jump away from the last segment costs a binary search.
void BM_Controller3DRandomTimes(benchmark::State& state) {
  MotherOfAll rng(9);
  const int keyCount = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<Controller3D>> cs;
  for (int i = 0; i < kControllers; ++i) cs.push_back(Track(rng, keyCount, BEZIER, 10));
  std::vector<int32_t> times(4096);
  for (int32_t& t : times) t = static_cast<int32_t>(rng.NextRandom() % static_cast<uint32_t>(keyCount * kKeySpacing));
  size_t f = 0;
  for (auto _ : state) {
    for (auto& c : cs) {
      Vec3 v;
      c->Evaluate(times[f++ & 4095], v);
      benchmark::DoNotOptimize(v);
    }
  }
  ReportPerController(state);
}
BENCHMARK(BM_Controller3DRandomTimes)->Arg(4)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

// Scalar keyframed controllers (effect opacities, fields of view).
void BM_Controller1DSequential(benchmark::State& state) {
  MotherOfAll rng(11);
  std::vector<Controller1D> cs;
  for (int i = 0; i < kControllers; ++i) {
    std::vector<TimedKey1D> keys;
    for (int k = 0; k < state.range(0); ++k)
      keys.push_back({k * kKeySpacing, {static_cast<uint8_t>(k % 4), rng.NextFloat(), rng.NextFloat(), rng.NextFloat()}});
    cs.emplace_back(keys);
    cs.back().SetLoop(true);
  }
  int32_t t = 0;
  for (auto _ : state) {
    t += kFrameMs;
    for (auto& c : cs) {
      float v;
      c.Evaluate(t, v);
      benchmark::DoNotOptimize(v);
    }
  }
  ReportPerController(state);
}
BENCHMARK(BM_Controller1DSequential)->Arg(4)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kes
