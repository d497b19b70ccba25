/*
 * Mixes 16-bit PCM buffers into one stereo stream and signals events as play cursors pass chosen
 * offsets. Buffers register themselves with a shared mixer, whose lock guards their play state;
 * the SDL callback, a timed thread or Pump asks that mixer for frames. Voices are summed in 32
 * bits, clamped to 16, and on null outputs can also be written to a WAV file. Events share a
 * second, process-wide lock that is taken while the mixer's lock is held, so code holding the
 * event lock must not call into the mixer.
 */
#include "platform/SoundOutput.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kes {

// ---------------------------------------------------------------------------------------------
// Events

namespace {

struct EventHub {
  std::mutex mutex;
  std::condition_variable changed;
};

EventHub& Hub() {
  static EventHub hub;
  return hub;
}

}  // namespace

SyncEvent::SyncEvent(bool manualReset, bool initiallySet, bool awaited)
    : manualReset_(manualReset), awaited_(awaited), set_(initiallySet) {}

void SyncEvent::Set() {
  EventHub& hub = Hub();
  {
    std::lock_guard lock(hub.mutex);
    set_ = true;
  }
  // Threads waiting for different events sleep on the same condition, so all must wake: waking
  // just one could pick a thread whose own event is still unset.
  hub.changed.notify_all();
}

void SyncEvent::Reset() {
  std::lock_guard lock(Hub().mutex);
  set_ = false;
}

bool SyncEvent::IsSet() const {
  std::lock_guard lock(Hub().mutex);
  return set_;
}

bool SyncEvent::Wait(int timeoutMs) { return WaitAny({this}, timeoutMs) == 0; }

// Scans the list in order under the shared lock, so the lowest index wins when several are set,
// and only that event is cleared. A timeout of 0 or less still gets a scan, which makes it a poll.
int SyncEvent::WaitAny(std::initializer_list<SyncEvent*> events, int timeoutMs) {
  EventHub& hub = Hub();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  std::unique_lock lock(hub.mutex);
  // The counts stay raised while the wait releases the lock, which is how Settle sees that a
  // thread is back. Clearing set_ and lowering the count happen in one locked stretch, so Settle
  // cannot see the one without the other.
  for (SyncEvent* e : events) ++e->waiters_;
  hub.changed.notify_all();  // a settling pump watches the waiter counts
  int found = -1;
  for (;;) {
    int i = 0;
    for (SyncEvent* e : events) {
      if (e->set_) {
        if (!e->manualReset_) e->set_ = false;
        found = i;
        break;
      }
      ++i;
    }
    if (found >= 0) break;
    if (hub.changed.wait_until(lock, deadline) == std::cv_status::timeout) {
      // One last look: the event may have been set just as the time ran out.
      i = 0;
      for (SyncEvent* e : events) {
        if (e->set_) {
          if (!e->manualReset_) e->set_ = false;
          found = i;
          break;
        }
        ++i;
      }
      break;
    }
  }
  for (SyncEvent* e : events) --e->waiters_;
  return found;
}

bool SyncEvent::Settle(const std::shared_ptr<SyncEvent>& event, int timeoutMs) {
  EventHub& hub = Hub();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock lock(hub.mutex);
  for (;;) {
    // An unset event alone is not enough: its thread may still be refilling the buffer, so a
    // waiter must be present too. A use count of 1 means only the caller's reference is left and
    // nobody will come back.
    if (!event->awaited_ || (!event->set_ && event->waiters_ > 0) || event.use_count() == 1) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Short slices: a holder dropping the event does not signal.
    hub.changed.wait_for(lock, std::chrono::milliseconds(2));
  }
}

// ---------------------------------------------------------------------------------------------
// Mixer

