// Cost of the audio while music and 16 sounds play, as a share of one core: the mixing done by
// the output's callback, the decoding done by the streaming thread, and a real-time run of both
// threads measured with the process's CPU clock.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "AudioTesting.h"
#include "archive/FileTable.h"
#include "audio/MusicController.h"
#include "platform/DebugLog.h"
#include "platform/SoundOutput.h"

namespace kes {
namespace {

constexpr int kRate = 44100;
constexpr int kSounds = 16;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

std::vector<int16_t> Sine(int rate, int channels, double seconds, double frequency) {
  std::vector<int16_t> s(static_cast<size_t>(rate * seconds) * channels);
  for (size_t i = 0; i < s.size(); ++i) {
    s[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * frequency * static_cast<double>(i / channels) / rate));
  }
  return s;
}

// The callback's work: a looping 500 ms stream buffer and 16 sounds, half at another rate
// (resampled), all at reduced volume.
void BM_MixMusicAnd16Sounds(benchmark::State& state) {
  auto out = SoundOutput::OpenNull(SoundOutput::Drive::Hand, kRate);
  std::vector<std::shared_ptr<SoundBuffer>> buffers;
  auto add = [&](int rate, int channels, const std::vector<int16_t>& samples, int32_t volume) {
    std::shared_ptr<SoundBuffer> b;
    out->CreateBuffer({rate, channels, static_cast<uint32_t>(samples.size() * 2), false}, &b);
    b->Write(0, samples.data(), b->Size());
    b->SetVolume(volume);
    b->Play(true);
    buffers.push_back(b);
  };
  add(kRate, 2, Sine(kRate, 2, 0.5, 440), -2000);
  for (int i = 0; i < kSounds; ++i) {
    const int rate = i % 2 ? 22050 : kRate;
    add(rate, 1 + i % 2, Sine(rate, 1 + i % 2, 1.0, 200 + 50 * i), -600);
  }
  const double cpu = ThreadCpuSeconds();
  for (auto _ : state) out->Pump(kRate);  // one second of output
  // Percentage of one core per second of audio.
  state.counters["core_pct"] = 100.0 * (ThreadCpuSeconds() - cpu) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MixMusicAnd16Sounds)->Unit(benchmark::kMillisecond);

struct Discard : OutputBuffer {
  int64_t frames = 0;
  void Begin(int, int) override {}
  bool Write(const int16_t*, int n) override {
    frames += n;
    return true;
  }
};

// The streaming thread's work: decoding 44.1 kHz stereo Vorbis.
void BM_DecodeMusic(benchmark::State& state) {
  const auto track = test::EncodeTone({kRate, 2, 10.0, 440});
  double seconds = 0;
  const double cpu = ThreadCpuSeconds();
  for (auto _ : state) {
    Discard d;
    benchmark::DoNotOptimize(DecodeOggVorbis(track, d));
    seconds += static_cast<double>(d.frames) / kRate;
  }
  state.counters["core_pct"] = 100.0 * (ThreadCpuSeconds() - cpu) / seconds;
}
BENCHMARK(BM_DecodeMusic)->Unit(benchmark::kMillisecond);

double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Real time: the engine's controller on the time-driven null output, a looping track streaming
// and 16 sounds kept playing for 3 s. The main thread mostly sleeps; the CPU time of the other
// threads (streaming and mixing) is the figure.
void BM_RealTimeMusicAnd16Sounds(benchmark::State& state) {
  SetLogToStderr(false);
  FileTable files;
  files.Insert("music.ogg") = test::EncodeTone({kRate, 2, 4.0, 440});
  for (int i = 0; i < kSounds; ++i) {
    files.Insert("fx" + std::to_string(i) + ".ogg") = test::EncodeTone({22050, 1, 1.0, 300.0 + 40 * i});
  }
  SoundOutput::SetHeadless(true);
  double share = 0;
  for (auto _ : state) {
    MusicController mc;
    mc.SetFileTable(&files);
    mc.LoadMusic("music.ogg");
    std::vector<int> handles;
    for (int i = 0; i < kSounds; ++i) handles.push_back(mc.LoadSound("fx" + std::to_string(i) + ".ogg"));
    mc.PlayMusic("music.ogg", true);
    const double processBefore = CpuSeconds(RUSAGE_SELF), mainBefore = CpuSeconds(RUSAGE_THREAD);
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
      for (int h : handles) mc.PlaySound(h);  // each lasts 1 s: 16 voices all the time
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double others = (CpuSeconds(RUSAGE_SELF) - processBefore) - (CpuSeconds(RUSAGE_THREAD) - mainBefore);
    share = 100.0 * others / wall;
    mc.StopMusic();
  }
  SoundOutput::SetHeadless(false);
  SetLogToStderr(true);
  state.counters["core_pct"] = share;
}
BENCHMARK(BM_RealTimeMusicAnd16Sounds)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace kes
