#include "audio/MusicController.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "archive/FileTable.h"
#include "platform/DebugLog.h"
#include "platform/Result.h"
#include "platform/Settings.h"
#include "timeline/Clock.h"

namespace kes {
namespace {

std::atomic<MusicController*> g_instance{nullptr};

constexpr int kStartLimitMs = 5000;  // PlayMusic waits this long for the stream to start
constexpr int kStopLimitMs = 5000;
constexpr int kStallLimitMs = 5000;  // a playing buffer notifies every 125 ms

uint32_t ClampVolume(int64_t v) { return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 100)); }

int32_t VolumeToHundredthsDb(uint32_t volume) { return static_cast<int32_t>(volume) * 100 - 10000; }

// A name that stays in its folder: no separators, no "..", no NUL.
bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == ".") return false;
  if (name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) return false;
  return name.find("..") == std::string::npos;
}

// A regular file of at most limit bytes; never blocks on a pipe or device.
bool ReadRegularFile(const std::string& path, size_t limit, std::vector<uint8_t>& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= limit;
  std::vector<uint8_t> bytes;
  if (ok) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
  }
  ::close(fd);
  if (ok) out = std::move(bytes);
  return ok;
}

std::string ExecutableDirectory() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string p(path, static_cast<size_t>(n));
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The streaming thread's output: a 500 ms looping buffer of four quarters. Before playing, all
// four are filled; afterwards each notification lets the thread refill the quarter just played.

class MusicController::Playback : public OutputBuffer {
 public:
  Playback(MusicController& mc, bool syncClock, std::shared_ptr<SyncEvent> notify)
      : mc_(mc), syncClock_(syncClock), notify_(std::move(notify)) {}
  ~Playback() override { Release(); }

  void Begin(int rate, int channels) override {
    if (failed_ || stopped_) return;
    // A loop or a chained stream of the same format plays on in the same buffer, its partly
    // filled quarter included.
    if (buffer_ && rate == rate_ && channels == channels_) return;
    if (buffer_) {
      Finish();  // the previous stream plays to its last sample first
      Release();
      if (failed_ || stopped_) return;
    }
    rate_ = rate;
    channels_ = channels;
    bytesPerSecond_ = static_cast<uint64_t>(rate) * static_cast<uint64_t>(channels) * 2;
    const uint64_t quarter = std::min<uint64_t>(kBufferMs * bytesPerSecond_ / 1000 / 4, UINT32_MAX / 4);
    SoundBufferDesc desc;
    desc.rate = rate;
    desc.channels = channels;
    desc.bytes = static_cast<uint32_t>(quarter * 4);
    desc.positionNotify = true;
    if (CheckResult(mc_.output_->CreateBuffer(desc, &buffer_), "DS8::CreateSoundBuffer")) {
      buffer_.reset();
      failed_ = true;
      return;
    }
    quarter_ = static_cast<uint32_t>(quarter);
    size_ = quarter_ * 4;
    staging_.assign(quarter_, 0);
    fill_ = 0;
    writeCursor_ = 0;
    priming_ = true;
    lastPos_ = 0;
    if (!buffer_->QueryNotify()) {
      DebugOutput("Cannot set notification positions - no IDirectSoundNotify8 interface\r\n");
      return;
    }
    std::vector<SoundNotify> positions;
    for (uint32_t i = 0; i < 4; ++i) positions.push_back({i * quarter_, notify_});
    positions.push_back({snd::kNotifyStop, mc_.stopRequest_});
    CheckResult(buffer_->SetNotificationPositions(std::move(positions)), "DSN8::SetNotificationPositions");
  }