namespace {
constexpr uint32_t kBlock = 1024;  // frames mixed per pass
constexpr uint32_t kMaxBytes = 256u << 20;
using Fired = std::vector<std::shared_ptr<SyncEvent>>;

// Turns hundredths of a decibel into a linear factor: -2000 gives 10^-1 = 0.1. Both ends return
// exact values because MixVoice compares the gain with 1.0f and 0.0f.
float GainOf(int32_t hundredthsDb) {
  if (hundredthsDb <= snd::kVolumeMin) return 0.0f;
  if (hundredthsDb >= 0) return 1.0f;
  return static_cast<float>(std::pow(10.0, hundredthsDb / 2000.0));
}
}  // namespace

// Owns the lock and the list of live buffers. The list holds raw pointers because the buffers own
// the mixer; each buffer adds and removes itself under the lock, so a pointer read while holding
// it is valid.
struct SoundMixer {
  explicit SoundMixer(int outRate) : rate(outRate) {
    buffers.reserve(256);
    acc.resize(kBlock * 2);
  }

  std::mutex mutex;
  int rate;
  std::vector<SoundBuffer*> buffers;
  // 32-bit sums leave headroom before the clamp: 64 voices at full scale reach about 2.1 million.
  std::vector<int32_t> acc;
  std::atomic<uint64_t> framesMixed{0};
  struct Fault {
    Result result = snd::OK;
    int count = 0;
  };
  std::array<Fault, static_cast<size_t>(SoundOp::kCount)> faults{};

  // Caller holds the lock.
  Result TakeFault(SoundOp op) {
    Fault& f = faults[static_cast<size_t>(op)];
    if (f.count <= 0) return snd::OK;
    --f.count;
    return f.result;
  }

  // The first frame at which the cursor, in bytes, has reached offset.
  static uint32_t NotifyFrame(const SoundBuffer& b, uint32_t offset, uint32_t block) {
    // Rounds up to a whole frame: with 4-byte frames, offset 5 gives frame 2, since byte 8 is the
    // first cursor position past it. An offset inside the last frame rounds up to the buffer's
    // end, which is frame 0 of the next lap.
    const uint32_t f = (offset + block - 1) / block;
    return f >= b.frames_ ? 0 : f;
  }

  // Caller holds the lock.
  void FireStop(SoundBuffer& b, Fired* fired) {
    for (auto& n : b.notify_) {
      if (n.offset != snd::kNotifyStop) continue;
      n.event->Set();
      if (fired) fired->push_back(n.event);
    }
  }

  // Caller holds the lock.
  void Halt(SoundBuffer& b, Fired* fired) {
    // Only the change from playing to stopped signals, so halting an idle buffer fires nothing.
    // The position is left alone; callers that want a rewind set it themselves.
    if (!b.playing_) return;
    b.playing_ = false;
    FireStop(b, fired);
  }

  // Output frames until some playing buffer's cursor reaches one of its notification offsets.
  uint32_t FramesToNextNotification() {
    std::lock_guard lock(mutex);
    // This start value survives when no notification lies ahead, and Pump's minimum then falls
    // back to its other limits.
    uint64_t best = UINT32_MAX;
    for (SoundBuffer* b : buffers) {
      if (!b->playing_ || b->step_ == 0 || b->frames_ == 0) continue;
      const uint64_t end = static_cast<uint64_t>(b->frames_) << 16;
      const uint32_t block = static_cast<uint32_t>(b->channels_) * 2;
      for (const auto& n : b->notify_) {
        if (n.offset == snd::kNotifyStop) continue;
        uint64_t target = static_cast<uint64_t>(NotifyFrame(*b, n.offset, block)) << 16;
        // An offset at or behind the cursor comes round again only on the next lap, so a buffer
        // played once skips it.
        if (target <= b->pos_) {
          if (!b->looping_) continue;
          target += end;
        }
        // Rounded up, because the cursor must have reached the target: 100 source frames at a step
        // of 1.5 need 67 output frames, not 66.
        const uint64_t need = (target - b->pos_ + b->step_ - 1) / b->step_;
        best = std::min(best, need);
      }
    }
    return static_cast<uint32_t>(best);
  }

