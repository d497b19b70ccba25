// Input recordings: the file's lines, damaged files, and a recording replayed frame by frame.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "input/InputRecording.h"
#include "platform/Error.h"

namespace kes {
namespace {

// Each test gets its own file: the constructor creates it empty under a unique name and the
// destructor removes it. Only the path is kept, so recorder and replay open the file themselves.
class TempFile {
 public:
  TempFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kes-input-XXXXXX").string();
    // mkstemp replaces the six X characters inside pattern, so the buffer must be writable and
    // path_ can only be copied afterwards.
    const int fd = mkstemp(pattern.data());
    if (fd >= 0) close(fd);
    path_ = pattern;
  }
  ~TempFile() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }
  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string path_;
};

TEST(InputRecording, BadFilesNameTheirLine) {
  const struct {
    const char* text;
    const char* error;  // empty: parses
  } cases[] = {
      {"Kestrane input recording 1\n", ""},
      {"Kestrane input recording 1\r\n0 k 57 128\r\n\r\n3 m 0 -12\n3 m 12 0", ""},
      {"", "Bad input recording F: line 1"},
      {"Kestrane input recording 2\n", "Bad input recording F: line 1"},
      {"Kestrane input recording 1\n1 k 57\n", "Bad input recording F: line 2"},
      {"Kestrane input recording 1\n1 x 57 128\n", "Bad input recording F: line 2"},
      {"Kestrane input recording 1\n1 k 256 128\n", "Bad input recording F: line 2"},
      {"Kestrane input recording 1\n1 m 36 0\n", "Bad input recording F: line 2"},
      {"Kestrane input recording 1\n-1 k 1 128\n", "Bad input recording F: line 2"},
      {"Kestrane input recording 1\n1 k 1 12x\n", "Bad input recording F: line 2"},
      {"Kestrane input recording 1\n1 k 1 99999999999\n", "Bad input recording F: line 2"},
      {"Kestrane input recording 1\n5 k 1 0\n\n4 k 1 0\n", "Bad input recording F: line 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ParseInputRecording(c.text, "F");
      // Reached only when nothing was thrown, so a damaged text that parses fails here, while a
      // good text that throws fails in the handler.
      EXPECT_STREQ(c.error, "");
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
  const std::vector<RecordedEvent> events =
      ParseInputRecording("Kestrane input recording 1\n2 k 57 128\n3 m 4 -12\n", "F");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].frame, 3u);
  EXPECT_EQ(events[1].kind, DeviceKind::Mouse);
  EXPECT_EQ(events[1].offset, 4u);
  EXPECT_EQ(events[1].data, -12);
}

TEST(InputRecording, MissingFilesAreClearErrors) {
  // The inner handler checks the message and rethrows, because EXPECT_THROW sees only exceptions
  // that leave the block.
  EXPECT_THROW(
      {
        try {
          InputReplay replay("/nonexistent/recording.txt");
        } catch (const Error& e) {
          EXPECT_STREQ(e.what(), "Cannot read the input recording /nonexistent/recording.txt");
          throw;
        }
      },
      Error);
  EXPECT_THROW(InputRecorder("/nonexistent/recording.txt"), Error);
}

TEST(InputRecording, ARecordingReplaysTheSameRecordsAtTheSameFrames) {
  InputDevice keyboard(DeviceKind::Keyboard);
  InputDevice mouse(DeviceKind::Mouse);
  for (InputDevice* d : {&keyboard, &mouse}) {
    d->SetDataFormat();
    d->SetBufferSize(16);
    d->Acquire();
  }
  TempFile file;
  {
    // The inner scope ends the recorder before the file is read and before the 0x1C key is
    // injected. Offsets and data are written in decimal, so 0x39 and 0x80 appear as 57 and 128.
    InputRecorder recorder(file.path());
    recorder.SetFrame(0);
    InjectInputEvent(DeviceKind::Keyboard, 0x39, 0x80);
    recorder.SetFrame(4);
    InjectInputEvent(DeviceKind::Mouse, kMouseX, -3);
    InjectInputEvent(DeviceKind::Mouse, kMouseButton0 + 7, 0x80);  // not in the format: not kept
    InjectInputEvent(DeviceKind::Keyboard, 0x39, 0);
  }
  InjectInputEvent(DeviceKind::Keyboard, 0x1C, 0x80);  // after the recorder: not recorded
  EXPECT_EQ(file.Read(), "Kestrane input recording 1\n0 k 57 128\n4 m 0 -3\n4 k 57 0\n");

  // The counts of 2 and 1 below must cover the replay alone, so nothing from the injections above
  // may remain in the buffers.
  keyboard.Unacquire();
  mouse.Unacquire();
  keyboard.Acquire();
  mouse.Acquire();
  InputReplay replay(file.path());
  // Records fed per frame: one key at frame 0, then the mouse move and the key release at frame 4.
  const size_t fed[] = {1, 0, 0, 0, 2, 0};
  for (uint32_t frame = 0; frame < 6; ++frame) EXPECT_EQ(replay.FeedFrame(frame), fed[frame]) << frame;
  EXPECT_TRUE(replay.Finished());
  DeviceEvent out[8];
  // count goes in as the capacity of out and comes back as the number of records, so it is set to
  // 8 again before the mouse is read.
  uint32_t count = 8;
  keyboard.GetDeviceData(out, &count);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(out[0].data, 0x80);
  EXPECT_EQ(out[1].data, 0);
  count = 8;
  mouse.GetDeviceData(out, &count);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(out[0].data, -3);
}

}  // namespace
}  // namespace kes