  bool Write(const int16_t* samples, int frames) override {
    if (failed_ || stopped_ || !buffer_ || mc_.stopAsked_) return false;
    const auto* src = reinterpret_cast<const uint8_t*>(samples);
    size_t n = static_cast<size_t>(frames) * static_cast<size_t>(channels_) * 2;
    if (n > 0) wroteAny_ = true;
    while (n > 0) {
      const size_t m = std::min<size_t>(n, quarter_ - fill_);
      std::memcpy(staging_.data() + fill_, src, m);
      fill_ += static_cast<uint32_t>(m);
      src += m;
      n -= m;
      if (fill_ == quarter_ && !Flush()) return false;
    }
    return true;
  }

  // The data has ended: flush the partly filled quarter (padded with silence), start a buffer
  // that never filled, and wait until the cursor has played the last sample.
  void Finish() {
    if (failed_ || stopped_ || !buffer_) return;
    if (fill_ > 0) {
      std::fill(staging_.begin() + fill_, staging_.end(), uint8_t{0});
      fill_ = quarter_;
      if (!Flush()) return;
    }
    uint64_t remaining;
    bool refill = true;
    if (priming_) {
      if (writeCursor_ == 0) return;  // nothing was written
      const std::vector<uint8_t> silence(size_ - writeCursor_, 0);
      if (CheckResult(buffer_->Write(writeCursor_, silence.data(), size_ - writeCursor_), "DSB8::Lock")) {
        failed_ = true;
        return;
      }
      remaining = writeCursor_;
      writeCursor_ = 0;
      refill = false;  // the rest of the buffer is silence already
      StartPlaying();
    } else {
      remaining = (writeCursor_ + size_ - lastPos_) % size_;
      if (remaining == 0) remaining = size_;  // the buffer is full
    }
    std::fill(staging_.begin(), staging_.end(), uint8_t{0});
    uint64_t drained = 0;
    while (drained < remaining) {
      if (!WaitQuarter()) return;
      drained += lastAdvance_;
      if (drained >= remaining || !refill) continue;
      // Silence behind the last data, so that nothing old is heard after it.
      const uint32_t q = lastPos_ - lastPos_ % quarter_;
      if (writeCursor_ != q && !CheckResult(buffer_->Write(writeCursor_, staging_.data(), quarter_), "DSB8::Lock")) {
        writeCursor_ = (writeCursor_ + quarter_) % size_;
      }
    }
  }

  bool Started() const { return started_; }
  bool Failed() const { return failed_; }
  bool WroteAny() const { return wroteAny_; }
  void ClearWroteAny() { wroteAny_ = false; }

 private:
  // Waits for the next quarter boundary. False when the music is to stop (a stop request, or
  // a buffer that stopped by itself or no longer moves).
  bool WaitQuarter() {
    for (;;) {
      const int r = SyncEvent::WaitAny({notify_.get(), mc_.stopRequest_.get()}, kStallLimitMs);
      if (mc_.stopAsked_) {
        stopped_ = true;
        return false;
      }
      if (r == 1) {
        // The stop position: a pause stopped the buffer, or it stopped by itself.
        mc_.stopRequest_->Reset();
        if (mc_.paused_ || buffer_->IsPlaying()) continue;
        stopped_ = true;
        return false;
      }
      if (r < 0) {
        if (mc_.paused_) continue;
        failed_ = true;
        return false;
      }
      Track();
      return true;
    }
  }

  // Follows the play cursor: the music time, and the clock kept in step every 5 s.
  void Track() {
    uint32_t p = 0;
    buffer_->GetCurrentPosition(&p);
    lastAdvance_ = (p + size_ - lastPos_) % size_;
    lastPos_ = p;
    bufferBytesPlayed_ += lastAdvance_;
    const auto ms = msBefore_ + static_cast<int64_t>(static_cast<double>(bufferBytesPlayed_) * 1000.0 /
                                                     static_cast<double>(bytesPerSecond_));
    mc_.musicMs_ = static_cast<int32_t>(ms);
    if (syncClock_ && ms / kSyncEveryMs > lastSyncSlot_) {
      lastSyncSlot_ = ms / kSyncEveryMs;
      TheClock().SyncWithMusic(static_cast<int32_t>(ms));
    }
  }