  // Adds one buffer's sound to out, resampling by linear interpolation, then uses the start frame,
  // the end frame and the number of wraps to decide which notifications were passed. The caller
  // holds the mixer's lock.
  void MixVoice(SoundBuffer& b, int32_t* out, uint32_t frames, Fired* fired) {
    if (b.frames_ == 0) {
      Halt(b, fired);
      return;
    }
    const int16_t* d = b.data_->data();
    const uint64_t end = static_cast<uint64_t>(b.frames_) << 16;
    const uint32_t startFrame = static_cast<uint32_t>(b.pos_ >> 16);
    const int ch = b.channels_;
    const float g = b.gain_;
    const uint32_t step = b.step_;
    uint64_t pos = b.pos_;
    uint32_t wraps = 0;
    bool ended = false;
    for (uint32_t i = 0; i < frames; ++i) {
      if (pos >= end) {
        if (!b.looping_) {
          ended = true;
          break;
        }
        pos -= end;
        ++wraps;
      }
      const uint32_t idx = static_cast<uint32_t>(pos >> 16);
      const int64_t frac = static_cast<int64_t>(pos & 0xFFFF);
      const int16_t* s = d + static_cast<size_t>(idx) * ch;
      int32_t l = s[0];
      int32_t r = ch == 2 ? s[1] : l;
      if (frac != 0) {
        uint32_t next = idx + 1;
        // The last frame blends into frame 0 when looping and into itself otherwise, so the
        // neighbour is not read past the end.
        if (next >= b.frames_) next = b.looping_ ? 0 : idx;
        const int16_t* t = d + static_cast<size_t>(next) * ch;
        const int32_t tl = t[0];
        const int32_t tr = ch == 2 ? t[1] : tl;
        // The fraction is in 65536ths: going from 100 to 200 with frac 32768 adds 50.
        l += static_cast<int32_t>(((tl - l) * frac) >> 16);
        r += static_cast<int32_t>(((tr - r) * frac) >> 16);
      }
      // Full volume skips the float arithmetic. A silent buffer adds nothing, but its cursor still
      // moves and its notifications still fire.
      if (g == 1.0f) {
        out[2 * i] += l;
        out[2 * i + 1] += r;
      } else if (g != 0.0f) {
        out[2 * i] += static_cast<int32_t>(static_cast<float>(l) * g);
        out[2 * i + 1] += static_cast<int32_t>(static_cast<float>(r) * g);
      }
      pos += step;
    }
    // A cursor that lands on the end with the last output frame wraps or ends now, so the stop
    // event does not wait for another pass.
    if (pos >= end) {
      if (b.looping_) {
        pos -= end;
        ++wraps;
      } else {
        ended = true;
      }
    }
    const uint32_t endFrame = static_cast<uint32_t>(std::min(pos, end) >> 16);
    const uint32_t block = static_cast<uint32_t>(ch) * 2;
    for (auto& n : b.notify_) {
      if (n.offset == snd::kNotifyStop) continue;
      const uint32_t f = NotifyFrame(b, n.offset, block);
      // The start frame is excluded and the end frame included, so an offset on the border of two
      // passes fires once. Example with 1000 frames, start 900, one wrap and end 100: frames 950
      // and 50 fire, 500 does not. Two or more wraps pass every offset.
      const bool reached = wraps == 0 ? (f > startFrame && f <= endFrame) : wraps == 1 ? (f > startFrame || f <= endFrame) : true;
      if (!reached) continue;
      n.event->Set();
      if (fired) fired->push_back(n.event);
    }
    if (ended) {
      // Rewinds so that the next Play starts from the beginning, unlike Stop, which keeps the
      // position.
      b.pos_ = 0;
      Halt(b, fired);
    } else {
      b.pos_ = pos;
    }
  }

