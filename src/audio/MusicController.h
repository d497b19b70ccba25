#pragma once
// Music and sound effects: one Ogg Vorbis track at a time streamed by a thread of its own into a
// 500 ms looping buffer (its play position keeps the clock in step), sound effects decoded into
// static buffers and played on voices, and the two volumes kept in the settings store.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/OggDecoder.h"
#include "platform/SoundOutput.h"

namespace kes {

class FileTable;

class MusicController {
 public:
  // The settings key of the volumes and their value names.
  static constexpr const char* kSettingsKey = "SOFTWARE\\Tolvern\\Quillmoor";
  static constexpr const char* kSfxVolumeName = "Sound FX Volume";
  static constexpr const char* kMusicVolumeName = "Music Volume";
  static constexpr uint32_t kDefaultSfxVolume = 100;
  static constexpr uint32_t kDefaultMusicVolume = 80;
  static constexpr int kBufferMs = 500;
  static constexpr int kSyncEveryMs = 5000;  // ten buffer cycles
  static constexpr size_t kMaxFileBytes = 256u << 20;

  // Opens the sound output for a device name ("" = default). Tests pass a hand-driven null
  // output; returning null stands for "no sound output at all".
  using OutputFactory = std::function<std::unique_ptr<SoundOutput>(const std::string& deviceName, Result* result)>;

  // Reads the volumes from the settings store (clamped to 0..100) and follows the clock's pause.
  explicit MusicController(OutputFactory factory = {});
  ~MusicController();
  MusicController(const MusicController&) = delete;
  MusicController& operator=(const MusicController&) = delete;

  // The live controller, or null.
  static MusicController* Instance();

  // Settings dialog: device descriptions ("Primary Sound Driver" first, the default device)
  // and the index chosen among them.
  void EnumerateDevices(std::vector<std::string>& descriptions);
  void SetDeviceIndex(int index) { deviceIndex_ = index; }

  // Where tracks and sounds come from: the archive's file table (may be null), and the folder
  // next to the container for tracks the archive lacks (default: the executable's folder).
  void SetFileTable(FileTable* files) { files_ = files; }
  void SetDiskDirectory(std::string directory) { diskDirectory_ = std::move(directory); }

  // Creates the sound output on first need. False when there is none; the loaded tracks are
  // then discarded.
  bool EnsureDirectSound();
  SoundOutput* Output() { return output_.get(); }

  // Start-up stage 6: mainTrack = the bytes of "music.txt", loaded with LoadMusic.
  void LoadMainTrack();
  const std::string& MainTrack() const { return mainTrack_; }

  // From the archive, else a plain file name (no separators, no "..") next to the container.
  bool LoadMusic(const std::string& name);
  // Stops the music, then streams name from its start. False when name is not loaded, there is
  // no sound output, or the track cannot start (not Ogg Vorbis, no buffer); waits at most 5 s.
  bool PlayMusic(const std::string& name, bool loop);
  // Ends the streaming thread, paused or not. Shut-down calls it first.
  void StopMusic();
  // The streaming thread is running.
  bool MusicRunning() const { return thread_.joinable() && !threadStopped_->IsSet(); }
  // Milliseconds of music played since PlayMusic, as of the thread's last look at the cursor.
  int32_t MusicTimeMs() const { return musicMs_.load(); }

  // A handle (> 0) of the decoded sound, or 0. Loading a name twice gives the same handle.
  int LoadSound(const std::string& name);
  bool PlaySound(int handle);

  // (sfxVolume, musicVolume), each 0..100.
  std::pair<uint32_t, uint32_t> GetVolumes() const { return {sfxVolume_.load(), musicVolume_.load()}; }
  // Clamps both to 0..100, applies the music volume at once and stores both.
  void SetVolumes(int64_t sfxVolume, int64_t musicVolume);

  // The decoder's output when loading a sound: the format and every sample.
  class SoundData : public OutputBuffer {
   public:
    static constexpr size_t kMaxSamples = size_t{64} << 20;
    void Begin(int rate, int channels) override;
    bool Write(const int16_t* samples, int frames) override;
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;
  };

 private:
  class Playback;
  struct Sound {
    std::string name;
    std::vector<std::shared_ptr<SoundBuffer>> buffers;  // the loaded one, then duplicates
  };

  void StreamingThread(std::shared_ptr<const std::vector<uint8_t>> track, bool syncClock);
  void OnClockPause(bool goingToPause);
  std::string DiskDirectory() const;

  OutputFactory factory_;
  int deviceIndex_ = 0;
  std::vector<std::string> deviceNames_;  // "" first: the default device
  FileTable* files_ = nullptr;
  std::string diskDirectory_;
  std::unique_ptr<SoundOutput> output_;

  std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> tracks_;
  std::string mainTrack_;
  std::string currentTrack_;
  bool loop_ = false;

  std::map<std::string, int> soundHandles_;
  std::map<int, Sound> sounds_;
  int nextHandle_ = 1;

  // Shared with the streaming thread.
  std::thread thread_;
  std::shared_ptr<SyncEvent> threadStopped_;  // manual, initially set
  std::shared_ptr<SyncEvent> stopRequest_;    // manual; also the stream buffer's stop notification
  std::shared_ptr<SyncEvent> threadPlaying_;  // manual
  std::atomic<bool> paused_{false};
  std::atomic<bool> stopAsked_{false};   // set by StopMusic only, unlike the stop notification
  std::atomic<bool> startFailed_{false};
  std::atomic<int32_t> musicMs_{0};
  std::mutex streamMutex_;
  std::shared_ptr<SoundBuffer> streamBuffer_;  // published while it plays

  std::atomic<uint32_t> sfxVolume_{kDefaultSfxVolume};
  std::atomic<uint32_t> musicVolume_{kDefaultMusicVolume};
};

}  // namespace kes
