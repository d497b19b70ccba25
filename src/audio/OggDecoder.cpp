#include "audio/OggDecoder.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/DebugLog.h"

namespace kes {
namespace {

struct MemorySource {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

size_t ReadMemory(void* ptr, size_t size, size_t count, void* source) {
  auto* s = static_cast<MemorySource*>(source);
  if (size == 0) return 0;
  const size_t want = std::min(count, (s->size - s->pos) / size);
  if (want == 0) return 0;
  std::memcpy(ptr, s->data + s->pos, want * size);
  s->pos += want * size;
  return want;
}

constexpr int kMaxSamplesPerWrite = 4096;
constexpr int kMaxHolesInARow = 1024;

int16_t ToSample(float f) {
  const float v = f * 32767.0f;
  if (!(v == v)) return 0;  // NaN
  if (v >= 32767.0f) return 32767;
  if (v <= -32768.0f) return -32768;
  return static_cast<int16_t>(v);  // truncates toward zero
}

}  // namespace

int DecodeOggVorbis(const std::vector<uint8_t>& bytes, OutputBuffer& output) {
  // Read as a stream, not seekable: the library then walks chained streams in order and reports
  // a damaged page as a hole, where its seekable mode may skip a short first link.
  MemorySource source{bytes.data(), bytes.size(), 0};
  const ov_callbacks callbacks{ReadMemory, nullptr, nullptr, nullptr};
  OggVorbis_File vf;
  if (ov_open_callbacks(&source, &vf, nullptr, 0, callbacks) < 0) return -1;

  std::vector<int16_t> samples;
  int link = -1;
  int channels = 0;
  int holes = 0;
  bool pendingHole = false;  // the library also reports one where a chained stream begins
  int result = 0;
  auto logHole = [] { DebugOutput("Corrupt or missing data in bitstream; continuing...\n"); };
  for (;;) {
    float** pcm = nullptr;
    int section = 0;
    const int maxFrames = channels > 0 ? std::max(1, kMaxSamplesPerWrite / channels) : kMaxSamplesPerWrite;
    const long got = ov_read_float(&vf, &pcm, maxFrames, &section);
    if (got == OV_HOLE) {
      if (pendingHole) logHole();
      pendingHole = true;
      if (++holes > kMaxHolesInARow) break;
      continue;
    }
    if (got <= 0) {
      if (got < 0) result = -1;
      break;
    }
    if (pendingHole && !(link >= 0 && section != link)) logHole();
    pendingHole = false;
    holes = 0;
    if (section != link) {
      const vorbis_info* info = ov_info(&vf, section);
      if (!info || info->channels < 1 || info->rate < 1 || info->rate > 1000000) {
        result = -1;
        break;
      }
      link = section;
      channels = info->channels;
      output.Begin(static_cast<int>(info->rate), channels);
    }
    // A read may hold more than one write's worth (the first of a stream is not yet limited).
    const long perWrite = std::max(1, kMaxSamplesPerWrite / channels);
    bool stop = false;
    for (long done = 0; done < got && !stop;) {
      const long n = std::min(got - done, perWrite);
      samples.resize(static_cast<size_t>(n) * static_cast<size_t>(channels));
      for (long i = 0; i < n; ++i) {
        for (int c = 0; c < channels; ++c) samples[static_cast<size_t>(i * channels + c)] = ToSample(pcm[c][done + i]);
      }
      stop = !output.Write(samples.data(), static_cast<int>(n));
      done += n;
    }
    if (stop) {
      result = 1;
      break;
    }
  }
  if (pendingHole) logHole();
  ov_clear(&vf);
  return result;
}

}  // namespace kes
