/*
 * Checks that result codes turn into their symbolic names, or into a hexadecimal fallback, and
 * that the failure check writes those names to the log, which the test catches through a sink.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/DebugLog.h"
#include "platform/Result.h"

namespace kes {

TEST(Result, NamesKnownAndUnknownCodes) {
  struct Case {
    Result code;
    const char* name;
  } cases[] = {
      {res::INVALIDCALL, "D3DERR_INVALIDCALL"},
      {res::DEVICELOST, "D3DERR_DEVICELOST"},
      {res::DEVICENOTRESET, "D3DERR_DEVICENOTRESET"},
      {res::OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY"},
      {res::E_OUTOFMEMORY_, "E_OUTOFMEMORY"},
      {MakeResult(0x88780096), "DSERR_BUFFERLOST"},
      {MakeResult(0x8007001E), "DIERR_INPUTLOST"},
      {MakeResult(0x80001234), "Unrecognized error: 0x80001234"},
      {MakeResult(0x8876FFFF), "Unrecognized error: 0x8876ffff"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResultName(c.code), c.name);
}

TEST(Result, CheckResultLogsFailuresOnly) {
  std::string log;
  SetLogToStderr(false);
  SetLogSink([&](std::string_view t) { log.append(t); });
  EXPECT_FALSE(CheckResult(res::OK, "Present"));
  // Success is wider than OK: the positive code 1 passes without a log line too, while codes with
  // the top bit set count as failures.
  EXPECT_FALSE(CheckResult(1, "Present"));
  EXPECT_TRUE(CheckResult(res::INVALIDCALL, "SetRenderTarget"));
  EXPECT_TRUE(CheckResult(MakeResult(0x80000001), "Lock"));
  // The sink refers to the local log string, so it must be removed before that string goes out of
  // scope.
  SetLogSink(nullptr);
  SetLogToStderr(true);
  EXPECT_EQ(log,
            "SetRenderTarget failed with error D3DERR_INVALIDCALL\r\n"
            "Lock failed with error Unrecognized error: 0x80000001\r\n");
}

}  // namespace kes
