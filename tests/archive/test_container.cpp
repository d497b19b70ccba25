// Container layout: scrambling, trailer, sources and loading progress.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <numeric>

#include "ArchiveTestSupport.h"
#include "archive/ContainerFormat.h"
#include "archive/ContainerWriter.h"
#include "archive/FileTable.h"
#include "archive/Progress.h"
#include "archive/Source.h"

namespace kes {
namespace {

using test::ErrorText;

// Records every progress value reported while alive.
class ProgressLog {
 public:
  // The hook is a single global that points into this object. Tests create the log before the
  // source, so no report is missed.
  ProgressLog() {
    SetLoadingProgressHook([this](int p) { values.push_back(p); });
  }
  ~ProgressLog() { SetLoadingProgressHook(nullptr); }
  std::vector<int> values;
};

// Tries all 65,536 pairs of key and byte, so no pair can lose information.
TEST(Scrambling, EveryByteAndKeyRoundTrips) {
  for (int d = 0; d < 256; ++d)
    for (int p = 0; p < 256; ++p)
      ASSERT_EQ(UnscrambleByte(ScrambleByte(uint8_t(p), uint8_t(d)), uint8_t(d)), p) << "d=" << d << " p=" << p;
}

TEST(Scrambling, ReaderFollowsTheThreeSteps) {
  // x = stored XOR d; rotate left by R within 8 bits; plain = x - d (mod 256).
  for (int d = 0; d < 256; ++d)
    for (int s = 0; s < 256; ++s) {
      const unsigned x = unsigned(s ^ d);
      // The left shift pushes bits above the low eight; the mask drops them after the right shift
      // has brought them back in at the bottom.
      const unsigned r = ((x << kScrambleRotation) | (x >> (8 - kScrambleRotation))) & 0xFF;
      ASSERT_EQ(UnscrambleByte(uint8_t(s), uint8_t(d)), uint8_t(r - unsigned(d)));
    }
}

TEST(Scrambling, BuffersMatchTheByteTransform) {
  std::vector<uint8_t> plain(100);
  std::iota(plain.begin(), plain.end(), uint8_t(200));
  // The offsets lie around multiples of 16, around the point where the key wraps at 256, and above
  // 32 bits. The sizes do the same for lengths, including 0.
  for (uint64_t offset : {0ull, 1ull, 15ull, 16ull, 255ull, 256ull + 77, (1ull << 40) + 3}) {
    for (size_t n : {0u, 1u, 15u, 16u, 17u, 33u, 100u}) {
      std::vector<uint8_t> buffer(plain.begin(), plain.begin() + n);
      Scramble(buffer.data(), n, offset);
      for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(buffer[i], ScrambleByte(plain[i], uint8_t(offset + i))) << offset << " " << n << " " << i;
      Unscramble(buffer.data(), n, offset);
      ASSERT_TRUE(std::equal(buffer.begin(), buffer.end(), plain.begin())) << offset << " " << n;
    }
  }
}

TEST(Scrambling, KeyIsTheArchiveOffsetModulo256) {
  std::vector<uint8_t> plain(700);
  std::iota(plain.begin(), plain.end(), uint8_t(7));
  std::vector<uint8_t> whole = plain;
  Scramble(whole.data(), whole.size(), 0);
  // Scrambling a slice that starts at offset 300 gives the same bytes as the whole at 300.
  std::vector<uint8_t> slice(plain.begin() + 300, plain.end());
  // Offset 300 means that the first key is 300 - 256 = 44. Passing 0 here would scramble the slice
  // with the wrong keys.
  Scramble(slice.data(), slice.size(), 300);
  EXPECT_TRUE(std::equal(slice.begin(), slice.end(), whole.begin() + 300));
  Unscramble(whole.data(), whole.size(), 0);
  EXPECT_EQ(whole, plain);
}

TEST(Scrambling, StoredFormIsStable) {
  // Containers already written must stay readable: pin the transform and the trailer.
  std::vector<uint8_t> marker(std::begin(kRarMarker), std::end(kRarMarker));
  // The second byte traced back: 0x4D XOR key 1 is 0x4C, rotated left by 3 it is 0x62, and minus 1
  // it is 0x61, the 'a' of "Rar!".
  Scramble(marker.data(), marker.size(), 0);
  EXPECT_EQ(marker, (std::vector<uint8_t>{0x4A, 0x4D, 0x8C, 0x87, 0xC7, 0x84, 0xC6}));
  EXPECT_EQ(MakeTrailer(20), 0x6B3D9A6Du);
  EXPECT_EQ(ArchiveLengthFromTrailer(MakeTrailer(123456)), 123456u);
  // The largest permitted length must survive the cast to 32 bits and the way back.
  EXPECT_EQ(ArchiveLengthFromTrailer(MakeTrailer(uint32_t(kMaxArchiveLength))), kMaxArchiveLength);
}

TEST(MemorySource, FindsTheArchiveBehindTheHost) {
  const std::vector<uint8_t> host = test::Bytes("#!host bytes of any length");
  const std::vector<uint8_t> archive = test::Bytes("Rar!\x1a\x07 plain archive bytes");
  const std::vector<uint8_t> container = MakeContainer(host, archive);
  // A container is the host, the scrambled archive and a 4-byte trailer, with nothing between
  // them.
  ASSERT_EQ(container.size(), host.size() + archive.size() + 4);
  MemorySource source(container);
  EXPECT_EQ(source.ArchiveStart(), host.size());
  EXPECT_EQ(source.ArchiveEnd(), host.size() + archive.size());
  // A new source already stands at the start of the archive, and positions count from the start of
  // the container, host included.
  EXPECT_EQ(source.Tell(), host.size());
  std::vector<uint8_t> read(archive.size());
  // Split in two to show that the key carries on from one read to the next.
  source.Read(read.data(), 5);
  source.Read(read.data() + 5, read.size() - 5);
  EXPECT_EQ(read, archive);
  // Seeking back re-derives the key from the position.
  source.Seek(host.size() + 3);
  uint8_t b = 0;
  source.Read(&b, 1);
  EXPECT_EQ(b, archive[3]);
}

TEST(MemorySource, BadTrailersAndShortReads) {
  // Three bytes cannot hold the 4-byte trailer.
  EXPECT_EQ(ErrorText([] { MemorySource s(test::Bytes("abc")); }), "Data file is corrupt");
  // A length beyond the file.
  std::vector<uint8_t> c = MakeContainer({}, test::Bytes("0123456789"));
  // Claims 11 bytes of archive where only 10 stand before the trailer, so the start would lie
  // before the container.
  const uint32_t t = MakeTrailer(11);
  std::memcpy(c.data() + c.size() - 4, &t, 4);
  EXPECT_EQ(ErrorText([&] { MemorySource s(c); }), "Data file is corrupt");
  // Reading past the end of the container.
  const std::vector<uint8_t> ok = MakeContainer({}, test::Bytes("0123456789"));
  MemorySource s(ok);
  std::vector<uint8_t> buf(20);
  // The container holds 10 + 4 = 14 bytes, so a read of 15 passes even the trailer.
  EXPECT_EQ(ErrorText([&] { s.Read(buf.data(), 15); }), "Data file is corrupt");
}

TEST(FileSource, FailsWithDataFileIsCorrupt) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "tiny", test::Bytes("abc"));
  std::vector<uint8_t> longTrailer = MakeContainer(test::Bytes("host"), test::Bytes("archive"));
  longTrailer.back() ^= 0x40;  // L far beyond the file
  test::WriteFileBytes(dir / "long", longTrailer);
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"missing file", dir / "missing"},
      {"shorter than a trailer", dir / "tiny"},
      {"length beyond the file", dir / "long"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ErrorText([&] { FileSource s(c.path); }), "Data file is corrupt") << c.what;
}