  // Mixes frames of stereo output; called by the device's callback, the null output's thread or
  // Pump. Touches only the buffers' own state.
  void Mix(int16_t* out, uint32_t frames, Fired* fired) {
    std::lock_guard lock(mutex);
    while (frames > 0) {
      // The accumulator has room for kBlock frames, so larger requests are split: 2500 frames
      // become 1024, 1024 and 452.
      const uint32_t n = std::min(frames, kBlock);
      std::fill(acc.begin(), acc.begin() + 2 * n, 0);
      for (SoundBuffer* b : buffers) {
        if (b->playing_) MixVoice(*b, acc.data(), n, fired);
      }
      for (uint32_t i = 0; i < 2 * n; ++i) out[i] = static_cast<int16_t>(std::clamp(acc[i], -32768, 32767));
      out += 2 * n;
      frames -= n;
      framesMixed.fetch_add(n, std::memory_order_relaxed);
    }
  }
};

// ---------------------------------------------------------------------------------------------
// Buffers

struct SoundBuffer::Key {
  // make_shared needs a public constructor, so this key guards it: it can be made only where this
  // definition is visible, and explicit keeps a bare {} from standing in for it.
  explicit Key() = default;
};

SoundBuffer::SoundBuffer(const Key&, std::shared_ptr<SoundMixer> mixer, const SoundBufferDesc& desc,
                         std::shared_ptr<std::vector<int16_t>> data)
    : mixer_(std::move(mixer)),
      data_(std::move(data)),
      rate_(desc.rate),
      channels_(desc.channels),
      bytes_(desc.bytes),
      frames_(desc.bytes / (static_cast<uint32_t>(desc.channels) * 2)),
      notifyCaps_(desc.positionNotify) {
  // Buffers with position notifications count as streams and take no place in the voice limit.
  isStatic_ = !notifyCaps_;
  std::lock_guard lock(mixer_->mutex);
  // A 22050 Hz buffer on a 44100 Hz output gets 32768, half a source frame per output frame. The
  // mixer's rate must therefore be final before buffers are created.
  step_ = static_cast<uint32_t>((static_cast<uint64_t>(rate_) << 16) / static_cast<uint64_t>(mixer_->rate));
  // A step of 0 would leave the cursor standing still for good.
  if (step_ == 0) step_ = 1;
  mixer_->buffers.push_back(this);
}

