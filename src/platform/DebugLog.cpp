/*
 * Fans debug text out to stderr, a log file and a callback, whichever are set, under one mutex
 * that also guards changes to those targets.
 */
#include "platform/DebugLog.h"

#include <cstdio>
#include <mutex>

namespace kes {
namespace {

struct LogState {
  std::mutex mutex;
  std::FILE* file = nullptr;
  bool toStderr = true;
  std::function<void(std::string_view)> sink;
};

// Built on the first call, so code that runs during static initialisation can log too.
LogState& State() {
  static LogState state;
  return state;
}

}  // namespace

void DebugOutput(std::string_view text) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  if (s.toStderr) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }
  if (s.file) {
    std::fwrite(text.data(), 1, text.size(), s.file);
    std::fflush(s.file);
  }
  // Runs with the mutex held, so a sink must not call back into this log: the mutex is not
  // recursive.
  if (s.sink) s.sink(text);
}

bool SetLogFile(const std::string& path) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  if (s.file) std::fclose(s.file);
  s.file = std::fopen(path.c_str(), "wb");
  return s.file != nullptr;
}

void CloseLogFile() {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
}

void SetLogToStderr(bool on) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  s.toStderr = on;
}

void SetLogSink(std::function<void(std::string_view)> sink) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  s.sink = std::move(sink);
}

}  // namespace kes