  // Copies the full staging quarter into the buffer, after waiting for the quarter at the write
  // cursor to have been played.
  bool Flush() {
    for (;;) {
      if (!priming_) {
        if (!WaitQuarter()) return false;
        if (writeCursor_ == lastPos_ - lastPos_ % quarter_) continue;  // still being played
      }
      if (CheckResult(buffer_->Write(writeCursor_, staging_.data(), quarter_), "DSB8::Lock")) {
        if (priming_) {
          failed_ = true;
          return false;
        }
        continue;  // the data stays for the next attempt
      }
      writeCursor_ += quarter_;
      fill_ = 0;
      if (writeCursor_ >= size_) {
        writeCursor_ = 0;
        if (priming_) StartPlaying();
      }
      return true;
    }
  }

  void StartPlaying() {
    CheckResult(buffer_->SetVolume(VolumeToHundredthsDb(mc_.musicVolume_)), "DSB8::SetVolume");
    buffer_->SetCurrentPosition(0);
    lastPos_ = 0;
    priming_ = false;
    started_ = true;
    {
      std::lock_guard lock(mc_.streamMutex_);
      mc_.streamBuffer_ = buffer_;
      if (!mc_.paused_) CheckResult(buffer_->Play(true), "DSB8::Play");
    }
    mc_.threadPlaying_->Set();
  }

  void Release() {
    if (!buffer_) return;
    {
      std::lock_guard lock(mc_.streamMutex_);
      if (mc_.streamBuffer_ == buffer_) mc_.streamBuffer_.reset();
    }
    buffer_->Stop();
    buffer_.reset();
    msBefore_ += static_cast<int64_t>(static_cast<double>(bufferBytesPlayed_) * 1000.0 /
                                      static_cast<double>(bytesPerSecond_));
    bufferBytesPlayed_ = 0;
  }

  MusicController& mc_;
  const bool syncClock_;
  std::shared_ptr<SyncEvent> notify_;
  std::shared_ptr<SoundBuffer> buffer_;
  int rate_ = 0;
  int channels_ = 0;
  uint64_t bytesPerSecond_ = 0;
  uint32_t size_ = 0;
  uint32_t quarter_ = 0;
  std::vector<uint8_t> staging_;
  uint32_t fill_ = 0;
  uint32_t writeCursor_ = 0;
  bool priming_ = true;
  bool started_ = false;
  bool failed_ = false;
  bool stopped_ = false;
  bool wroteAny_ = false;
  uint32_t lastPos_ = 0;
  uint32_t lastAdvance_ = 0;
  uint64_t bufferBytesPlayed_ = 0;  // since this buffer started
  int64_t msBefore_ = 0;            // music time of the buffers before it
  int64_t lastSyncSlot_ = 0;
};

// ---------------------------------------------------------------------------------------------

void MusicController::SoundData::Begin(int r, int c) {
  if (samples.empty()) {
    rate = r;
    channels = c;
  } else if (r != rate || c != channels) {
    channels = 0;  // a chained stream of another format cannot share one buffer
  }
}

bool MusicController::SoundData::Write(const int16_t* s, int frames) {
  if (channels <= 0) return false;
  const size_t n = static_cast<size_t>(frames) * static_cast<size_t>(channels);
  if (samples.size() + n > kMaxSamples) return false;
  if (samples.size() + n > samples.capacity()) samples.reserve(std::min(samples.size() + 4 * n, kMaxSamples));
  samples.insert(samples.end(), s, s + n);
  return true;
}

MusicController::MusicController(OutputFactory factory)
    : factory_(std::move(factory)),
      threadStopped_(std::make_shared<SyncEvent>(true, true)),
      stopRequest_(std::make_shared<SyncEvent>(true, false)),
      threadPlaying_(std::make_shared<SyncEvent>(true, false)) {
  SettingsKey key(kSettingsKey);
  if (auto v = key.GetDword(kSfxVolumeName)) sfxVolume_ = std::min<uint32_t>(*v, 100);
  if (auto v = key.GetDword(kMusicVolumeName)) musicVolume_ = std::min<uint32_t>(*v, 100);
  TheClock().SetPauseListener([this](bool goingToPause) { OnClockPause(goingToPause); });
  g_instance = this;
}

