#pragma once
// Sound output: an SDL audio device, or a null output whose play cursor follows time (or is moved
// by hand), mixing streaming and static 16-bit PCM buffers. Buffers have play cursors, looping,
// volumes in hundredths of a decibel and position notifications that set events. The mixing runs
// on the device's callback (or the null output's thread) and touches only the buffers' own state,
// under one short lock per block.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Result.h"

namespace kes {

// Result codes of the sound output (the documented values; names come from ResultName).
namespace snd {
constexpr Result OK = 0;
constexpr Result GENERIC = MakeResult(0x80004005);       // E_FAIL
constexpr Result NOINTERFACE = MakeResult(0x80004002);   // E_NOINTERFACE
constexpr Result OUTOFMEMORY = MakeResult(0x8007000E);   // E_OUTOFMEMORY
constexpr Result INVALIDPARAM = MakeResult(0x80070057);  // E_INVALIDARG
constexpr Result ALLOCATED = MakeResult(0x8878000A);
constexpr Result CONTROLUNAVAIL = MakeResult(0x8878001E);
constexpr Result INVALIDCALL = MakeResult(0x88780032);
constexpr Result BADFORMAT = MakeResult(0x88780064);
constexpr Result NODRIVER = MakeResult(0x88780078);

constexpr int32_t kVolumeMin = -10000;  // hundredths of a decibel; silence
constexpr int32_t kVolumeMax = 0;
constexpr uint32_t kNotifyStop = 0xFFFFFFFFu;  // notification offset: the buffer stops
}  // namespace snd

// A manual- or auto-reset event. Waits always have a limit. All events share one lock, so a
// thread can wait for any of several events.
class SyncEvent {
 public:
  // An awaited event is one a thread always comes back to wait on (a streaming thread's
  // notification); a hand-driven output lets that thread take it before mixing on.
  SyncEvent(bool manualReset, bool initiallySet, bool awaited = false);
  SyncEvent(const SyncEvent&) = delete;
  SyncEvent& operator=(const SyncEvent&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  // True when the event was set within timeoutMs (an auto-reset event is then cleared).
  bool Wait(int timeoutMs);
  // Index of the first set event (auto-reset ones are cleared), or -1 after timeoutMs.
  static int WaitAny(std::initializer_list<SyncEvent*> events, int timeoutMs);
  // For hand-driven output: waits at most timeoutMs until an awaited event has been taken and a
  // thread waits on it again, or nobody but the caller holds it. True when that happened in time.
  static bool Settle(const std::shared_ptr<SyncEvent>& event, int timeoutMs);

 private:
  const bool manualReset_;
  const bool awaited_;
  bool set_;
  int waiters_ = 0;
};

struct SoundBufferDesc {
  int rate = 44100;       // frames per second, 100..192000
  int channels = 2;       // 1 or 2; signed 16-bit interleaved samples
  uint32_t bytes = 0;     // whole frames; at most 256 MiB
  bool positionNotify = false;
};

struct SoundNotify {
  uint32_t offset;  // byte offset the play cursor reaches, or snd::kNotifyStop
  std::shared_ptr<SyncEvent> event;
};

// Operations whose failure a test can force (InjectFault).
enum class SoundOp { CreateBuffer, Write, Play, SetVolume, QueryNotify, SetNotify, Duplicate, kCount };

struct SoundMixer;

class SoundBuffer {
 public:
  struct Key;  // only the output creates buffers
  SoundBuffer(const Key&, std::shared_ptr<SoundMixer> mixer, const SoundBufferDesc& desc,
              std::shared_ptr<std::vector<int16_t>> data);
  ~SoundBuffer();
  SoundBuffer(const SoundBuffer&) = delete;
  SoundBuffer& operator=(const SoundBuffer&) = delete;

