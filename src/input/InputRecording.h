#pragma once
// Recording and replaying the device records of a run, frame by frame. The file is text:
// the line "Kestrane input recording 1", then one line per record,
// "FRAME k|m OFFSET DATA" (keyboard or mouse), frames ascending.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/InputDevice.h"

namespace kes {

struct RecordedEvent {
  uint32_t frame = 0;
  DeviceKind kind = DeviceKind::Keyboard;
  uint32_t offset = 0;
  int32_t data = 0;
};

// Writes every record that a device keeps, tagged with the current frame.
class InputRecorder {
 public:
  // Throws "Cannot write the input recording " + path.
  explicit InputRecorder(const std::string& path);
  // Stops recording and closes the file.
  ~InputRecorder();
  InputRecorder(const InputRecorder&) = delete;
  InputRecorder& operator=(const InputRecorder&) = delete;

  void SetFrame(uint32_t frame);

 private:
  std::ofstream out_;
  std::string path_;
  uint32_t frame_ = 0;
};

// Throws "Bad input recording PATH: line N" for a line that does not read, or frames that
// run backwards.
std::vector<RecordedEvent> ParseInputRecording(const std::string& text, const std::string& path);

// Feeds the records of a file to the devices at their frames.
class InputReplay {
 public:
  // Throws "Cannot read the input recording " + path, or the parser's error.
  explicit InputReplay(const std::string& path);

  // Injects every record of frame (and of earlier frames not yet fed); returns how many.
  size_t FeedFrame(uint32_t frame);
  bool Finished() const { return next_ >= events_.size(); }

 private:
  std::vector<RecordedEvent> events_;
  size_t next_ = 0;
};

}  // namespace kes
