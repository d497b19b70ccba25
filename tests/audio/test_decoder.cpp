/*
 * Runs DecodeOggVorbis on freshly encoded tones and on chained, damaged, cut or foreign data, and
 * checks what reaches the output. The decoder announces each logical stream with Begin and then
 * hands over interleaved samples through Write, which Recorder stores for comparison. The tests
 * expect 0 after normal decoding, 1 when the output refuses a write and -1 when the data cannot be
 * opened as Ogg Vorbis.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "AudioTesting.h"
#include "audio/MusicController.h"
#include "audio/OggDecoder.h"

namespace kes {
namespace {

using test::EncodeTone;
using test::Tone;

// Records what the decoder hands over.
struct Recorder : OutputBuffer {
  std::vector<std::pair<int, int>> begins;
  std::vector<int16_t> samples;
  std::vector<int> writes;  // frames per Write
  int stopAfter = -1;       // refuse the write with this index
  void Begin(int rate, int channels) override { begins.emplace_back(rate, channels); }
  bool Write(const int16_t* s, int frames) override {
    // The default of -1 never equals a count, so nothing is refused. With 3, writes 0 to 2 are
    // kept and the fourth is turned down.
    if (static_cast<int>(writes.size()) == stopAfter) return false;
    writes.push_back(frames);
    // The sample count depends on the channels of the latest Begin, so a Write before any Begin is
    // not allowed.
    samples.insert(samples.end(), s, s + static_cast<size_t>(frames) * begins.back().second);
    return true;
  }
};

TEST(DecodeOggVorbis, EveryFrameOfAToneArrives) {
  const Tone tones[] = {{44100, 2, 1.0, 440}, {22050, 1, 0.5, 300}, {48000, 2, 0.3, 1000}, {8000, 1, 0.25, 200}};
  for (const Tone& t : tones) {
    Recorder r;
    ASSERT_EQ(DecodeOggVorbis(EncodeTone(t), r), 0);
    ASSERT_EQ(r.begins.size(), 1u);
    EXPECT_EQ(r.begins[0], std::make_pair(t.rate, t.channels));
    EXPECT_EQ(r.samples.size(), static_cast<size_t>(t.rate * t.seconds) * t.channels) << t.rate;
    // One write carries at most 4096 samples over all channels, which is 2048 stereo frames.
    for (int frames : r.writes) EXPECT_LE(frames * t.channels, 4096);
    // Frequency from the rising zero crossings of the first channel.
    test::Wav w{t.rate, t.channels, r.samples};
    // Half a percent of tolerance allows 2.2 Hz either way at 440 Hz.
    EXPECT_NEAR(test::Frequency(w, 0, w.Frames()), t.frequency, t.frequency * 0.005) << t.rate;
  }
}

TEST(DecodeOggVorbis, ChainedStreamsBeginEach) {
  const auto bytes = test::Chain({EncodeTone({44100, 2, 0.4, 440, 0.5, 1}), EncodeTone({44100, 2, 0.3, 660, 0.5, 2}),
                                  EncodeTone({22050, 1, 0.2, 330, 0.5, 3})});
  Recorder r;
  ASSERT_EQ(DecodeOggVorbis(bytes, r), 0);
  // The second stream has the same format as the first and still gets its own Begin.
  const std::vector<std::pair<int, int>> expected{{44100, 2}, {44100, 2}, {22050, 1}};
  EXPECT_EQ(r.begins, expected);
  size_t frames = 0;
  for (int f : r.writes) frames += static_cast<size_t>(f);
  // 0.4 s and 0.3 s at 44100 Hz plus 0.2 s at 22050 Hz; no frame may be lost where streams meet.
  EXPECT_EQ(frames, static_cast<size_t>(17640 + 13230 + 4410));
}

TEST(DecodeOggVorbis, SamplesAreClampedTo16Bits) {
  Recorder r;
  // An amplitude of 1.5 goes beyond full scale, so the peaks have to stick at the 16-bit limits
  // instead of wrapping round.
  ASSERT_EQ(DecodeOggVorbis(EncodeTone({44100, 1, 0.2, 100, 1.5}), r), 0);
  EXPECT_EQ(*std::max_element(r.samples.begin(), r.samples.end()), 32767);
  EXPECT_EQ(*std::min_element(r.samples.begin(), r.samples.end()), -32768);
}

TEST(DecodeOggVorbis, OutputCanStopTheDecoder) {
  Recorder r;
  r.stopAfter = 3;
  EXPECT_EQ(DecodeOggVorbis(EncodeTone({44100, 2, 1.0, 440}), r), 1);
  EXPECT_EQ(r.writes.size(), 3u);
}

TEST(DecodeOggVorbis, DataThatIsNotOggVorbisIsRefused) {
  const auto tone = EncodeTone({44100, 2, 0.5, 440});
  std::vector<uint8_t> text(5000, 'x');
  std::vector<uint8_t> brokenHeader = tone;
  brokenHeader[40] ^= 0xFF;  // inside the identification header page
  // The first page takes 58 bytes (27 fixed, one segment length, a 30-byte packet), so 60 bytes
  // leave the other two headers out.
  std::vector<uint8_t> headersOnly(tone.begin(), tone.begin() + 60);
  const std::vector<std::vector<uint8_t>> cases{{}, {'O', 'g', 'g'}, std::vector<uint8_t>(100, 0), text, brokenHeader,
                                                headersOnly};
  for (size_t i = 0; i < cases.size(); ++i) {
    Recorder r;
    EXPECT_EQ(DecodeOggVorbis(cases[i], r), -1) << i;
    EXPECT_TRUE(r.writes.empty()) << i;
  }
}

// Offsets of the Ogg pages of a stream.
std::vector<size_t> PageOffsets(const std::vector<uint8_t>& b) {
  std::vector<size_t> pages;
  // A page has 27 fixed bytes, the last being the segment count, then one length byte per segment,
  // then the body. One segment of 30 bytes gives 27 + 1 + 30 = 58. Whole pages are expected.
  for (size_t i = 0; i + 27 <= b.size();) {
    if (b[i] != 'O' || b[i + 1] != 'g' || b[i + 2] != 'g' || b[i + 3] != 'S') break;
    pages.push_back(i);
    size_t size = 27 + b[i + 26];
    for (int k = 0; k < b[i + 26]; ++k) size += b[i + 27 + k];
    i += size;
  }
  return pages;
}

TEST(DecodeOggVorbis, DamagedPageInTheMiddleIsSkippedWithALogLine) {
  test::LogCapture log;
  auto bytes = EncodeTone({44100, 2, 8.0, 440});
  const auto pages = PageOffsets(bytes);
  // Enough pages that the middle one holds audio and not the headers.
  ASSERT_GE(pages.size(), 6u);
  bytes[pages[pages.size() / 2] + 100] ^= 0x5A;  // the page's checksum no longer holds
  Recorder r;
  EXPECT_EQ(DecodeOggVorbis(bytes, r), 0);
  EXPECT_EQ(log.Text(), "Corrupt or missing data in bitstream; continuing...\n");
  // Decoding has to go on past the damage: more than 5 of the 8 seconds arrive, but not all of
  // them.
  EXPECT_GT(r.samples.size(), 2u * 44100 * 5);
  EXPECT_LT(r.samples.size(), 2u * 44100 * 8);
}

TEST(DecodeOggVorbis, ChainBoundaryIsNoDamage) {
  test::LogCapture log;
  Recorder r;
  EXPECT_EQ(DecodeOggVorbis(test::Chain({EncodeTone({44100, 1, 0.2, 440, 0.5, 7}), EncodeTone({44100, 1, 0.2, 440, 0.5, 8})}), r), 0);
  // Each 0.2 s mono stream has 8820 frames, and all arrive without a log line.
  EXPECT_EQ(r.samples.size(), 2u * 8820);
  EXPECT_EQ(log.Text(), "");
}

TEST(DecodeOggVorbis, TruncatedFileEndsEarly) {
  auto bytes = EncodeTone({44100, 2, 2.0, 440});
  bytes.resize(bytes.size() * 2 / 3);
  Recorder r;
  // A cut in the audio is no refusal, but fewer than the full 88200 stereo frames can come out.
  EXPECT_GE(DecodeOggVorbis(bytes, r), 0);
  EXPECT_LT(r.samples.size(), 2u * 88200u);
}

TEST(SoundData, HoldsOneFormat) {
  MusicController::SoundData d;
  const int16_t s[4] = {1, 2, 3, 4};
  d.Begin(22050, 2);
  EXPECT_TRUE(d.Write(s, 2));
  d.Begin(22050, 2);  // a chained stream of the same format goes on
  EXPECT_TRUE(d.Write(s, 1));
  // Two stereo frames and then one more make 4 + 2 samples.
  EXPECT_EQ(d.samples.size(), 6u);
  d.Begin(44100, 1);
  // The format differs from the samples already held, so the write is refused and they stay as
  // they were.
  EXPECT_FALSE(d.Write(s, 1));
  EXPECT_EQ(d.samples.size(), 6u);
}

}  // namespace
}  // namespace kes
