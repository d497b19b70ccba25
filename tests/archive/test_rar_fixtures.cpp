// Real archives written by the RAR archiver (shared fixtures), wrapped into containers and loaded
// from files as the engine loads them.
#include <gtest/gtest.h>

#include <map>

#include "ArchiveTestSupport.h"
#include "archive/ContainerWriter.h"
#include "archive/Crc32.h"
#include "archive/FileTable.h"
#include "archive/RarReader.h"

namespace kes {
namespace {

// One row of the table an archive should leave behind. Names are written as the table keeps them,
// in lower case with '\\' between folders, and the CRC is taken over the extracted bytes.
struct Expected {
  std::string name;
  size_t size;
  uint32_t crc;
};

struct Fixture {
  // Looked up through FixturePath. The part before the first dot also becomes the test's name, so
  // two rows must not share it.
  const char* file;
  std::string error;             // "" when it extracts
  std::vector<Expected> files;   // the whole table afterwards
  std::vector<uint8_t> prefix;   // first bytes of the first file, if checked
  const char* knownDecoderGap;   // why libunarr may fail this case
};

// GoogleTest finds this by argument lookup and prints the file name in reports instead of a raw
// dump of the struct.
void PrintTo(const Fixture& f, std::ostream* os) { *os << f.file; }

// Rows that end in an error list no files, so the table has to be empty afterwards. Folders appear
// as entries of size 0 with CRC 0, which is the CRC-32 of no bytes. Non-ASCII names are spelled as
// UTF-8 byte escapes. The order of files within a row does not matter, because the test compares
// sorted maps.
const Fixture kFixtures[] = {
    {"encrypted-files.rar", "Unsupported archive settings", {}, {}, nullptr},
    {"encrypted-headers.rar", "Unsupported archive settings", {}, {}, nullptr},
    {"filter-e8e9-delta.rar", "", {{"bsdcat.exe", 204288, 0x4DB10349}}, {0x4D, 0x5A, 0x90, 0x00}, nullptr},
    {"lowdist-reset.rar",
     "",
     {{"lowdist-reset.bin", 64, 0x6FF838DC}},
     {},
     "libunarr 1.0.1 keeps a pending low-distance repeat across a table switch and runs out of input"},
    {"old-version-20.rar", "Unsupported compression method", {}, {}, nullptr},
    {"ppmd.rar",
     "",
     {{"libarchiveaddingtest.html", 20111, 0x5E05A663},
      {"testdir\\test.txt", 20, 0xBEC8A242},
      {"testdir\\libarchiveaddingtest.html", 20111, 0x5E05A663}},
     {},
     nullptr},
    {"solid-unicode-names.rar",
     "",
     {{"\xD1\x83\xD0\xB8\xD0\xB8\xD0\xBE\xD0\xBE\xD1\x82\xD0\xB8\xD0\xB2\xD0\xBB.txt", 2, 0x6751FC53},
      {"\xF0\x9D\x90\x80\xF0\x9D\x90\x81\xF0\x9D\x90\x81\xF0\x9D\x90\x82.txt", 2, 0x6751FC53}},
     {},
     nullptr},
    {"solid.rar", "", {{"stest1.txt", 2048, 0xC5B7E6A2}, {"stest2.txt", 2048, 0xC5B7E6A2}}, {}, nullptr},
    {"subdirs.rar",
     "",
     {{"sub\\dir2\\file2.txt", 6, 0xC904A4C7},
      {"sub\\with space\\long fn.txt", 8, 0x71B7247D},
      {"sub\\\xC3\xBC\xC8\xB5\xC4\xA9\xC3\xB6\xE1\xB8\x8B\xC3\xA8\\file.txt", 5, 0x2FEC89C1},
      {"sub\\dir1\\file1.txt", 6, 0xE229F704},
      {"sub\\dir2", 0, 0},
      {"sub\\with space", 0, 0},
      {"sub\\empty", 0, 0},
      {"sub\\\xC3\xBC\xC8\xB5\xC4\xA9\xC3\xB6\xE1\xB8\x8B\xC3\xA8", 0, 0},
      {"sub\\dir1", 0, 0},
      {"sub", 0, 0}},
     {},
     nullptr},
    {"truncated.rar", "Data file is corrupt", {}, {}, nullptr},
    {"volume-part1.rar", "Unsupported archive settings", {}, {}, nullptr},
};

class RarFixture : public ::testing::TestWithParam<Fixture> {};

TEST_P(RarFixture, ExtractsFromAContainerFile) {
  const Fixture& f = GetParam();
  const std::vector<uint8_t> archive = test::ReadFileBytes(test::FixturePath(f.file));
  test::TempDir dir;
  const std::string path = dir / "container";
  WriteContainerFile(path, "", archive);

  FileTable table;
  // ErrorText gives the failure message, or "" when the load succeeds, so one comparison covers
  // both kinds of row.
  const std::string error = test::ErrorText([&] { table.Load(path, path); });
  // Skips only for a row that carries a gap note and fails with exactly this message. Another
  // error still reaches the assertion below, and a decoder without the gap goes through the full
  // check.
  if (f.knownDecoderGap && error == "Data file is corrupt")
    GTEST_SKIP() << f.file << ": " << f.knownDecoderGap;
  ASSERT_EQ(error, f.error);

  // Comparing whole maps catches surplus entries as well as missing or altered ones, which looking
  // up the expected names alone would not.
  std::map<std::string, std::pair<size_t, uint32_t>> got, want;
  for (const auto& [name, bytes] : table.AllFiles()) got[name] = {bytes.size(), Crc32(bytes)};
  for (const Expected& e : f.files) want[e.name] = {e.size, e.crc};
  EXPECT_EQ(got, want);

  // Every extracted file matches the FILE_CRC of its header.
  if (f.error.empty())
    WalkArchive(archive, [&](const RarFileHeader& h) {
      std::vector<uint8_t> bytes;
      // An ASSERT inside the lambda returns from the lambda alone: the failure is recorded and the
      // walk goes on with the next header.
      ASSERT_TRUE(table.Copy(h.name, bytes)) << h.name;
      EXPECT_EQ(Crc32(bytes), h.fileCrc) << h.name;
    });
  if (!f.prefix.empty()) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(table.Copy(f.files[0].name, bytes));
    // std::equal reads as many bytes from the file as the prefix holds, so a shorter file has to
    // stop the test here.
    ASSERT_GE(bytes.size(), f.prefix.size());
    EXPECT_TRUE(std::equal(f.prefix.begin(), f.prefix.end(), bytes.begin()));
  }
}

INSTANTIATE_TEST_SUITE_P(Archiver, RarFixture, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& param) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names: "filter-e8e9-delta.rar" is cut at the dot and becomes
                           // "filter_e8e9_delta".
                           std::string name = param.param.file;
                           name = name.substr(0, name.find('.'));
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// Spells out the content that the fixture table checks by CRC, so a wrong decode shows which bytes
// differ. It extracts straight from memory, with no container involved.
TEST(RarFixtureDetails, LowDistanceResetBytes) {
  const std::vector<uint8_t> archive = test::ReadFileBytes(test::FixturePath("lowdist-reset.rar"));
  FileTable table;
  const std::string error = test::ErrorText([&] { ExtractArchive(archive, table); });
  if (error == "Data file is corrupt") GTEST_SKIP() << "libunarr 1.0.1 cannot decode lowdist-reset.rar";
  ASSERT_EQ(error, "");
  std::vector<uint8_t> want;
  // The four runs hold 40, 6, 3 and 15 bytes, together the 64 bytes listed for this file in
  // kFixtures.
  for (int b = 0x00; b <= 0x27; ++b) want.push_back(uint8_t(b));
  for (int b = 0x02; b <= 0x07; ++b) want.push_back(uint8_t(b));
  for (int b = 0x0D; b <= 0x0F; ++b) want.push_back(uint8_t(b));
  for (int b = 0x28; b <= 0x36; ++b) want.push_back(uint8_t(b));
  std::vector<uint8_t> got;
  ASSERT_TRUE(table.Copy("lowdist-reset.bin", got));
  EXPECT_EQ(got, want);
}

TEST(RarFixtureDetails, SolidFilesDecodeInOrderAfterAStoredFileInFront) {
  // A stored file placed before a solid archive's files shifts every block; the decoder still
  // continues the solid state from the first compressed file to the second.
  const std::vector<uint8_t> solid = test::ReadFileBytes(test::FixturePath("solid.rar"));
  test::RawFile front;
  front.name = "front.txt";
  front.data = test::Bytes("stored in front");
  test::RarBuilder b;
  // 0x0008 is the solid flag of the main header. It has to be set here because the copied blocks
  // do not bring their own main header along.
  b.Marker().Main(0x0008).File(front);
  // The solid archive's two file blocks, taken as they are.
  b.Raw(std::vector<uint8_t>(solid.begin() + 20, solid.begin() + 214));
  const std::vector<uint8_t> archive = b.End().Take();
  FileTable table;
  ExtractArchive(archive, table);
  std::vector<uint8_t> bytes;
  // The second solid file is the telling one, since its data can be decoded only with the state
  // left by stest1.txt.
  ASSERT_TRUE(table.Copy("stest2.txt", bytes));
  EXPECT_EQ(Crc32(bytes), 0xC5B7E6A2u);
  ASSERT_TRUE(table.Copy("front.txt", bytes));
  EXPECT_EQ(bytes, test::Bytes("stored in front"));
}

TEST(RarFixtureDetails, StoredAndCompressedFilesMixedInAContainer) {
  // Stored files around a compressed one: the reader streams the stored data from the container
  // and reads the whole archive into memory only when the compressed file needs the decoder.
  const std::vector<uint8_t> fixture = test::ReadFileBytes(test::FixturePath("filter-e8e9-delta.rar"));
  std::vector<uint8_t> big(150000);
  // The i >> 9 term shifts the pattern by one every 512 bytes: byte 0 is 0 and byte 512 is 1.
  // Without it the data would repeat every 256 bytes, and a chunk streamed from the wrong offset
  // could go unnoticed.
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 31 + (i >> 9));
  test::RawFile first;
  first.name = "first.bin";
  first.data = big;
  test::RawFile last;
  last.name = "last.txt";
  last.data = test::Bytes("after the compressed file");
  test::RarBuilder b;
  b.Marker().Main().File(first);
  // Offset 20 skips the 7-byte marker and the 13-byte main header, which the builder has already
  // written. The range ends before the fixture's end block, so last.txt can still follow.
  b.Raw(std::vector<uint8_t>(fixture.begin() + 20, fixture.begin() + 94294));
  const std::vector<uint8_t> archive = b.File(last).End().Take();

  test::TempDir dir;
  WriteContainerFile(dir / "c", "", archive);
  FileTable table;
  table.Load(dir / "c", "c");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(table.Copy("first.bin", bytes));
  EXPECT_EQ(bytes, big);
  ASSERT_TRUE(table.Copy("bsdcat.exe", bytes));
  EXPECT_EQ(Crc32(bytes), 0x4DB10349u);
  // Reading the last file correctly shows that the position after the compressed block is right
  // again for streaming.
  ASSERT_TRUE(table.Copy("last.txt", bytes));
  EXPECT_EQ(bytes, test::Bytes("after the compressed file"));
}

}  // namespace
}  // namespace kes
