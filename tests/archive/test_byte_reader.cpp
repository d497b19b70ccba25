/*
 * Checks that ByteReader reads integers low byte first and refuses reads beyond its data without
 * moving.
 */
#include <gtest/gtest.h>

#include <vector>

#include "archive/ByteReader.h"

namespace kes {

TEST(ByteReader, ReadsUpToTheEndThenFailsWithDamagedData) {
  std::vector<uint8_t> bytes(10);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  ByteReader r(bytes);
  EXPECT_EQ(r.Get<uint32_t>(), 0x03020100u);
  EXPECT_EQ(r.Get<uint32_t>(), 0x07060504u);
  uint8_t out[4];
  try {
    // Two bytes are left and four are asked for. The failed read consumes nothing: the offset
    // stays 8 and the two bytes can still be read.
    r.Read(out, 4);
    FAIL() << "expected Damaged data";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Damaged data");
  }
  EXPECT_EQ(r.Offset(), 8u);
  r.Read(out, 2);
  EXPECT_EQ(r.Offset(), 10u);
  EXPECT_THROW(r.Read(out, 1), Error);
}

TEST(ByteReader, EmptyVectorAndOffsetBeyondEnd) {
  ByteReader empty({});
  uint8_t b;
  EXPECT_THROW(empty.Read(&b, 1), Error);
  empty.Read(&b, 0);

  std::vector<uint8_t> bytes(4);
  ByteReader r(bytes);
  r.SetOffset(100);
  EXPECT_THROW(r.Read(&b, 1), Error);
  // Offset plus length would wrap round to 1 here and seem to fit in 4 bytes.
  r.SetOffset(static_cast<size_t>(-1));
  EXPECT_THROW(r.Read(&b, 2), Error);
}

}  // namespace kes
