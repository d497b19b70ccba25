// The file table: loading, lookups, taking and copying.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "ArchiveTestSupport.h"
#include "archive/ContainerWriter.h"
#include "archive/FileTable.h"
#include "archive/RarReader.h"
#include "archive/Source.h"

namespace kes {
namespace {

using test::Bytes;
using test::ErrorText;

// The host bytes in front keep the archive from starting at offset 0.
std::vector<uint8_t> ContainerOf(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<ArchiveFile> entries;
  for (const auto& [name, text] : files) entries.push_back({name, Bytes(text)});
  return MakeContainer(Bytes("host"), WriteStoredArchive(entries));
}

// The container and the source are gone when this returns, so tests that use the result also show
// that the table keeps its own bytes.
FileTable Loaded(const std::vector<std::pair<std::string, std::string>>& files, const std::string& name = "") {
  const std::vector<uint8_t> container = ContainerOf(files);
  MemorySource source(container);
  FileTable table;
  table.Load(source, name);
  return table;
}

// Loading turns '/' into '\' and folds names to lower case; a lookup folds only the case of the
// request. "Textures/Wall.PNG" is thus found as "textures\wall.png" but not under the name it was
// packed with. Spaces are not trimmed.
TEST(FileTable, LookupRules) {
  FileTable table = Loaded({{"scenes.bin", "S"}, {"Textures/Wall.PNG", "W"}, {"Sub\\Dir\\X.Txt", "X"}});
  const struct {
    const char* request;
    bool found;
    const char* bytes;
  } cases[] = {
      {"scenes.bin", true, "S"},
      {"SCENES.BIN", true, "S"},
      {"Scenes.Bin", true, "S"},
      {"textures\\wall.png", true, "W"},
      {"Textures\\Wall.PNG", true, "W"},
      {"textures/wall.png", false, ""},  // '/' is not turned into '\' on lookup
      {"Textures/Wall.PNG", false, ""},
      {"sub\\dir\\x.txt", true, "X"},
      {"scenes.bin ", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    // A miss must leave the caller's buffer alone, so it starts with content that would reveal a
    // change.
    std::vector<uint8_t> out = Bytes("untouched");
    EXPECT_EQ(table.Copy(c.request, out), c.found) << c.request;
    EXPECT_EQ(out, c.found ? Bytes(c.bytes) : Bytes("untouched")) << c.request;
  }
}

TEST(FileTable, OnlyAsciiLettersFoldCase) {
  FileTable table;
  // Insert returns a reference to the entry's bytes, and the assignment fills it.
  table.Insert("\xc3\xa9t\xc3\xa9.txt") = Bytes("e");  // "été.txt" in UTF-8
  std::vector<uint8_t> out;
  EXPECT_TRUE(table.Copy("\xc3\xa9T\xc3\xa9.TXT", out));
  // The two letters differ only in their second byte, 0xA9 against 0x89. Neither is an ASCII
  // letter, so they stay different.
  EXPECT_FALSE(table.Copy("\xc3\x89t\xc3\x89.txt", out));  // "ÉtÉ": no locale-dependent folding
}

TEST(FileTable, TakeMovesTheBytesOutOnce) {
  FileTable table = Loaded({{"demo_script.bin", "commands"}, {"music.txt", "track.ogg"}});
  std::vector<uint8_t> out;
  ASSERT_TRUE(table.Take("demo_script.bin", out));
  EXPECT_EQ(out, Bytes("commands"));
  out = Bytes("previous");
  // The second Take still succeeds and replaces the old content of out with nothing. A result of
  // true therefore means that the name exists, not that bytes were delivered.
  EXPECT_TRUE(table.Take("DEMO_SCRIPT.BIN", out));  // entry stays, without bytes
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(table.AllFiles().size(), 2u);
  // Copy leaves the bytes for a later Take.
  ASSERT_TRUE(table.Copy("music.txt", out));
  EXPECT_EQ(out, Bytes("track.ogg"));
  ASSERT_TRUE(table.Take("music.txt", out));
  EXPECT_EQ(out, Bytes("track.ogg"));
}

TEST(FileTable, EmptyTableFindsNothing) {
  FileTable table;
  std::vector<uint8_t> out = Bytes("kept");
  EXPECT_FALSE(table.Take("anything", out));
  EXPECT_FALSE(table.Copy("anything", out));
  EXPECT_EQ(out, Bytes("kept"));
  EXPECT_TRUE(table.ContainerName().empty());
}

TEST(FileTable, InsertKeepsOneEntryPerName) {
  FileTable table;
  table.Insert("a.txt") = Bytes("first");
  // The second Insert returns the bytes of the existing entry, so the assignment replaces them.
  table.Insert("a.txt") = Bytes("second");
  EXPECT_EQ(table.AllFiles().size(), 1u);
  std::vector<uint8_t> out;
  EXPECT_TRUE(table.Copy("a.txt", out));
  EXPECT_EQ(out, Bytes("second"));
}

TEST(FileTable, ClearEmptiesTheTableAndTheName) {
  FileTable table = Loaded({{"a", "1"}}, "mods/extra.dat");
  EXPECT_EQ(table.ContainerName(), "mods/extra.dat");
  table.Clear();
  EXPECT_TRUE(table.Empty());
  // An emptied table must not go on naming the container it came from.
  EXPECT_TRUE(table.ContainerName().empty());
  std::vector<uint8_t> out;
  EXPECT_FALSE(table.Take("a", out));
}

TEST(FileTable, LoadReplacesThePreviousContent) {
  FileTable table = Loaded({{"old.txt", "old"}}, "first");
  const std::vector<uint8_t> second = ContainerOf({{"new.txt", "new"}});
  MemorySource source(second);
  table.Load(source, "second");
  std::vector<uint8_t> out;
  // Contents are not merged: names that only the first container had are gone.
  EXPECT_FALSE(table.Copy("old.txt", out));
  EXPECT_TRUE(table.Copy("new.txt", out));
  EXPECT_EQ(table.ContainerName(), "second");
}

TEST(FileTable, FailedLoadLeavesTheTableEmpty) {
  FileTable table = Loaded({{"old.txt", "old"}});
  test::TempDir dir;
  // The old content is dropped even though the new file cannot be opened, so a caller cannot go on
  // with stale files after an error.
  EXPECT_EQ(ErrorText([&] { table.Load(dir / "missing", "missing"); }), "Data file is corrupt");
  EXPECT_TRUE(table.Empty());
}

TEST(FileTable, LoadsAContainerFile) {
  test::TempDir dir;
  std::vector<uint8_t> data(300000);
  // The i / 256 term makes neighbouring 256-byte blocks differ, so a block read from the wrong
  // place is noticed.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + i / 256);
  const std::vector<ArchiveFile> files = {{"Data/Big.bin", data}, {"empty.txt", {}}};
  WriteContainerFile(dir / "c.dat", "", WriteStoredArchive(files));
  FileTable table;
  table.Load(dir / "c.dat", "c.dat");
  std::vector<uint8_t> out;
  ASSERT_TRUE(table.Take("data\\big.bin", out));
  EXPECT_EQ(out, data);
  // An empty file is an entry like the others and is found, in contrast to a missing name.
  ASSERT_TRUE(table.Take("empty.txt", out));
  EXPECT_TRUE(out.empty());
}

TEST(FileTable, ManyFilesAcrossReadWindows) {
  // Sizes around the reader's 64 KiB header window: headers and data straddle its edges.
  std::vector<ArchiveFile> files;
  uint32_t seed = 1;
  for (int i = 0; i < 300; ++i) {
    // A fixed seed and wrapping unsigned arithmetic give the same sizes on each run, so a failure
    // can be repeated.
    seed = seed * 1103515245 + 12345;
    // Every fiftieth file, 6 in all, has at least 70,000 bytes and is larger than the window. The
    // rest stay below 700 bytes, so many headers fall into one window.
    const size_t size = i % 50 == 0 ? 70000 + seed % 70000 : seed % 700;
    std::vector<uint8_t> bytes(size);
    for (size_t k = 0; k < size; ++k) bytes[k] = uint8_t(k * 13 + i);
    files.push_back({"dir" + std::to_string(i % 7) + "/File" + std::to_string(i) + ".bin", std::move(bytes)});
  }
  const std::vector<uint8_t> archive = WriteStoredArchive(files);
  test::TempDir dir;
  WriteContainerFile(dir / "c", "", archive);
  FileTable fromFile;
  fromFile.Load(dir / "c", "c");
  FileTable inMemory;
  // Reads the same archive straight from memory, so any difference between the tables comes from
  // the file and container side.
  ExtractArchive(archive, inMemory);
  ASSERT_EQ(fromFile.AllFiles().size(), files.size());
  EXPECT_TRUE(fromFile.AllFiles() == inMemory.AllFiles());
  for (const ArchiveFile& f : files) {
    std::vector<uint8_t> out;
    // i % 7 is a single digit, so the '/' is always at index 4. It is replaced by '\', the
    // separator that the table stores.
    ASSERT_TRUE(fromFile.Copy(f.name.substr(0, 4) + "\\" + f.name.substr(5), out)) << f.name;
    EXPECT_EQ(out, f.bytes) << f.name;
  }
}

TEST(FileTable, LoadReportsProgressInSteps) {
  std::vector<ArchiveFile> files;
  for (int i = 0; i < 40; ++i) files.push_back({"f" + std::to_string(i), std::vector<uint8_t>(50000, uint8_t(i))});
  test::TempDir dir;
  WriteContainerFile(dir / "c", "", WriteStoredArchive(files));
  std::vector<int> reported;
  // The hook refers to the local vector, so it is removed right after the load and before any
  // ASSERT can leave the test.
  SetLoadingProgressHook([&](int p) { reported.push_back(p); });
  FileTable table;
  table.Load(dir / "c", "");
  SetLoadingProgressHook(nullptr);
  // One read may move the progress by more than 9, so the test asks for a minimum number of
  // reports and not for exact values.
  ASSERT_GE(reported.size(), 5u);
  int last = 0;
  for (int p : reported) {
    EXPECT_GE(p, last + 9);
    last = p;
  }
  EXPECT_GE(reported.back(), 91);
  EXPECT_LE(reported.back(), 100);
}

// A helper program that loads its own executable's container and prints what it holds; here it
// is given a container appended to a copy of itself.
TEST(FileTable, EmptyPathReadsTheProgramsOwnExecutable) {
  test::TempDir dir;
  const std::vector<ArchiveFile> files = {{"Hello.TXT", Bytes("hello from the container")}};
  const std::string packed = dir / "self_reader";
  // The helper program serves as the host and the archive goes behind it. The result is run below,
  // so it has to remain an executable program.
  WriteContainerFile(packed, KES_SELF_READER, WriteStoredArchive(files));
  // The quotes allow for spaces in the temporary path, and 2>&1 puts anything written to stderr
  // into the compared output.
  FILE* pipe = popen(("'" + packed + "' 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  std::array<char, 256> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), pipe)) output.append(buf.data(), n);
  // pclose returns a wait status, so the exit code must be taken out with the macros below.
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  // The name comes back in lower case because loading folds it; the text is 24 bytes long.
  EXPECT_EQ(output, "hello.txt 24 hello from the container\n");

  // The helper alone carries no container.
  pipe = popen((std::string("'") + KES_SELF_READER + "' 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  output.clear();
  while (size_t n = fread(buf.data(), 1, buf.size(), pipe)) output.append(buf.data(), n);
  pclose(pipe);
  // The last four bytes of the bare program do not lead to an archive, so loading fails with the
  // usual message.
  EXPECT_EQ(output, "error: Data file is corrupt\n");
}

}  // namespace
}  // namespace kes