// A FIFO would block in open() until a writer comes: refused at once, like a folder.
TEST(FileSource, RefusesWhatIsNoRegularFile) {
  test::TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, dir.Path().string(), std::string("/dev/null")})
    EXPECT_EQ(ErrorText([&] { FileSource s(path); }), "Data file is not a regular file") << path;
}

TEST(FileSource, ReadsUnscrambledBytesFromTheArchiveStart) {
  test::TempDir dir;
  std::vector<uint8_t> archive(1000);
  // The counting pattern starts again after 256 bytes, just as the key does.
  std::iota(archive.begin(), archive.end(), uint8_t(0));
  test::WriteFileBytes(dir / "c", MakeContainer(test::Bytes("HOSTHOST"), archive));
  FileSource source(dir / "c");
  EXPECT_EQ(source.Tell(), 8u);
  std::vector<uint8_t> read(1000);
  source.Read(read.data(), read.size());
  EXPECT_EQ(read, archive);
  EXPECT_EQ(source.Tell(), 1008u);
  uint8_t extra[8];
  // Only the 4 trailer bytes remain.
  EXPECT_EQ(ErrorText([&] { source.Read(extra, 8); }), "Data file is corrupt");
}

TEST(Progress, SmallReadsReportStepsOfAtLeastNine) {
  const std::vector<uint8_t> container = MakeContainer({}, std::vector<uint8_t>(1000, 1));
  ProgressLog log;
  MemorySource source(container);
  uint8_t b[7];
  for (int i = 0; i < 142; ++i) source.Read(b, 7);  // 994 bytes
  // 142 * 7 + 6 = 1000, so the reads end exactly at the end of the archive. A value is reported
  // once it is at least 9 above the last one: position 91 gives 9 and position 182 gives 18.
  source.Read(b, 6);
  // percent = position * 100 / 1000 at positions 7, 14, ...; 100 at the end is only 1 above 99.
  EXPECT_EQ(log.values, (std::vector<int>{9, 18, 27, 36, 45, 54, 63, 72, 81, 90, 99}));
  ASSERT_FALSE(log.values.empty());
  int last = 0;
  for (int p : log.values) {
    EXPECT_GE(p, last + 9);
    last = p;
  }
  EXPECT_LE(log.values.back(), 100);
  // A last value of 90 could not stand, because 100 at the end would be 10 above it and would be
  // reported too.
  EXPECT_GE(log.values.back(), 91);
}