SoundBuffer::~SoundBuffer() {
  // Taking the lock waits out a running mix. A buffer destroyed while playing leaves the mix
  // without its stop event being signalled. The guard is released before mixer_ is, which matters
  // when this holds the last reference.
  std::lock_guard lock(mixer_->mutex);
  auto& v = mixer_->buffers;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

Result SoundBuffer::Write(uint32_t offset, const void* data, uint32_t bytes) {
  std::lock_guard lock(mixer_->mutex);
  if (Result f = mixer_->TakeFault(SoundOp::Write); Failed(f)) return f;
  if (offset >= bytes_ || bytes > bytes_ || (bytes > 0 && data == nullptr)) return snd::INVALIDPARAM;
  if (bytes == 0) return snd::OK;
  auto* dst = reinterpret_cast<uint8_t*>(data_->data());
  const auto* src = static_cast<const uint8_t*>(data);
  // Writing 1000 bytes at offset 3500 of a 4000-byte buffer puts 500 at the end and 500 at the
  // start. As bytes cannot exceed the buffer's size, one wrap is enough.
  const uint32_t first = std::min(bytes, bytes_ - offset);
  std::memcpy(dst + offset, src, first);
  if (first < bytes) std::memcpy(dst, src + first, bytes - first);
  return snd::OK;
}

Result SoundBuffer::Play(bool looping, bool terminateByTime) {
  std::lock_guard lock(mixer_->mutex);
  if (Result f = mixer_->TakeFault(SoundOp::Play); Failed(f)) return f;
  // A buffer that is already playing holds its voice, so calling Play again only changes its
  // looping mode.
  if (!playing_ && isStatic_) {
    int voices = 0;
    SoundBuffer* shortest = nullptr;
    uint64_t shortestLeft = UINT64_MAX;
    for (SoundBuffer* b : mixer_->buffers) {
      if (!b->playing_ || !b->isStatic_) continue;
      ++voices;
      // Looping sounds use up voices but are not candidates for stopping; if all 64 loop, the call
      // fails even with terminateByTime.
      if (b->looping_) continue;
      // Time left is in output frames, so sounds of different rates compare fairly: 1000 source
      // frames at half speed count as 2000.
      const uint64_t left = ((static_cast<uint64_t>(b->frames_) << 16) - std::min(b->pos_, static_cast<uint64_t>(b->frames_) << 16)) /
                            std::max<uint32_t>(b->step_, 1);
      if (left < shortestLeft) {
        shortestLeft = left;
        shortest = b;
      }
    }
    if (voices >= SoundOutput::kMaxVoices) {
      if (!terminateByTime || !shortest) return snd::ALLOCATED;
      mixer_->Halt(*shortest, nullptr);
      shortest->pos_ = 0;
    }
  }
  looping_ = looping;
  playing_ = true;
  return snd::OK;
}

Result SoundBuffer::Stop() {
  std::lock_guard lock(mixer_->mutex);
  mixer_->Halt(*this, nullptr);
  return snd::OK;
}

Result SoundBuffer::SetCurrentPosition(uint32_t offset) {
  std::lock_guard lock(mixer_->mutex);
  if (offset >= bytes_) return snd::INVALIDPARAM;
  // Rounds down to a whole frame and drops the fraction: offset 10 in a stereo buffer becomes
  // frame 2, byte 8.
  pos_ = static_cast<uint64_t>(offset / (static_cast<uint32_t>(channels_) * 2)) << 16;
  return snd::OK;
}

Result SoundBuffer::GetCurrentPosition(uint32_t* playCursor) const {
  if (!playCursor) return snd::INVALIDPARAM;
  std::lock_guard lock(mixer_->mutex);
  *playCursor = static_cast<uint32_t>(pos_ >> 16) * static_cast<uint32_t>(channels_) * 2;
  return snd::OK;
}

Result SoundBuffer::SetVolume(int32_t hundredthsDb) {
  std::lock_guard lock(mixer_->mutex);
  if (Result f = mixer_->TakeFault(SoundOp::SetVolume); Failed(f)) return f;
  if (hundredthsDb < snd::kVolumeMin || hundredthsDb > snd::kVolumeMax) return snd::INVALIDPARAM;
  volume_ = hundredthsDb;
  // Worked out once here, so that mixing needs no pow call. A value out of range is refused above
  // and leaves the old volume in force.
  gain_ = GainOf(hundredthsDb);
  return snd::OK;
}

int32_t SoundBuffer::Volume() const {
  std::lock_guard lock(mixer_->mutex);
  return volume_;
}

bool SoundBuffer::IsPlaying() const {
  std::lock_guard lock(mixer_->mutex);
  return playing_;
}

bool SoundBuffer::QueryNotify() {
  std::lock_guard lock(mixer_->mutex);
  if (Failed(mixer_->TakeFault(SoundOp::QueryNotify))) return false;
  return notifyCaps_;
}

Result SoundBuffer::SetNotificationPositions(std::vector<SoundNotify> positions) {
  std::lock_guard lock(mixer_->mutex);
  if (Result f = mixer_->TakeFault(SoundOp::SetNotify); Failed(f)) return f;
  if (!notifyCaps_) return snd::CONTROLUNAVAIL;
  if (playing_) return snd::INVALIDCALL;
  for (const auto& n : positions) {
    // Firing dereferences the event, so a null one is refused. The old list is replaced only after
    // every entry has passed, and an empty list clears it.
    if (!n.event || (n.offset != snd::kNotifyStop && n.offset >= bytes_)) return snd::INVALIDPARAM;
  }
  notify_ = std::move(positions);
  return snd::OK;
}

// ---------------------------------------------------------------------------------------------
// WAV dump of the mixed output

struct SoundOutput::Dump {
  std::FILE* file = nullptr;
  uint64_t frames = 0;
  int rate = 0;

  static void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
  static void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  }
  // Runs on opening, to reserve the 44 bytes, and again on closing, with the final size: 1000
  // frames give 4000 data bytes and a RIFF size of 4036. The cap keeps that size within 32 bits.
  void WriteHeader() {
    const uint64_t dataBytes = std::min<uint64_t>(frames * 4, 0xFFFFFFFFull - 36);
    uint8_t h[44];
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, static_cast<uint32_t>(36 + dataBytes));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1);  // PCM
    Put16(h + 22, 2);
    Put32(h + 24, static_cast<uint32_t>(rate));
    Put32(h + 28, static_cast<uint32_t>(rate) * 4);
    Put16(h + 32, 4);
    Put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, static_cast<uint32_t>(dataBytes));
    std::fseek(file, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, file);
    std::fseek(file, 0, SEEK_END);
  }
  bool Open(const std::string& path, int outRate) {
    rate = outRate;
    file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    WriteHeader();
    return true;
  }
  void Append(const int16_t* samples, uint32_t n) {
    if (!file) return;
    // Little-endian samples, whatever the host.
    uint8_t bytes[kBlock * 4];
    while (n > 0) {
      const uint32_t m = std::min(n, kBlock);
      for (uint32_t i = 0; i < 2 * m; ++i) Put16(bytes + 2 * i, static_cast<uint16_t>(samples[i]));
      std::fwrite(bytes, 1, m * 4, file);
      samples += 2 * m;
      n -= m;
      frames += m;
    }
  }
  ~Dump() {
    // The sizes in the header are right only after this second write, so the output has to be
    // destroyed for the dump to be complete.
    if (!file) return;
    WriteHeader();
    std::fclose(file);
  }
};

