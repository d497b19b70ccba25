#pragma once
// The engine's debug output channel: log lines go out byte for byte (CR LF kept)
// to stderr and, when set, to a log file. Safe to call from any thread.
#include <functional>
#include <string>
#include <string_view>

namespace kes {

void DebugOutput(std::string_view text);

// Appends every later line to path (truncated first). Returns false if it cannot be opened.
bool SetLogFile(const std::string& path);
void CloseLogFile();

// stderr echo on or off (tests turn it off to keep their output readable).
void SetLogToStderr(bool on);

// An extra receiver of every line, for tests; pass nullptr to remove it.
void SetLogSink(std::function<void(std::string_view)> sink);

}  // namespace kes
