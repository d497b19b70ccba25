// The game's music and sounds as the build renders them: decodable, of the right length, loud
// enough to hear and never clipping; the score renderer refuses bad scores with file and line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/OggDecoder.h"

namespace {

namespace fs = std::filesystem;

// Decoder sink that gathers a whole stream in memory. Write sizes its copy with the channel count
// stored by Begin, so Begin has to come first; frames counts samples per channel, and 100 stereo
// frames append 200 values.
struct Collect : kes::OutputBuffer {
  int rate = 0, channels = 0;
  std::vector<int16_t> samples;
  void Begin(int r, int c) override { rate = r, channels = c; }
  bool Write(const int16_t* s, int frames) override {
    samples.insert(samples.end(), s, s + static_cast<size_t>(frames) * static_cast<size_t>(channels));
    return true;
  }
};

double Db(double linear) { return 20.0 * std::log10(std::max(linear, 1e-9)); }

struct Case {
  const char* file;
  double minSeconds, maxSeconds;
};

TEST(GameAudio, EveryTrackAndSoundDecodesWithinLengthAndLevel) {
  const fs::path dir = fs::path(KES_BUILD_DIR) / "game/audio/content";
  const Case cases[] = {
      {"music/title.ogg", 60, 180},      {"music/game.ogg", 60, 180},
      {"sounds/brick.ogg", 0.05, 1},     {"sounds/hard_brick.ogg", 0.05, 1},
      {"sounds/wall.ogg", 0.03, 1},      {"sounds/palette.ogg", 0.05, 1},
      {"sounds/lost_ball.ogg", 0.3, 3},  {"sounds/level_clear.ogg", 0.5, 3},
      {"sounds/menu_click.ogg", 0.01, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::ifstream in(dir / c.file, std::ios::binary);
    // An ASSERT leaves the whole test, so the first file that can't be opened also ends the checks
    // of those after it.
    ASSERT_TRUE(in) << "not built";
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    Collect out;
    ASSERT_EQ(kes::DecodeOggVorbis(bytes, out), 0);
    ASSERT_EQ(out.rate, 44100);
    ASSERT_EQ(out.channels, 2);
    // Samples are interleaved, and the assertion above fixed the channels at 2, so 88200 values at
    // 44100 Hz make one second.
    const double seconds = static_cast<double>(out.samples.size()) / 2 / out.rate;
    EXPECT_GE(seconds, c.minSeconds);
    EXPECT_LE(seconds, c.maxSeconds);
    double peak = 0, sum = 0;
    for (int16_t s : out.samples) {
      // Dividing by 32768 maps the most negative sample to exactly 1.0, which is 0 dB and fails
      // the clipping check.
      peak = std::max(peak, std::fabs(s / 32768.0));
      sum += (s / 32768.0) * (s / 32768.0);
    }
    const double rms = std::sqrt(sum / static_cast<double>(out.samples.size()));
    // In sample values the peak has to lie between about 16423 (-6 dB) and 32393 (-0.1 dB). The
    // RMS check catches a file that has one loud click and little else.
    EXPECT_LT(Db(peak), -0.1) << "clips";
    EXPECT_GT(Db(peak), -6.0) << "too quiet";
    EXPECT_GT(Db(rms), -30.0) << "mostly silence";
  }
}

// Each score goes through the real renderer as a child process. Lines count from 1: "h4" stands on
// the fourth line of the first score. The last case is about the score as a whole, so its message
// has no line number.
TEST(GameAudio, BadScoresAreRefusedWithTheirLine) {
  const fs::path dir = fs::temp_directory_path() / "kes_synth_test";
  fs::create_directories(dir);
  const struct {
    const char* score;
    const char* message;
  } cases[] = {
      {"tempo 120\nvoice a sine\npattern p\na: h4\nend\nsong p\n", "bad.score:4: bad note \"h4\""},
      {"tempo 120\npattern p\nb: c4\nend\nsong p\n", "bad.score:3: unknown voice \"b\""},
      {"gain 0\n", "bad.score:1: gain must stay below -0.1 dBFS"},
      {"voice a sine\npattern p\na: ( c4 c4\nend\nsong p\n", "bad.score:3: \"(\" without \")xN\""},
      {"voice a sine\n", "bad.score: no song"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const fs::path score = dir / "bad.score", out = dir / "out.ogg";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // score before the renderer opens it.
    std::ofstream(score) << c.score;
    // popen hands over standard output only, so 2>&1 is what brings error messages into the pipe.
    const std::string command = std::string(KES_SYNTH) + " " + score.string() + " -o " + out.string() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string text;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
    // pclose returns a wait status, not the exit code itself, hence WEXITSTATUS below.
    const int status = pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    // A refused score must leave no output behind. The path is the same in every case, so one
    // stray file fails the later cases too.
    EXPECT_FALSE(fs::exists(out));
  }
  fs::remove_all(dir);
}

}  // namespace