// ---------------------------------------------------------------------------------------------
// Output

namespace {

// Open copies these under the lock, so later changes affect only outputs opened afterwards.
struct OutputConfig {
  std::mutex mutex;
  bool headless = false;
  std::string dumpPath;
};

OutputConfig& Config() {
  static OutputConfig config;
  return config;
}

void DeviceCallback(void* user, Uint8* stream, int len) {
  // A frame is 4 bytes, so a len of 4096 asks for 1024 frames. The user pointer does not own the
  // mixer; the SoundOutput keeps it alive until the device is closed.
  static_cast<SoundMixer*>(user)->Mix(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(len) / 4, nullptr);
}

bool DummyDriverAsked() {
  const char* d = std::getenv("SDL_AUDIODRIVER");
  return d && std::strcmp(d, "dummy") == 0;
}

}  // namespace

void SoundOutput::SetHeadless(bool headless) {
  std::lock_guard lock(Config().mutex);
  Config().headless = headless;
}

void SoundOutput::SetDumpFile(std::string path) {
  std::lock_guard lock(Config().mutex);
  Config().dumpPath = std::move(path);
}

std::vector<std::string> SoundOutput::EnumerateDevices() {
  std::vector<std::string> names;
  if (DummyDriverAsked() || SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return names;
  const int n = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < n; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, 0);
    if (name && *name) names.emplace_back(name);
  }
  // SDL counts subsystem starts, so this undoes only the start above and leaves an open output's
  // audio running.
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return names;
}

SoundOutput::SoundOutput(std::shared_ptr<SoundMixer> mixer) : mixer_(std::move(mixer)) {}

std::unique_ptr<SoundOutput> SoundOutput::OpenNull(Drive drive, int rate, const std::string& dumpPath) {
  std::unique_ptr<SoundOutput> out(new SoundOutput(std::make_shared<SoundMixer>(rate)));
  out->drive_ = drive;
  if (!dumpPath.empty()) {
    out->dump_ = std::make_unique<Dump>();
    // A dump file that cannot be opened is dropped silently, and the output works without it.
    if (!out->dump_->Open(dumpPath, rate)) out->dump_.reset();
  }
  // Started last, because the thread uses drive-independent members such as dump_ and mixer_ at
  // once.
  if (drive == Drive::Time) out->thread_ = std::thread([o = out.get()] { o->RunTimed(); });
  return out;
}

