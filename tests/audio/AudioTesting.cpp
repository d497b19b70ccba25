/*
 * Produces the sound data the audio tests feed in and measures what comes out. Tones are computed,
 * encoded to Ogg Vorbis in memory and, if wanted, joined into a chained file; a recorded WAV is
 * loaded back and examined through its left channel for loud parts, pitch and peak. The log
 * capture and the temporary folder change process-wide state, the log sink and an environment
 * variable, in their constructors and undo it in their destructors, so their lifetime has to
 * enclose the code under test.
 */
#include "AudioTesting.h"

#include <vorbis/vorbisenc.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "platform/DebugLog.h"

namespace kes::test {

namespace {
// The page points into buffers owned by libogg that later calls reuse, so both parts are copied
// out at once.
void AppendPage(std::vector<uint8_t>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}
}  // namespace

std::vector<uint8_t> EncodeTone(const Tone& tone) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  // Settings the encoder rejects give an empty vector rather than an error.
  if (vorbis_encode_init_vbr(&vi, tone.channels, tone.rate, 0.4f) != 0) {
    vorbis_info_clear(&vi);
    return {};
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, tone.serial);

  std::vector<uint8_t> out;
  ogg_packet header, comment, code;
  vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comment);
  ogg_stream_packetin(&os, &code);
  // Flushing forces the three header packets out now, because Vorbis audio has to start on a fresh
  // page.
  ogg_page page;
  while (ogg_stream_flush(&os, &page) != 0) AppendPage(out, page);

  const long total = std::lround(tone.seconds * tone.rate);
  const double pi = std::acos(-1.0);
  long done = 0;
  bool eos = false;
  while (!eos) {
    // For 0.2 s at 44100 Hz, 8820 frames go in as eight blocks of 1024 and one of 628; the next
    // round gets n = 0.
    const long n = std::min<long>(1024, total - done);
    if (n > 0) {
      float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      for (long i = 0; i < n; ++i) {
        // Time is counted from the start of the tone, not of the block, so the sine runs on
        // without a jump between blocks.
        const double t = static_cast<double>(done + i) / tone.rate;
        const float v = static_cast<float>(tone.amplitude * std::sin(2 * pi * tone.frequency * t));
        for (int c = 0; c < tone.channels; ++c) buffer[c][i] = v;
      }
      vorbis_analysis_wrote(&vd, static_cast<int>(n));
      done += n;
    } else {
      // Zero frames tell the encoder that the input has ended; it then marks its last packet, and
      // the page carrying that mark ends the outer loop.
      vorbis_analysis_wrote(&vd, 0);
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page) != 0) {
          AppendPage(out, page);
          if (ogg_page_eos(&page)) eos = true;
        }
      }
    }
  }
  // The block and the DSP state refer to the info structure, so vorbis_info is cleared last.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

// The streams are joined byte for byte, so each needs its own serial number for a reader to tell
// them apart.
std::vector<uint8_t> Chain(const std::vector<std::vector<uint8_t>>& streams) {
  std::vector<uint8_t> out;
  for (const auto& s : streams) out.insert(out.end(), s.begin(), s.end());
  return out;
}

Wav ReadWav(const std::string& path) {
  Wav wav;
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&](size_t p) { return b[p] | b[p + 1] << 8 | b[p + 2] << 16 | static_cast<uint32_t>(b[p + 3]) << 24; };
  auto u16 = [&](size_t p) { return static_cast<uint16_t>(b[p] | b[p + 1] << 8); };
  // The size test comes first because the fixed offsets after it are read without bounds checks.
  // Only the plain 44-byte header with the data chunk at offset 36 is accepted.
  if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
      std::string(b.begin() + 8, b.begin() + 16) != "WAVEfmt " || u16(20) != 1 || u16(34) != 16 ||
      std::string(b.begin() + 36, b.begin() + 40) != "data") {
    return wav;
  }
  // The length in the header is capped by the bytes really present.
  const size_t bytes = std::min<size_t>(u32(40), b.size() - 44);
  wav.rate = static_cast<int>(u32(24));
  wav.channels = u16(22);
  wav.samples.resize(bytes / 2);
  for (size_t i = 0; i < wav.samples.size(); ++i) wav.samples[i] = static_cast<int16_t>(u16(44 + 2 * i));
  return wav;
}

Range LoudRange(const Wav& wav, int threshold, size_t from) {
  Range r;
  const size_t n = wav.Frames();
  size_t i = from;
  while (i < n && std::abs(wav.Left(i)) <= threshold) ++i;
  // With nothing loud found, begin and end are both i and the length is 0.
  r.begin = r.end = i;
  // Quiet frames inside do not end the range: left samples 0, 500, 0, 600, 0 with threshold 100
  // give begin 1 and end 4.
  for (; i < n; ++i) {
    if (std::abs(wav.Left(i)) > threshold) r.end = i + 1;
  }
  return r;
}

double Frequency(const Wav& wav, size_t begin, size_t end) {
  size_t first = 0, last = 0;
  int crossings = 0;
  for (size_t i = begin + 1; i < end; ++i) {
    if (wav.Left(i - 1) < 0 && wav.Left(i) >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  // N crossings enclose N - 1 periods. At 44100 Hz, crossings at frames 100, 200 and 300 give 2 *
  // 44100 / 200 = 441 Hz. The caller must keep end within the frame count.
  if (crossings < 2) return 0;
  return (crossings - 1) * static_cast<double>(wav.rate) / static_cast<double>(last - first);
}

int Peak(const Wav& wav, size_t begin, size_t end) {
  int peak = 0;
  for (size_t i = begin; i < end && i < wav.Frames(); ++i) peak = std::max(peak, std::abs(static_cast<int>(wav.Left(i))));
  return peak;
}

LogCapture::LogCapture() {
  SetLogToStderr(false);
  // The sink keeps a pointer to this object, and the mutex lets other threads log while a test
  // reads the text.
  SetLogSink([this](std::string_view t) {
    std::lock_guard lock(mutex_);
    text_.append(t);
  });
}

LogCapture::~LogCapture() {
  // The sink goes before the members it uses. Logging returns to stderr, not to whatever sink was
  // set earlier.
  SetLogSink(nullptr);
  SetLogToStderr(true);
}

std::string LogCapture::Text() {
  std::lock_guard lock(mutex_);
  return text_;
}

// Takes no lock itself, since Text() locks the same non-recursive mutex.
bool LogCapture::Contains(std::string_view part) { return Text().find(part) != std::string::npos; }

void LogCapture::Clear() {
  std::lock_guard lock(mutex_);
  text_.clear();
}

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  // The process id separates parallel test programs and the counter separates folders within one;
  // a leftover folder of the same name is emptied first.
  path_ = std::string(KES_BUILD_DIR) + "/test-audio-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
  if (const char* c = std::getenv("KESTRANE_CONFIG_DIR")) {
    hadConfig_ = true;
    oldConfig_ = c;
  }
  ::setenv("KESTRANE_CONFIG_DIR", path_.c_str(), 1);
}

TempDir::~TempDir() {
  // A variable that was unset before is removed again instead of being left empty.
  if (hadConfig_) ::setenv("KESTRANE_CONFIG_DIR", oldConfig_.c_str(), 1);
  else ::unsetenv("KESTRANE_CONFIG_DIR");
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  std::ofstream out(File(name), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kes::test
