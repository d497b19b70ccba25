/*
 * Checks frame capture at two levels: the BMP encoder directly, on sizes and bytes that can be
 * worked out by hand, and then the built program, run in a scratch directory and judged by the
 * files it leaves there.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/FrameCapture.h"
#include "archive/ContainerWriter.h"

namespace kes {
namespace {

// Reads a little-endian number. Each char goes through uint8_t first, because a signed char above
// 0x7F would otherwise spread its sign over the higher bytes.
uint32_t U32(const std::string& s, size_t at) {
  return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 | static_cast<uint8_t>(s[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

}  // namespace

TEST(FrameCapture, BmpLayoutAndRowPadding) {
  struct Case {
    // Rows take three bytes per pixel, rounded up to a multiple of four, after a 54-byte header. A
    // width of 641 needs 1923 bytes, stored as 1924; a width of 1 needs 3, stored as 4, giving 58
    // in all.
    uint32_t w, h, fileSize;
  } cases[] = {{800, 600, 1440054}, {1024, 768, 2359350}, {641, 2, 54 + 1924 * 2}, {1, 1, 58}};
  for (const auto& c : cases) {
    std::vector<uint8_t> pixels(static_cast<size_t>(c.w) * c.h * 4, 0);
    const std::string bmp = EncodeBmp24(pixels.data(), c.w * 4, c.w, c.h);
    EXPECT_EQ(bmp.size(), c.fileSize) << c.w;
    EXPECT_EQ(U32(bmp, 2), c.fileSize);
    EXPECT_EQ(U32(bmp, 10), 54u);
    EXPECT_EQ(U32(bmp, 18), c.w);
    EXPECT_EQ(U32(bmp, 22), c.h);
  }
  // Bottom row first, blue green red, alpha dropped, zero padding.
  const uint32_t argb[2] = {0x11223344, 0xAABBCCDD};  // top row, bottom row (1 x 2)
  const std::string bmp = EncodeBmp24(reinterpret_cast<const uint8_t*>(argb), 4, 1, 2);
  // The length is given because the expected bytes contain zeros, which would otherwise end the
  // string.
  EXPECT_EQ(bmp.substr(54), std::string("\xDD\xCC\xBB\0\x44\x33\x22\0", 8));
}

TEST(FrameCapture, DumpRunWritesNumberedFramesOfTheScreen) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(KES_BUILD_DIR) / "test-capture";
  // Clears what an earlier run may have left, since a failed ASSERT returns before the cleanup at
  // the end and an old frame would upset the file checks.
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::create_directories(dir / "cfg");
  WriteContainerFile((dir / "empty.dat").string(), "", WriteStoredArchive({}));
  // Changes into the scratch directory first, so the relative data and log names resolve there and
  // the frames are written there.
  const std::string cmd = "cd '" + dir.string() + "' && KESTRANE_CONFIG_DIR='" + (dir / "cfg").string() +
                          "' '" KES_BUILD_DIR "/kestrane' --headless --no-dialog --dump-to-bmp --data empty.dat --log run.log";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // An empty show draws one frame and stops on the next pass: both passes are captured.
  ASSERT_TRUE(fs::exists(dir / "frame000001.bmp"));
  std::ifstream in(dir / "frame000001.bmp", std::ios::binary);
  const std::string bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bmp.size(), 54u + 3072u * 768u);  // the default 1024 x 768 mode
  EXPECT_EQ(bmp.substr(54, 6), std::string(6, '\0'));  // the screen is cleared to black
  EXPECT_FALSE(fs::exists(dir / "frame000002.bmp"));
  fs::remove_all(dir);
}

}  // namespace kes
