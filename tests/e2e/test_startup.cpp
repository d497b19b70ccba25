// Whole-engine runs: start-up reads the container given with --data.
#include <gtest/gtest.h>

#include "Harness.h"
#include "archive/ContainerWriter.h"

namespace kes::e2e {
namespace {

// Position of needle in haystack, or npos.
size_t Find(const std::string& haystack, const std::string& needle) { return haystack.find(needle); }

TEST(Startup, EmptyContainerRunsToTheEnd) {
  KES_REQUIRE_ENGINE();
  const EngineRun run = RunEngine({});
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const size_t stage1 = Find(run.log, "Kestrane: Init stage 1/6 - Decompressing archive\r\n");
  const size_t targets = Find(run.log, "Kestrane: Init stage 1/6 - Allocating render targets\r\n");
  ASSERT_NE(stage1, std::string::npos) << run.log;
  ASSERT_NE(targets, std::string::npos) << run.log;
  EXPECT_LT(stage1, targets);
}

TEST(Startup, ContainerFailuresEndTheRunWithTheirMessage) {
  KES_REQUIRE_ENGINE();
  std::string badTrailer = MakeContainerBytes({{"music.txt", "none"}});
  badTrailer[badTrailer.size() - 1] ^= 0x5A;
  // A file written with unpack version 20: UNP_VER sits 24 bytes into the first file block,
  // which follows the marker and the main header at archive offset 20.
  const std::vector<ArchiveFile> files = {{"scenes.bin", {'x'}}};
  std::vector<uint8_t> archive = WriteStoredArchive(files);
  archive[20 + 24] = 20;
  const std::vector<uint8_t> oldBytes = MakeContainer({}, archive);
  const std::string oldVersion(oldBytes.begin(), oldBytes.end());
  const struct {
    const char* what;
    std::string container;
    const char* message;
  } cases[] = {
      {"trailer that describes no archive", badTrailer, "Data file is corrupt"},
      {"no container at all", std::string("not a container"), "Data file is corrupt"},
      {"empty file", std::string(), "Data file is corrupt"},
      {"file of an older unpack version", oldVersion, "Unsupported compression method"},
  };
  for (const auto& c : cases) {
    const EngineRun run = RunEngineOnBytes(c.container);
    EXPECT_FALSE(run.timedOut) << c.what;
    EXPECT_EQ(run.exitCode, 1) << c.what << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << "\n" << run.err;
    EXPECT_NE(Find(run.log, "Kestrane: Init stage 1/6 - Decompressing archive\r\n"), std::string::npos) << c.what;
    EXPECT_EQ(Find(run.log, "Kestrane: Init stage 1/6 - Allocating render targets\r\n"), std::string::npos)
        << c.what;
  }
}

}  // namespace
}  // namespace kes::e2e
