/*
 * Saves device events as text lines of frame, device letter, offset and data, and plays them back
 * by frame. The recorder taps the input system and stamps events with the frame last given to
 * SetFrame; the replay parses the whole file up front, and FeedFrame then injects what is due.
 */
#include "input/InputRecording.h"

#include <charconv>
#include <iterator>

#include "input/InputSystem.h"
#include "platform/Error.h"

namespace kes {
namespace {

constexpr const char* kHeader = "Kestrane input recording 1";

template <class T>
bool ParseNumber(std::string_view word, T& value) {
  // The whole word must be used up, so "12x" fails, as does a number too large for T.
  const char* end = word.data() + word.size();
  auto [ptr, ec] = std::from_chars(word.data(), end, value);
  return ec == std::errc() && ptr == end;
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

}  // namespace

InputRecorder::InputRecorder(const std::string& path) : out_(path, std::ios::binary | std::ios::trunc), path_(path) {
  if (!out_) throw Error("Cannot write the input recording " + path);
  out_ << kHeader << '\n';
  out_.flush();
  // The tap captures this, so the recorder must stay at one address until its destructor removes
  // the tap.
  SetDeviceEventTap([this](DeviceKind kind, uint32_t offset, int32_t data) {
    out_ << frame_ << (kind == DeviceKind::Keyboard ? " k " : " m ") << offset << ' ' << data << '\n';
  });
}

InputRecorder::~InputRecorder() {
  SetDeviceEventTap(nullptr);
  out_.flush();
}

void InputRecorder::SetFrame(uint32_t frame) {
  // Flushing at each frame change hands finished frames to the system, so a later crash doesn't
  // lose them.
  if (frame != frame_) out_.flush();
  frame_ = frame;
}

std::vector<RecordedEvent> ParseInputRecording(const std::string& text, const std::string& path) {
  std::vector<RecordedEvent> events;
  std::string_view rest = text;
  size_t lineNumber = 0;
  bool headerSeen = false;
  while (!rest.empty()) {
    const size_t eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto bad = [&] { return Error("Bad input recording " + path + ": line " + std::to_string(lineNumber)); };
    if (!headerSeen) {
      if (line != kHeader) throw bad();
      headerSeen = true;
      continue;
    }
    const std::vector<std::string_view> w = Words(line);
    if (w.empty()) continue;
    RecordedEvent e;
    if (w.size() != 4 || !ParseNumber(w[0], e.frame) || !ParseNumber(w[2], e.offset) || !ParseNumber(w[3], e.data))
      throw bad();
    if (w[1] == "k") {
      e.kind = DeviceKind::Keyboard;
      if (e.offset > 255) throw bad();
    } else if (w[1] == "m") {
      e.kind = DeviceKind::Mouse;
      if (e.offset >= kMouseCodeEnd - kMouseCodeBase) throw bad();
    } else {
      throw bad();
    }
    // FeedFrame stops at the first event of a later frame, so frames may repeat but never go back.
    if (!events.empty() && e.frame < events.back().frame) throw bad();
    events.push_back(e);
  }
  // Reached without a header only when the text is empty.
  if (!headerSeen) throw Error("Bad input recording " + path + ": line 1");
  return events;
}

InputReplay::InputReplay(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error("Cannot read the input recording " + path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw Error("Cannot read the input recording " + path);
  events_ = ParseInputRecording(text, path);
}

size_t InputReplay::FeedFrame(uint32_t frame) {
  size_t fed = 0;
  // Events of skipped frames are fed late, not dropped: with events at 3 and 5, FeedFrame(5)
  // injects both.
  while (next_ < events_.size() && events_[next_].frame <= frame) {
    const RecordedEvent& e = events_[next_++];
    InjectInputEvent(e.kind, e.offset, e.data);
    ++fed;
  }
  return fed;
}

}  // namespace kes
