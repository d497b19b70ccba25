// Fuzz entry for the input recording parser: any text parses or fails with the recording's
// line error, never a fault. What parses keeps its frames ascending and its offsets in range,
// and writing it back the way the recorder does parses to the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "input/InputRecording.h"
#include "input/InputSystem.h"
#include "platform/Error.h"

namespace {

const std::string kPath = "r.txt";

bool Same(const std::vector<kes::RecordedEvent>& a, const std::vector<kes::RecordedEvent>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].frame != b[i].frame || a[i].kind != b[i].kind || a[i].offset != b[i].offset || a[i].data != b[i].data)
      return false;
  return true;
}

// The error names a line of the text (or line 1 of an empty one).
void CheckError(const std::string& message, const std::string& text) {
  const std::string prefix = "Bad input recording " + kPath + ": line ";
  if (message.compare(0, prefix.size(), prefix) != 0) std::abort();
  const std::string number = message.substr(prefix.size());
  if (number.empty() || number.size() > 10 || number.find_first_not_of("0123456789") != std::string::npos) std::abort();
  size_t lines = 1;
  for (char c : text) lines += c == '\n';
  const unsigned long line = std::stoul(number);
  if (line < 1 || line > lines) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<kes::RecordedEvent> events;
  try {
    events = kes::ParseInputRecording(text, kPath);
  } catch (const kes::Error& e) {
    CheckError(e.what(), text);
    return 0;
  }
  for (size_t i = 0; i < events.size(); ++i) {
    const kes::RecordedEvent& e = events[i];
    if (i > 0 && e.frame < events[i - 1].frame) std::abort();
    const uint32_t limit = e.kind == kes::DeviceKind::Keyboard ? 256 : kes::kMouseCodeEnd - kes::kMouseCodeBase;
    if (e.offset >= limit) std::abort();
  }
  std::string written = "Kestrane input recording 1\n";
  for (const kes::RecordedEvent& e : events)
    written += std::to_string(e.frame) + (e.kind == kes::DeviceKind::Keyboard ? " k " : " m ") +
               std::to_string(e.offset) + ' ' + std::to_string(e.data) + '\n';
  if (!Same(kes::ParseInputRecording(written, kPath), events)) std::abort();
  return 0;
}