TEST(Progress, OneReadOfTheWholeArchiveReportsHundredOnce) {
  const std::vector<uint8_t> container = MakeContainer(test::Bytes("host"), std::vector<uint8_t>(5000, 2));
  ProgressLog log;
  MemorySource source(container);
  std::vector<uint8_t> all(5000);
  source.Read(all.data(), all.size());
  // Progress is worked out after a read, so one big read gives one report and no steps in between.
  EXPECT_EQ(log.values, std::vector<int>{100});
}

TEST(Progress, LargeArchivesUse64BitArithmetic) {
  // 64 MB archive in a sparse file: (position - S) * 100 overflows 32 bits above about 42 MB.
  test::TempDir dir;
  const std::string path = dir / "big";
  const uint64_t length = 64u << 20;
  {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate sets the size without writing data. The archive reads as zero bytes, whose content
    // does not matter here; only the trailer behind it is really written.
    ASSERT_EQ(ftruncate(fd, off_t(length)), 0);
    const uint32_t t = MakeTrailer(uint32_t(length));
    ASSERT_EQ(pwrite(fd, &t, 4, off_t(length)), 4);
    close(fd);
  }
  ProgressLog log;
  FileSource source(path);
  std::vector<uint8_t> chunk(1 << 20);
  for (uint64_t done = 0; done < length; done += chunk.size()) source.Read(chunk.data(), chunk.size());
  std::vector<int> expected;
  int last = 0;
  for (uint64_t mb = 1; mb <= 64; ++mb) {
    const int p = int(mb * 100 / 64);
    // The same rule applied to whole megabytes: 6 of 64 gives 9, 12 gives 18, 17 gives 26 and is
    // skipped, 18 gives 28.
    if (p >= last + 9) expected.push_back(last = p);
  }
  EXPECT_EQ(log.values, expected);
  EXPECT_EQ(log.values.back(), 93);  // 100 is only 7 above it
}

// With a length of 0 there is nothing to take a percentage of, so no value may be reported. The
// trailer itself is valid; loading fails because only its 4 bytes remain where the 7-byte marker
// should be.
TEST(Progress, EmptyArchiveReportsNothingAndFailsTheMarkerTest) {
  const std::vector<uint8_t> container = MakeContainer(test::Bytes("just a host"), {});
  ProgressLog log;
  FileTable table;
  MemorySource source(container);
  EXPECT_EQ(ErrorText([&] { table.Load(source, ""); }), "Data file is corrupt");
  EXPECT_TRUE(log.values.empty());
}

}  // namespace
}  // namespace kes
