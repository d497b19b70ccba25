// The block walk of the RAR reader over hand-built archives: checks, messages and name rules.
#include <gtest/gtest.h>

#include <map>

#include "ArchiveTestSupport.h"
#include "archive/ContainerWriter.h"
#include "archive/FileTable.h"
#include "archive/RarReader.h"
#include "archive/Source.h"
#include "platform/DebugLog.h"

namespace kes {
namespace {

using test::Bytes;
using test::ErrorText;
using test::RarBuilder;
using test::RawFile;

// The tests compare complete messages, so a change of wording in the reader has to be made here
// too.
constexpr const char* kCorrupt = "Data file is corrupt";
constexpr const char* kSettings = "Unsupported archive settings";
constexpr const char* kMethod = "Unsupported compression method";

using Files = std::map<std::string, std::string>;

// Copies the table into a sorted map of strings, which makes comparisons independent of table
// order and readable when they fail. Building from the iterator range keeps zero bytes.
Files Contents(const FileTable& table) {
  Files files;
  for (const auto& [name, bytes] : table.AllFiles()) files[name] = std::string(bytes.begin(), bytes.end());
  return files;
}

// Sets just the name and the data. Callers then change single fields, such as a flag or a size, to
// get a header that is wrong in one chosen way.
RawFile Stored(std::string name, std::string text) {
  RawFile f;
  f.name = std::move(name);
  f.data = Bytes(text);
  return f;
}

struct Case {
  const char* what;
  std::vector<uint8_t> archive;
  std::string error;  // "" when the archive extracts
  // Files extracted before the damage stay in the table, so many failing cases still expect a.txt
  // here.
  Files files;        // the table afterwards (also after an error)
};

// Builds the list shared by the direct test and the container test. Most failing cases put the
// good file a.txt in front of the damage, which shows both that reading got that far and that
// earlier results are kept.
std::vector<Case> StructureCases() {
  std::vector<Case> cases;
  const RawFile a = Stored("a.txt", "alpha");
  cases.push_back({"plain stored files", RarBuilder::Archive({a, Stored("B.TXT", "beta")}), "",
                   {{"a.txt", "alpha"}, {"b.txt", "beta"}}});
  cases.push_back({"no files", RarBuilder::Archive({}), "", {}});
  cases.push_back({"empty archive", {}, kCorrupt, {}});
  cases.push_back({"marker only", RarBuilder().Marker().Take(), kCorrupt, {}});
  // The first six bytes are those of a genuine marker and the seventh differs, so a check of the
  // "Rar!" text alone would let it through.
  cases.push_back({"wrong marker", Bytes("Rar!\x1a\x07\x01 rest"), kCorrupt, {}});
  cases.push_back({"first block not the main header", RarBuilder().Marker().File(a).End().Take(), kCorrupt, {}});
  // The header declares 13 bytes, but the archive ends after 8 of them.
  cases.push_back({"main header cut short", RarBuilder().Marker().Raw({0, 0, 0x73, 0, 0, 13, 0, 0}).Take(),
                   kCorrupt, {}});
  // These flags are refused at the main header, before a file is read, so the table stays empty.
  for (uint16_t flag : {0x0001, 0x0004, 0x0080})
    cases.push_back({"main header volume/locked/encrypted", RarBuilder().Marker().Main(flag).File(a).End().Take(),
                     kSettings, {}});
  for (uint16_t flag : {0x0002, 0x0008, 0x0010, 0x0100})  // comment, solid, new naming, first volume
    cases.push_back({"harmless main flags", RarBuilder().Marker().Main(flag).File(a).End().Take(), "",
                     {{"a.txt", "alpha"}}});
  cases.push_back({"second main header", RarBuilder().Marker().Main().File(a).Main().End().Take(), kCorrupt,
                   {{"a.txt", "alpha"}}});
  // Running out of data is not a normal end: without an end block the archive counts as corrupt
  // even though its file was complete.
  cases.push_back({"no end block", RarBuilder().Marker().Main().File(a).Take(), kCorrupt, {{"a.txt", "alpha"}}});
  cases.push_back({"end block cut short", RarBuilder().Marker().Main().File(a).Raw({0, 0, 0x7B}).Take(),
                   kCorrupt, {{"a.txt", "alpha"}}});

  // The refusal comes at the file's own header, so the file before it has already been extracted.
  for (uint16_t flag : {0x0001, 0x0002, 0x0004}) {
    RawFile f = Stored("split.txt", "x");
    f.flags |= flag;
    cases.push_back({"split or encrypted file", RarBuilder::Archive({a, f}), kSettings, {{"a.txt", "alpha"}}});
  }
  // The version is checked even for stored data, which needs no decoder. The list has values that
  // are refused on both sides of the accepted one.
  for (uint8_t version : {15, 20, 26, 36}) {
    RawFile f = Stored("old.txt", "x");
    f.unpVer = version;
    cases.push_back({"other unpack version, stored", RarBuilder::Archive({a, f}), kMethod, {{"a.txt", "alpha"}}});
  }
  {
    RawFile folder = Stored("Sub", "");
    // These bits mark a folder. An empty folder entry is exempt from the version check, while the
    // same entry with data, a few lines below, is not.
    folder.flags |= 0x00E0;
    folder.unpVer = 20;
    cases.push_back({"folder entry written with unpack version 20", RarBuilder::Archive({folder, a}), "",
                     {{"sub", ""}, {"a.txt", "alpha"}}});
    RawFile notEmpty = Stored("Sub", "data");
    notEmpty.flags |= 0x00E0;
    notEmpty.unpVer = 20;
    cases.push_back({"folder entry with data keeps the version check", RarBuilder::Archive({notEmpty}), kMethod, {}});
  }
  {
    RawFile f = Stored("sizes.txt", "12345");
    // Stored data is copied unchanged, so its packed and unpacked sizes must agree; here they are
    // 5 and 6.
    f.unpSize = 6;
    cases.push_back({"stored file whose sizes differ", RarBuilder::Archive({a, f}), kCorrupt, {{"a.txt", "alpha"}}});
  }
  {
    RawFile f = Stored("long.txt", "12345");
    f.packSize = 0x7FFFFFF0;
    // Both sizes are raised together, so the entry passes the equal-size rule and fails because
    // its data would end beyond the archive.
    f.unpSize = 0x7FFFFFF0;
    cases.push_back({"file data past the end", RarBuilder::Archive({a, f}), kCorrupt, {{"a.txt", "alpha"}}});
    // In 32-bit arithmetic this size acts as -16: the computed end would fall before the start of
    // the data and seem to lie inside the archive. The bounds check therefore needs wider
    // positions.
    f.packSize = 0xFFFFFFF0;
    f.unpSize = 0xFFFFFFF0;
    cases.push_back({"file data wrapping 32-bit positions", RarBuilder::Archive({f}), kCorrupt, {}});
  }
  // The fields common to all blocks take 7 bytes: CRC 2, type 1, flags 2 and size 2. A smaller
  // HEAD_SIZE cannot be valid, and 0 would leave the walk standing on the same block. The rule is
  // tried on file, unknown and main blocks.
  for (uint16_t headSize : {0, 1, 6}) {
    RawFile f = Stored("f.txt", "x");
    f.headSize = headSize;
    cases.push_back({"file HEAD_SIZE below 7", RarBuilder::Archive({a, f}), kCorrupt, {{"a.txt", "alpha"}}});
    cases.push_back({"other block HEAD_SIZE below 7",
                     RarBuilder().Marker().Main().File(a).Block(0x77, 0, {}, headSize).End().Take(), kCorrupt,
                     {{"a.txt", "alpha"}}});
    cases.push_back({"main HEAD_SIZE below 7",
                     RarBuilder().Marker().Block(kRarMainHeader, 0, {0, 0, 0, 0, 0, 0}, headSize).End().Take(),
                     kCorrupt, {}});
  }
  // Other block kinds.
  cases.push_back({"unknown block without data",
                   RarBuilder().Marker().Main().Block(0x77, 0, {1, 2, 3}).File(a).End().Take(), "",
                   {{"a.txt", "alpha"}}});
  // Flag 0x8000 says that a 4-byte little-endian ADD_SIZE follows the common fields. The value 5
  // covers "01234", so the walk has to land exactly on the file block.
  cases.push_back({"unknown block with ADD_SIZE data",
                   RarBuilder().Marker().Main().Block(0x77, 0x8000, {5, 0, 0, 0}).Raw(Bytes("01234")).File(a).End().Take(),
                   "", {{"a.txt", "alpha"}}});
  for (uint8_t type : {0x75, 0x76, 0x78, 0x79}) {
    cases.push_back({"old comment/authenticity/recovery/signature block",
                     RarBuilder().Marker().Main().Block(type, 0, {9, 9}).File(a).End().Take(), "",
                     {{"a.txt", "alpha"}}});
    // The three data bytes equal the main header's type. If the reader failed to skip them, it
    // would take them for a second main header and report corruption.
    cases.push_back({"old block with long-block data",
                     RarBuilder().Marker().Main().Block(type, 0x8000, {3, 0, 0, 0}).Raw({0x73, 0x73, 0x73}).File(a).End().Take(),
                     "", {{"a.txt", "alpha"}}});
  }
  cases.push_back({"ADD_SIZE past the end",
                   RarBuilder().Marker().Main().File(a).Block(0x77, 0x8000, {0xF0, 0xFF, 0xFF, 0x7F}).End().Take(),
                   kCorrupt, {{"a.txt", "alpha"}}});
  // 0xFFFFFFF5 acts as -11 in 32 bits, and this block's header is 7 + 4 = 11 bytes long. Wrapped
  // positions would lead back to the start of the same block and the walk would never end.
  cases.push_back({"ADD_SIZE wrapping 32-bit positions",
                   RarBuilder().Marker().Main().Block(0x77, 0x8000, {0xF5, 0xFF, 0xFF, 0xFF}).File(a).End().Take(),
                   kCorrupt, {}});
  // HEAD_SIZE is the minimum of 7, but just one of the four ADD_SIZE bytes is there.
  cases.push_back({"ADD_SIZE cut short", RarBuilder().Marker().Main().Raw({0, 0, 0x77, 0, 0x80, 7, 0, 1}).Take(),
                   kCorrupt, {}});
  // Headers whose optional parts run past the end of the archive.
  {
    RawFile f = Stored("x", "");
    f.flags |= 0x0400;  // salt expected after the name
    cases.push_back({"salt past the end", RarBuilder().Marker().Main().File(f).Take(), kCorrupt, {}});
    // The salt is 8 bytes long; with these present the same header is accepted.
    f.afterName = {1, 2, 3, 4, 5, 6, 7, 8};
    cases.push_back({"salt present", RarBuilder::Archive({f}), "", {{"x", ""}}});
  }
  {
    RawFile f = Stored("t", "");
    f.flags |= 0x1000;
    // Modification (nibble 9): 1 extra byte; creation (A): time + 2; access (B): time + 3; archiving: none.
    const uint16_t timeFlags = 0x9AB0;
    // The flag word is stored low byte first, as 0xB0 0x9A. In a nibble the top bit says the time
    // is present and the low two bits count its extra bytes.
    f.afterName = {uint8_t(timeFlags), uint8_t(timeFlags >> 8)};
    // 1 + 6 + 7 = 14 bytes follow the flag word.
    f.afterName.insert(f.afterName.end(), 1 + (4 + 2) + (4 + 3), 0);
    cases.push_back({"extended times present", RarBuilder::Archive({f}), "", {{"t", ""}}});
    // Leaves 13 of the 14 bytes, and with no end block behind them the archive really stops one
    // byte short.
    f.afterName.pop_back();
    cases.push_back({"extended times past the end", RarBuilder().Marker().Main().File(f).Take(), kCorrupt, {}});
  }
  {
    RawFile f = Stored("big.bin", "abc");
    f.flags |= 0x0100;
    cases.push_back({"large sizes with zero high words", RarBuilder::Archive({f}), "", {{"big.bin", "abc"}}});
    // A high word of 1 adds 4 GiB. Both sizes get it so that they still agree, and a reader that
    // dropped the high words would wrongly accept the 3 bytes.
    f.highPack = 1;
    f.highUnp = 1;
    cases.push_back({"large sizes beyond the archive", RarBuilder::Archive({f}), kCorrupt, {}});
  }
  // Names.
  cases.push_back({"names lower-cased with '\\' separators",
                   RarBuilder::Archive({Stored("Textures/Wall.PNG", "w"), Stored("Dir\\Mixed/Sep.TXT", "m")}), "",
                   {{"textures\\wall.png", "w"}, {"dir\\mixed\\sep.txt", "m"}}});
  // The literals are split because "b" and "e" are hexadecimal digits and would be read as part of
  // the \x9C escape. Lower-casing touches ASCII letters alone, so the bytes of the capital U with
  // umlaut stay.
  cases.push_back({"non-ASCII bytes kept as they are",
                   RarBuilder::Archive({Stored("\xC3\x9C" "ber/\xD0\x9F.TXT", "u")}), "",
                   {{"\xC3\x9C" "ber\\\xD0\x9F.txt", "u"}}});
  {
    const char raw[] = "Name.txt\0encoded unicode part";
    // The explicit length keeps the embedded zero, which a plain C string would end at, and the -1
    // drops the literal's own terminator.
    RawFile f = Stored(std::string(raw, sizeof raw - 1), "z");
    cases.push_back({"name ends at its first zero byte", RarBuilder::Archive({f}), "", {{"name.txt", "z"}}});
    RawFile longName = Stored(std::string(1500, 'N'), "l");
    cases.push_back({"name cut to 1023 bytes", RarBuilder::Archive({longName}), "", {{std::string(1023, 'n'), "l"}}});
    // The stored name is cut, yet the data is still found behind all 5000 bytes, so the data
    // position must not depend on the shortened name.
    RawFile huge = Stored(std::string(5000, 'H'), "h");
    cases.push_back({"NAME_SIZE above 4095", RarBuilder::Archive({huge}), "", {{std::string(1023, 'h'), "h"}}});
    RawFile empty = Stored("", "e");
    cases.push_back({"empty name", RarBuilder::Archive({empty}), "", {{"", "e"}}});
    RawFile cut = Stored("abc", "");
    cut.nameSize = 200;
    cases.push_back({"name past the end", RarBuilder().Marker().Main().File(cut).Take(), kCorrupt, {}});
  }
  cases.push_back({"empty file", RarBuilder::Archive({Stored("zero.bin", "")}), "", {{"zero.bin", ""}}});
  // The names become equal once lower-cased. The second content is shorter, so leftovers of the
  // first would show.
  cases.push_back({"a later file of the same name overwrites",
                   RarBuilder::Archive({Stored("Same.txt", "first, longer"), Stored("same.TXT", "second")}), "",
                   {{"same.txt", "second"}}});
  // Sub-blocks.
  {
    // Unlike file names, sub-block names keep their capitals and '/' separators.
    RawFile rr = Stored("RR", "recovery data");
    rr.type = kRarSubBlock;
    RawFile cmtStored = Stored("CMT/Mixed", "comment");
    cmtStored.type = kRarSubBlock;
    cases.push_back({"stored sub-blocks keep their names", RarBuilder::Archive({a, rr, cmtStored}), "",
                     {{"a.txt", "alpha"}, {"RR", "recovery data"}, {"CMT/Mixed", "comment"}}});
    RawFile old = rr;
    old.unpVer = 20;
    cases.push_back({"sub-block with another unpack version", RarBuilder::Archive({a, old}), kMethod,
                     {{"a.txt", "alpha"}}});
    RawFile encrypted = rr;
    encrypted.flags |= 0x0004;
    cases.push_back({"encrypted sub-block", RarBuilder::Archive({encrypted}), kSettings, {}});
  }
  return cases;
}

TEST(RarReader, BlockStructure) {
  for (const Case& c : StructureCases()) {
    // A fresh table for each case keeps entries from leaking into the next one, and EXPECT lets
    // the remaining cases run after a failure.
    FileTable table;
    EXPECT_EQ(ErrorText([&] { ExtractArchive(c.archive, table); }), c.error) << c.what;
    EXPECT_EQ(Contents(table), c.files) << c.what;
  }
}

TEST(RarReader, SameResultsThroughAContainer) {
  for (const Case& c : StructureCases()) {
    // The literal is split because 'E' is a hexadecimal digit and would extend the \x7f escape.
    const std::vector<uint8_t> container = MakeContainer(Bytes("\x7f" "ELF host"), c.archive);
    MemorySource source(container);
    FileTable table;
    EXPECT_EQ(ErrorText([&] { table.Load(source, "c"); }), c.error) << c.what;
    EXPECT_EQ(Contents(table), c.files) << c.what;
  }
}

TEST(RarReader, CompressedSubBlockIsSkippedWithALogLine) {
  RawFile cmt = Stored("CMT", "packed comment bytes");
  cmt.type = kRarSubBlock;
  // 0x33 is a compressing method. Stored sub-blocks become table entries; compressed ones are
  // passed over without starting the decoder.
  cmt.method = 0x33;
  cmt.unpSize = 100;
  std::string log;
  SetLogToStderr(false);
  SetLogSink([&](std::string_view line) { log += line; });
  FileTable table;
  ExtractArchive(RarBuilder::Archive({cmt, Stored("a.txt", "alpha")}), table);
  // The sink refers to the local string, so it has to be removed before the test returns.
  SetLogSink(nullptr);
  SetLogToStderr(true);
  EXPECT_EQ(log, "Kestrane: Skipping compressed archive sub-block CMT\r\n");
  EXPECT_EQ(Contents(table), (Files{{"a.txt", "alpha"}}));
}

TEST(RarReader, UndecodableCompressedFileIsCorrupt) {
  RawFile f = Stored("noise.bin", "these bytes are no compressed stream at all");
  f.method = 0x33;
  f.unpSize = 1000;
  FileTable table;
  EXPECT_EQ(ErrorText([&] { ExtractArchive(RarBuilder::Archive({Stored("a.txt", "alpha"), f}), table); }), kCorrupt);
  // Checks the earlier file alone and leaves open whether the failed file has an entry.
  EXPECT_EQ(table.AllFiles().count("a.txt"), 1u);
}

TEST(RarReader, CompressedFileDeclaringAnUnholdableSizeIsCorrupt) {
  RawFile f = Stored("huge.bin", "a few compressed bytes");
  f.method = 0x33;
  f.flags |= 0x0100;
  // As the high word this gives a size close to 2^63 bytes. It has to be reported as corruption,
  // not as a failed allocation.
  f.highUnp = 0x7FFFFFFF;  // far beyond any memory
  FileTable table;
  EXPECT_EQ(ErrorText([&] { ExtractArchive(RarBuilder::Archive({f}), table); }), kCorrupt);
}

// Memory follows the bytes decoded: a few bytes declaring 4 GiB fail at once and leave nothing held.
TEST(RarReader, CompressedFileDeclaringFarMoreThanItsDataIsCorruptAtOnce) {
  RawFile f = Stored("bomb.bin", "a few compressed bytes");
  f.method = 0x33;
  f.unpSize = 0xFFFFFFFF;
  FileTable table;
  EXPECT_EQ(ErrorText([&] { ExtractArchive(RarBuilder::Archive({f}), table); }), kCorrupt);
  ASSERT_EQ(table.AllFiles().count("bomb.bin"), 1u);
  EXPECT_EQ(table.AllFiles().at("bomb.bin").capacity(), 0u);
}

TEST(RarReader, CompressedFileOfSizeZeroIsAnEmptyEntry) {
  RawFile f = Stored("nothing.bin", "");
  // The method says compressed, but with no bytes to produce the empty data must not reach the
  // decoder as an error.
  f.method = 0x35;
  FileTable table;
  ExtractArchive(RarBuilder::Archive({f}), table);
  EXPECT_EQ(Contents(table), (Files{{"nothing.bin", ""}}));
}

TEST(RarReader, WalkReportsHeaders) {
  RawFile f = Stored("Dir/File.txt", "abc");
  f.flags |= 0x0010;
  std::vector<RarFileHeader> seen;
  WalkArchive(RarBuilder::Archive({f}), [&](const RarFileHeader& h) { seen.push_back(h); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, "dir\\file.txt");
  // The marker takes 7 bytes and the main header 13. Positions count from the start of the
  // archive, and the data begins right after the file header.
  EXPECT_EQ(seen[0].blockStart, 20u);
  EXPECT_EQ(seen[0].dataOffset, 20u + seen[0].headSize);
  EXPECT_EQ(seen[0].packSize, 3u);
  EXPECT_EQ(seen[0].fileCrc, Crc32(Bytes("abc")));
  EXPECT_TRUE(seen[0].Solid());
  EXPECT_TRUE(seen[0].Stored());
}

}  // namespace
}  // namespace kes