std::unique_ptr<SoundOutput> SoundOutput::Open(const std::string& deviceName, Result* deviceResult) {
  if (deviceResult) *deviceResult = snd::OK;
  bool headless;
  std::string dumpPath;
  {
    std::lock_guard lock(Config().mutex);
    headless = Config().headless;
    dumpPath = Config().dumpPath;
  }
  // These cases were asked for, so deviceResult stays OK; it reports a failure only when SDL or
  // the device could not be opened.
  if (headless || !dumpPath.empty() || DummyDriverAsked()) return OpenNull(Drive::Time, kDefaultRate, dumpPath);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (deviceResult) *deviceResult = snd::NODRIVER;
    return OpenNull(Drive::Time);
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  if (driver && std::strcmp(driver, "dummy") == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return OpenNull(Drive::Time);
  }
  auto mixer = std::make_shared<SoundMixer>(kDefaultRate);
  SDL_AudioSpec want{};
  want.freq = kDefaultRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = DeviceCallback;
  want.userdata = mixer.get();
  SDL_AudioSpec have{};
  // Only the frequency may differ from the request. SDL converts format and channels, which is why
  // the callback can count on 16-bit stereo.
  const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(deviceName.empty() ? nullptr : deviceName.c_str(), 0, &want,
                                                    &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (dev == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (deviceResult) *deviceResult = snd::NODRIVER;
    return OpenNull(Drive::Time);
  }
  // SDL opens devices paused, so the real rate is in place before the first callback and before a
  // buffer works out its step.
  mixer->rate = have.freq > 0 ? have.freq : kDefaultRate;
  std::unique_ptr<SoundOutput> out(new SoundOutput(std::move(mixer)));
  out->device_ = dev;
  SDL_PauseAudioDevice(dev, 0);
  return out;
}

SoundOutput::~SoundOutput() {
  if (device_ != 0) {
    // Closing the device ends its callbacks, so the mixer can be released afterwards. The timed
    // thread is likewise joined before the members it uses go away.
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  if (thread_.joinable()) {
    {
      std::lock_guard lock(threadMutex_);
      stopThread_ = true;
    }
    threadWake_.notify_all();
    thread_.join();
  }
}

void SoundOutput::MixAndDump(int16_t* block, uint32_t frames, Fired* fired) {
  mixer_->Mix(block, frames, fired);
  if (dump_) dump_->Append(block, frames);
}

void SoundOutput::RunTimed() {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  uint64_t mixed = 0;
  std::vector<int16_t> block(kBlock * 2);
  std::unique_lock lock(threadMutex_);
  while (!stopThread_) {
    threadWake_.wait_for(lock, std::chrono::milliseconds(10));
    if (stopThread_) break;
    // Mixing runs without threadMutex_, so the destructor can set the stop flag meanwhile.
    lock.unlock();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    // The total due is counted from the start, not added up per wake, so late wakes cause no
    // drift. At 44100 Hz, 100 ms make 4410 frames, mixed as four blocks of 1024 and one of 314.
    const uint64_t due = static_cast<uint64_t>(ns) * static_cast<uint64_t>(mixer_->rate) / 1000000000ull;
    while (mixed < due) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(due - mixed, kBlock));
      MixAndDump(block.data(), n, nullptr);
      mixed += n;
    }
    lock.lock();
  }
}

