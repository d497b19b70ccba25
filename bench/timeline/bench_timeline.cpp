// Per-frame cost of the timeline's command list: running due commands, cancelling and
// purging, and inserting, for lists of different lengths.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "timeline/Clock.h"
#include "timeline/Command.h"
#include "timeline/Timeline.h"

namespace kes {
namespace {

constexpr int32_t kSpacing = 10;  // ms between commands
constexpr int32_t kFrame = 16;    // ms per frame

// A SetValue command: no log text, and with no channels its Execute does nothing.
std::unique_ptr<Command> Quiet(int32_t time, const std::string& mark) {
  auto c = MakeCommand(8, time, {Param::FromInt(0), Param::FromInt(0), Param::FromInt(0)});
  c->SetMark(mark);
  return c;
}

// A list of n commands, kSpacing apart, whose marks cycle through groups names, so that
// cancelling one mark cancels n / groups commands spread over the whole list.
struct Show {
  Timeline timeline;
  std::vector<std::string> marks;
  int32_t now = 0;
  int32_t last = 0;
  int frame = 0;

  Show(int64_t n, int groups) {
    for (int g = 0; g < groups; ++g) marks.push_back("m" + std::to_string(g));
    frameTime = 0;
    for (int64_t i = 0; i < n; ++i) {
      last = static_cast<int32_t>(i) * kSpacing;
      timeline.AppendCommand(Quiet(last, marks[static_cast<size_t>(i % groups)]));
    }
  }

  // Puts back as many commands as were purged, after the last one, under the same mark.
  void Refill(size_t count, const std::string& mark) {
    for (size_t i = 0; i < count; ++i) {
      last += kSpacing;
      timeline.InsertCommand(Quiet(last, mark));
    }
  }
};

// One frame: cancel one mark group, run what is due, purge; the list is refilled to its
// length outside the timed part.
void RunFrames(benchmark::State& state, int groups) {
  Show show(state.range(0), groups);
  int64_t cancelled = 0;
  for (auto _ : state) {
    const std::string& mark = show.marks[static_cast<size_t>(show.frame++ % groups)];
    const size_t before = show.timeline.CommandCount();
    show.now += kFrame;
    frameTime = show.now;
    show.timeline.CancelByMark(mark);
    show.timeline.RunDue(show.now);
    show.timeline.PurgeCancelled();
    state.PauseTiming();
    const size_t purged = before - show.timeline.CommandCount();
    cancelled += static_cast<int64_t>(purged);
    show.Refill(purged, mark);
    state.ResumeTiming();
  }
  state.counters["cancelled/frame"] = benchmark::Counter(static_cast<double>(cancelled) / state.iterations());
  state.counters["list"] = static_cast<double>(show.timeline.CommandCount());
}

// 10 % of the list cancelled every frame.
void BM_FrameCancellingTenPercent(benchmark::State& state) { RunFrames(state, 10); }
BENCHMARK(BM_FrameCancellingTenPercent)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// 1 000 commands cancelled every frame, whatever the list length.
void BM_FrameCancellingThousand(benchmark::State& state) {
  RunFrames(state, static_cast<int>(state.range(0) / 1000));
}
BENCHMARK(BM_FrameCancellingThousand)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);

// Frames with nothing cancelled: only the due commands cost.
void BM_FrameNothingCancelled(benchmark::State& state) {
  auto show = std::make_unique<Show>(state.range(0), 1);
  for (auto _ : state) {
    show->now += kFrame;
    frameTime = show->now;
    show->timeline.RunDue(show->now);
    show->timeline.PurgeCancelled();
    if (show->now > show->last) {  // every command ran: start the show again
      state.PauseTiming();
      show = std::make_unique<Show>(state.range(0), 1);
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_FrameNothingCancelled)->Arg(10000)->Arg(100000)->Arg(1000000);

// InsertCommand at the present frame time into a list of the given length (the common
// case of a script starting an effect now), then cancel and purge the batch.
void BM_InsertAtPresent(benchmark::State& state) {
  Show show(state.range(0), 1);
  show.now = show.last / 2;
  frameTime = show.now;
  show.timeline.RunDue(show.now);
  constexpr int kBatch = 1000;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) show.timeline.InsertCommand(Quiet(show.now + i, "batch"));
    show.timeline.CancelByMark("batch");
    show.timeline.PurgeCancelled();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_InsertAtPresent)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kes
