#pragma once
// Helpers of the audio tests: Ogg Vorbis tones encoded on the spot, the WAV dump read back,
// a thread-safe log capture and a private settings folder.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kes::test {

struct Tone {
  int rate = 44100;
  int channels = 2;
  double seconds = 1.0;
  double frequency = 440.0;
  double amplitude = 0.5;
  int serial = 1;
};

// One logical Ogg Vorbis stream holding exactly the tone's frames.
std::vector<uint8_t> EncodeTone(const Tone& tone);
// Logical streams one after the other (a chained file).
std::vector<uint8_t> Chain(const std::vector<std::vector<uint8_t>>& streams);

struct Wav {
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> samples;  // interleaved
  size_t Frames() const { return channels ? samples.size() / static_cast<size_t>(channels) : 0; }
  int16_t Left(size_t frame) const { return samples[frame * static_cast<size_t>(channels)]; }
};
// Reads a 16-bit PCM WAV file; channels stays 0 when it is not one.
Wav ReadWav(const std::string& path);

// First and one past the last frame whose left sample's magnitude exceeds threshold.
struct Range {
  size_t begin = 0;
  size_t end = 0;
  size_t Length() const { return end - begin; }
};
Range LoudRange(const Wav& wav, int threshold, size_t from = 0);
// Frequency of the left channel over [begin, end) from its rising zero crossings.
double Frequency(const Wav& wav, size_t begin, size_t end);
// Largest left-sample magnitude over [begin, end).
int Peak(const Wav& wav, size_t begin, size_t end);

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::string Text();
  bool Contains(std::string_view part);
  void Clear();

 private:
  std::mutex mutex_;
  std::string text_;
};

// A fresh folder under the build tree, removed at the end; also set as KESTRANE_CONFIG_DIR.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const;

 private:
  std::string path_;
  std::string oldConfig_;
  bool hadConfig_ = false;
};

}  // namespace kes::test