void SoundOutput::Pump(uint32_t frames) {
  // An output on a real device keeps drive_ at its default, Hand, so device_ has to be tested as
  // well.
  if (device_ != 0 || drive_ != Drive::Hand) return;
  std::vector<int16_t> block(kBlock * 2);
  Fired fired;
  while (frames > 0) {
    // Ends the pass exactly where the next notification falls, so the woken thread can refill
    // before mixing goes on. The floor of 1 keeps the loop moving.
    const uint32_t n = std::max<uint32_t>(1, std::min({frames, kBlock, mixer_->FramesToNextNotification()}));
    MixAndDump(block.data(), n, &fired);
    // An event that fired at several offsets is settled once. Duplicates would also hold extra
    // references, and Settle could then not see a use count of 1.
    std::sort(fired.begin(), fired.end());
    fired.erase(std::unique(fired.begin(), fired.end()), fired.end());
    // The result is ignored: a thread that does not come back delays the pump by 2 seconds but
    // does not stop it.
    for (const auto& e : fired) SyncEvent::Settle(e, 2000);
    fired.clear();
    frames -= n;
  }
}

int SoundOutput::Rate() const {
  std::lock_guard lock(mixer_->mutex);
  return mixer_->rate;
}

uint64_t SoundOutput::FramesMixed() const { return mixer_->framesMixed.load(std::memory_order_relaxed); }

void SoundOutput::InjectFault(SoundOp op, Result r, int count) {
  std::lock_guard lock(mixer_->mutex);
  // Replaces whatever fault was pending for op; a count of 0 cancels it.
  mixer_->faults[static_cast<size_t>(op)] = {r, count};
}

Result SoundOutput::CreateBuffer(const SoundBufferDesc& desc, std::shared_ptr<SoundBuffer>* out) {
  if (!out) return snd::INVALIDPARAM;
  // Must come before the lock: dropping the last reference runs the buffer's destructor, which
  // takes the same mutex. Failures below then leave out null.
  out->reset();
  {
    // Held only for the fault check, since the buffer's constructor locks the mixer itself.
    std::lock_guard lock(mixer_->mutex);
    if (Result f = mixer_->TakeFault(SoundOp::CreateBuffer); Failed(f)) return f;
  }
  if (desc.channels < 1 || desc.channels > 2 || desc.rate < 100 || desc.rate > 192000) return snd::BADFORMAT;
  const uint32_t block = static_cast<uint32_t>(desc.channels) * 2;
  if (desc.bytes < block || desc.bytes > kMaxBytes) return snd::INVALIDPARAM;
  try {
    // Rounds odd sizes up, so 7 bytes get 4 samples, and zeroes them, so an unwritten buffer plays
    // silence.
    auto data = std::make_shared<std::vector<int16_t>>((desc.bytes + 1) / 2, int16_t{0});
    *out = std::make_shared<SoundBuffer>(SoundBuffer::Key{}, mixer_, desc, std::move(data));
  } catch (const std::bad_alloc&) {
    return snd::OUTOFMEMORY;
  }
  return snd::OK;
}

Result SoundOutput::DuplicateBuffer(const SoundBuffer& original, std::shared_ptr<SoundBuffer>* out) {
  if (!out) return snd::INVALIDPARAM;
  out->reset();
  int32_t volume;
  {
    std::lock_guard lock(mixer_->mutex);
    if (Result f = mixer_->TakeFault(SoundOp::Duplicate); Failed(f)) return f;
    // Buffers of another output are guarded by another lock, and streaming buffers cannot be
    // duplicated.
    if (original.mixer_ != mixer_ || original.notifyCaps_) return snd::INVALIDCALL;
    volume = original.volume_;
  }
  SoundBufferDesc desc{original.rate_, original.channels_, original.bytes_, false};
  try {
    *out = std::make_shared<SoundBuffer>(SoundBuffer::Key{}, mixer_, desc, original.data_);
  } catch (const std::bad_alloc&) {
    return snd::OUTOFMEMORY;
  }
  // The constructor leaves the volume at its default and takes the lock itself, so the copy is
  // made afterwards under a fresh lock. The samples are shared: a Write through either buffer is
  // heard in both.
  std::lock_guard lock(mixer_->mutex);
  (*out)->volume_ = volume;
  (*out)->gain_ = GainOf(volume);
  return snd::OK;
}

}  // namespace kes