MusicController::~MusicController() {
  StopMusic();
  TheClock().SetPauseListener(nullptr);
  MusicController* self = this;
  g_instance.compare_exchange_strong(self, nullptr);
  sounds_.clear();
  streamBuffer_.reset();
  output_.reset();
}

MusicController* MusicController::Instance() { return g_instance.load(); }

void MusicController::EnumerateDevices(std::vector<std::string>& descriptions) {
  descriptions.assign(1, "Primary Sound Driver");
  deviceNames_.assign(1, "");
  for (auto& name : SoundOutput::EnumerateDevices()) {
    descriptions.push_back(name);
    deviceNames_.push_back(std::move(name));
  }
}

bool MusicController::EnsureDirectSound() {
  if (output_) return true;
  if (deviceIndex_ > 0 && deviceNames_.empty()) {
    std::vector<std::string> unused;
    EnumerateDevices(unused);
  }
  std::string device;
  if (deviceIndex_ > 0 && deviceIndex_ < static_cast<int>(deviceNames_.size())) device = deviceNames_[deviceIndex_];
  deviceNames_.clear();
  Result r = snd::OK;
  output_ = factory_ ? factory_(device, &r) : SoundOutput::Open(device, &r);
  if (Failed(r)) LogFailure("DirectSoundCreate8", ResultName(r));
  if (!output_) {
    tracks_.clear();
    return false;
  }
  return true;
}

std::string MusicController::DiskDirectory() const {
  return diskDirectory_.empty() ? ExecutableDirectory() : diskDirectory_;
}

void MusicController::LoadMainTrack() {
  std::vector<uint8_t> bytes;
  if (!files_ || !files_->Take("music.txt", bytes)) return;
  mainTrack_.assign(bytes.begin(), bytes.end());
  LoadMusic(mainTrack_);
}

bool MusicController::LoadMusic(const std::string& name) {
  if (tracks_.count(name)) return true;
  std::vector<uint8_t> bytes;
  bool found = files_ && files_->Take(name, bytes);
  if (!found && IsPlainFileName(name)) found = ReadRegularFile(DiskDirectory() + "/" + name, kMaxFileBytes, bytes);
  if (!found) return false;
  tracks_[name] = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  return true;
}

bool MusicController::PlayMusic(const std::string& name, bool loop) {
  StopMusic();
  const auto it = tracks_.find(name);
  if (it == tracks_.end()) return false;
  currentTrack_ = name;
  loop_ = loop;
  if (!EnsureDirectSound()) return false;
  musicMs_ = 0;
  startFailed_ = false;
  stopAsked_ = false;
  paused_ = false;
  stopRequest_->Reset();
  threadPlaying_->Reset();
  threadStopped_->Reset();
  try {
    thread_ = std::thread(&MusicController::StreamingThread, this, it->second, currentTrack_ == mainTrack_);
  } catch (const std::system_error&) {
    threadStopped_->Set();
    return false;
  }
  if (!threadPlaying_->Wait(kStartLimitMs) || startFailed_) {
    StopMusic();
    return false;
  }
  return true;
}

void MusicController::StopMusic() {
  if (!thread_.joinable()) return;
  paused_ = false;
  stopAsked_ = true;
  stopRequest_->Set();
  threadStopped_->Wait(kStopLimitMs);  // every wait of the thread is limited, so the join ends
  thread_.join();
  stopRequest_->Reset();
  stopAsked_ = false;
}