  // Copies bytes into the buffer at offset, wrapping round its end.
  Result Write(uint32_t offset, const void* data, uint32_t bytes);
  // Plays from the present position, once or looping. With terminateByTime, a full voice table
  // makes room by stopping the static sound with the least time left.
  Result Play(bool looping, bool terminateByTime = false);
  Result Stop();
  Result SetCurrentPosition(uint32_t offset);
  Result GetCurrentPosition(uint32_t* playCursor) const;
  Result SetVolume(int32_t hundredthsDb);
  int32_t Volume() const;
  bool IsPlaying() const;
  // The notification interface: false for buffers created without position notification.
  bool QueryNotify();
  Result SetNotificationPositions(std::vector<SoundNotify> positions);

  uint32_t Size() const { return bytes_; }
  int Rate() const { return rate_; }
  int Channels() const { return channels_; }

 private:
  friend struct SoundMixer;
  friend class SoundOutput;

  std::shared_ptr<SoundMixer> mixer_;
  std::shared_ptr<std::vector<int16_t>> data_;  // shared by duplicates
  const int rate_;
  const int channels_;
  const uint32_t bytes_;
  const uint32_t frames_;
  const bool notifyCaps_;
  // Guarded by the mixer's lock.
  bool playing_ = false;
  bool looping_ = false;
  bool isStatic_ = true;  // counts against the voice table when played once
  uint64_t pos_ = 0;      // frame << 16 | fraction
  uint32_t step_ = 0;     // source frames per output frame, 16.16
  int32_t volume_ = 0;
  float gain_ = 1.0f;
  std::vector<SoundNotify> notify_;
};

class SoundOutput {
 public:
  enum class Drive { Time, Hand };
  static constexpr int kDefaultRate = 44100;
  static constexpr int kMaxVoices = 64;  // static sounds playing at once

  // Process-wide choices read by Open: no device at all, and a WAV file for the mixed output
  // (which also uses the null output).
  static void SetHeadless(bool headless);
  static void SetDumpFile(std::string path);

  // Names of the playback devices ("" entries never occur; the list may be empty).
  static std::vector<std::string> EnumerateDevices();

  // Opens the named device ("" = the default one). When headless, dumping, on SDL's dummy driver,
  // or when no device opens, the result is a null output following time; deviceResult then says
  // why a device that was wanted could not be opened (snd::OK otherwise).
  static std::unique_ptr<SoundOutput> Open(const std::string& deviceName, Result* deviceResult = nullptr);
  // A null output: driven by time on a thread of its own, or only by Pump.
  static std::unique_ptr<SoundOutput> OpenNull(Drive drive, int rate = kDefaultRate,
                                               const std::string& dumpPath = "");

  ~SoundOutput();
  SoundOutput(const SoundOutput&) = delete;
  SoundOutput& operator=(const SoundOutput&) = delete;

  Result CreateBuffer(const SoundBufferDesc& desc, std::shared_ptr<SoundBuffer>* out);
  // A new buffer sharing the original's samples, stopped at position 0 with its volume.
  Result DuplicateBuffer(const SoundBuffer& original, std::shared_ptr<SoundBuffer>* out);

  // Hand-driven null output: mixes frames as the device would, stopping at every position
  // notification until the thread it woke has handled it (at most 2 s each).
  void Pump(uint32_t frames);

  int Rate() const;
  bool IsNull() const { return device_ == 0; }
  uint64_t FramesMixed() const;

  // The next count calls of op fail with r.
  void InjectFault(SoundOp op, Result r, int count = 1);

 private:
  struct Dump;
  explicit SoundOutput(std::shared_ptr<SoundMixer> mixer);
  void RunTimed();
  void MixAndDump(int16_t* block, uint32_t frames, std::vector<std::shared_ptr<SyncEvent>>* fired);

  std::shared_ptr<SoundMixer> mixer_;
  std::unique_ptr<Dump> dump_;
  uint32_t device_ = 0;  // SDL audio device id; 0 for the null output
  Drive drive_ = Drive::Hand;
  std::thread thread_;
  std::mutex threadMutex_;
  std::condition_variable threadWake_;
  bool stopThread_ = false;
};

}  // namespace kes
