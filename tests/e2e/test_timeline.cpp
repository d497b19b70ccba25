// Whole-engine runs of a command file: channels enabled and disabled at their times, the show
// ending by itself, a damaged command file ending the run with its message.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Harness.h"

namespace kes::e2e {
namespace {

// Appends one "demo_script.bin" entry: id, time, integer values.
void Entry(std::string& file, int8_t id, int32_t time, std::vector<int32_t> ints) {
  std::string record;
  auto put32 = [&](std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  record += static_cast<char>(id);
  put32(record, static_cast<uint32_t>(time));
  for (int32_t v : ints) {
    record += '\xFF';
    put32(record, static_cast<uint32_t>(v));
  }
  put32(file, static_cast<uint32_t>(record.size()));
  file += record;
}

TEST(Timeline, CommandFileRunsAtItsTimesAndTheShowEndsByItself) {
  KES_REQUIRE_ENGINE();
  std::string commands;
  Entry(commands, 3, 0, {0, 0});      // EnableChannel( 0, false )
  Entry(commands, 3, 500, {0, 1});    // EnableChannel( 0, true )
  Entry(commands, 9, 600, {});        // a record too short for its kind: skipped
  Entry(commands, 4, 1000, {2, 1});   // EnableClear( 2, true )
  const EngineRun run = RunEngine({{"demo_script.bin", commands}});
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const char* expected =
      "Kestrane: Initialization completed successfully\r\n"
      "   Command: @0:00:000 EnableChannel( 0, false )\r\n"
      "   Command: @0:00:500 EnableChannel( 0, true )\r\n"
      "   Command: @0:01:000 EnableClear( 2, true )\r\n"
      "Kestrane: Execution stops at 0:01:033\r\n";
  EXPECT_TRUE(run.log.ends_with(expected)) << run.log;
}

TEST(Timeline, DamagedCommandFileEndsTheRunWithDamagedData) {
  KES_REQUIRE_ENGINE();
  std::string commands;
  Entry(commands, 3, 0, {0, 0});
  commands += std::string("\x40\x00\x00\x00\x03", 5);  // an entry that runs past the file
  const EngineRun run = RunEngine({{"demo_script.bin", commands}});
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Error!: Damaged data"), std::string::npos) << run.err;
  EXPECT_EQ(run.log.find("Initialization completed"), std::string::npos);
}

}  // namespace
}  // namespace kes::e2e
