#pragma once
// Shared helpers of the timeline tests: log capture, command-file byte builders and the
// "Probe" effect, which journals what is done to it.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DebugLog.h"
#include "timeline/Clock.h"
#include "timeline/Effect.h"
#include "timeline/Param.h"

namespace kes::testing {

struct LogCapture {
  std::string text;
  LogCapture() {
    SetLogToStderr(false);
    SetLogSink([this](std::string_view t) { text.append(t); });
  }
  ~LogCapture() {
    SetLogSink(nullptr);
    SetLogToStderr(true);
  }
};

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes Le32(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
inline Bytes I(int32_t v) { return Cat({{0xFF}, Le32(static_cast<uint32_t>(v))}); }
inline Bytes F(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return Cat({{0xFE}, Le32(u)});
}
inline Bytes S(std::string_view s) {
  Bytes out(2 + s.size());
  out[0] = uint8_t(s.size() >> 8);
  out[1] = uint8_t(s.size());
  if (!s.empty()) std::memcpy(out.data() + 2, s.data(), s.size());
  return out;
}
// One record (id, time, values) wrapped in its entry length.
inline Bytes Entry(int8_t id, int32_t time, std::initializer_list<Bytes> values) {
  Bytes record = Cat({{uint8_t(id)}, Le32(static_cast<uint32_t>(time))});
  for (const Bytes& v : values) record.insert(record.end(), v.begin(), v.end());
  return Cat({Le32(static_cast<uint32_t>(record.size())), record});
}

// Everything done to Probe effects, in order: "draw NAME LOCALTIME", "release NAME",
// "value NAME INDEX VALUE", "delete NAME".
inline std::vector<std::string>& Journal() {
  static std::vector<std::string> journal;
  return journal;
}

// Probe effect: p0 text names it in the journal.
class Probe : public Effect {
 public:
  explicit Probe(const ParamList& params) : name_(params[0].text) {}
  ~Probe() override { Journal().push_back("delete " + name_); }
  void Draw(int32_t localTime) override {
    Journal().push_back("draw " + name_ + " " + std::to_string(localTime));
  }
  void SetValue(int32_t index, int32_t value) override {
    Journal().push_back("value " + name_ + " " + std::to_string(index) + " " + std::to_string(value));
  }
  void ReleaseResources() override { Journal().push_back("release " + name_); }
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

// Animate values for a Probe named name: time base, duration, target, channel.
inline ParamList ProbeParams(const std::string& name, int32_t timeBase, int32_t duration,
                             int32_t target, int32_t channel) {
  return {Param::FromText("Probe"), Param::FromInt(timeBase), Param::FromInt(duration),
          Param::FromInt(target),   Param::FromInt(channel),  Param::FromText(name)};
}

}  // namespace kes::testing