void MusicController::StreamingThread(std::shared_ptr<const std::vector<uint8_t>> track, bool syncClock) {
  // The quarter notification outlives the playback until the thread has said it stopped, so a
  // hand-driven output that woke the thread sees it end.
  auto notify = std::make_shared<SyncEvent>(false, false, true);
  bool startFailed = false;
  {
    Playback playback(*this, syncClock, notify);
    int result;
    for (;;) {
      playback.ClearWroteAny();
      result = DecodeOggVorbis(*track, playback);
      // A track without samples would loop on the spot.
      if (result != 0 || !loop_ || stopAsked_ || !playback.WroteAny()) break;
    }
    if (result == 0) playback.Finish();
    startFailed = !playback.Started() && (result == -1 || playback.Failed());
  }
  startFailed_ = startFailed;
  threadPlaying_->Set();
  threadStopped_->Set();
}

void MusicController::OnClockPause(bool goingToPause) {
  std::lock_guard lock(streamMutex_);
  if (!streamBuffer_ || paused_ == goingToPause) return;
  if (goingToPause) {
    paused_ = true;
    streamBuffer_->Stop();
  } else {
    // Playing again before the flag clears, so the thread never sees a stopped, unpaused buffer.
    CheckResult(streamBuffer_->Play(true), "DSB8::Play");
    paused_ = false;
  }
}

int MusicController::LoadSound(const std::string& name) {
  if (const auto it = soundHandles_.find(name); it != soundHandles_.end()) return it->second;
  std::vector<uint8_t> bytes;
  if (!files_ || !files_->Take(name, bytes)) return 0;
  if (!EnsureDirectSound()) return 0;
  SoundData data;
  if (DecodeOggVorbis(bytes, data) != 0) {
    DebugOutput("Stream \"" + name + "\" is corrupted\r\n");
    return 0;
  }
  SoundBufferDesc desc;
  desc.rate = data.rate;
  desc.channels = data.channels;
  desc.bytes = static_cast<uint32_t>(data.samples.size() * 2);
  std::shared_ptr<SoundBuffer> buffer;
  if (CheckResult(output_->CreateBuffer(desc, &buffer), "DS8::CreateSoundBuffer")) return 0;
  if (CheckResult(buffer->Write(0, data.samples.data(), desc.bytes), "DSB8::Lock")) return 0;
  const int handle = nextHandle_++;
  sounds_[handle] = Sound{name, {std::move(buffer)}};
  soundHandles_[name] = handle;
  return handle;
}

bool MusicController::PlaySound(int handle) {
  const auto it = sounds_.find(handle);
  if (it == sounds_.end() || !output_) return false;
  auto& buffers = it->second.buffers;
  SoundBuffer* chosen = nullptr;
  for (const auto& b : buffers) {
    if (!b->IsPlaying()) {
      chosen = b.get();
      break;
    }
  }
  if (!chosen) {
    std::shared_ptr<SoundBuffer> copy;
    if (CheckResult(output_->DuplicateBuffer(*buffers.front(), &copy), "DS8::DuplicateSoundBuffer")) return false;
    buffers.push_back(copy);
    chosen = copy.get();
  }
  chosen->SetCurrentPosition(0);
  CheckResult(chosen->SetVolume(VolumeToHundredthsDb(sfxVolume_)), "DSB8::SetVolume");
  return !CheckResult(chosen->Play(false, true), "DSB8::Play");
}

void MusicController::SetVolumes(int64_t sfxVolume, int64_t musicVolume) {
  sfxVolume_ = ClampVolume(sfxVolume);
  const uint32_t music = ClampVolume(musicVolume);
  if (music != musicVolume_) {
    musicVolume_ = music;
    std::lock_guard lock(streamMutex_);
    if (streamBuffer_) CheckResult(streamBuffer_->SetVolume(VolumeToHundredthsDb(music)), "DSB8::SetVolume");
  }
  SettingsKey key(kSettingsKey);
  if (key.SetDword(kSfxVolumeName, sfxVolume_)) key.SetDword(kMusicVolumeName, musicVolume_);
}

}  // namespace kes
