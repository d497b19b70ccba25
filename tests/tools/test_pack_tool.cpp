// kestrane-pack as a program: pack, wrap, list and extract, and its answers to bad input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "ArchiveTestSupport.h"
#include "ToolTestSupport.h"
#include "archive/ContainerWriter.h"
#include "archive/Crc32.h"

namespace kes {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Quote;
using test::TempDir;
using test::ToolRun;

// Builds folders, archives and containers in temporary directories, runs the pack tool on them as
// a child process and checks its exit status, its output and the files it leaves. Each test starts
// from a fresh directory, so no state passes between them. Expected listings are put together from
// the input bytes with their own CRC, and an extracted folder is read back into a map so that it
// can be compared as a whole. Containers with unusual entry names are written directly through the
// archive library, so that list and extract meet them without pack's own checks coming first.
ToolRun RunTool(const std::vector<std::string>& args) { return test::RunTool("kestrane-pack", args); }

void Put(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  test::WriteFileBytes(path.string(), bytes);
}

// The tree of regular files under root: relative path -> bytes.
std::map<std::string, std::vector<uint8_t>> Tree(const fs::path& root) {
  // Only regular files get an entry, so an empty folder does not show up in a comparison. Keys use
  // '/' and are relative to root, which makes trees under different roots comparable.
  std::map<std::string, std::vector<uint8_t>> tree;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) tree[e.path().lexically_relative(root).generic_string()] = test::ReadFileBytes(e.path());
  return tree;
}

// v must be in 0..15.
char Hex(int v) { return "0123456789ABCDEF"[v]; }

std::string ListLine(size_t size, const std::vector<uint8_t>& bytes, const std::string& name) {
  const uint32_t crc = Crc32(bytes);
  std::string hex;
  // Takes the highest four bits first and keeps leading zeros, so a CRC of 0x2A gives 0000002A.
  for (int shift = 28; shift >= 0; shift -= 4) hex += Hex((crc >> shift) & 0xF);
  std::string sizeText = std::to_string(size);
  // Right-aligns the size in 12 columns: "20" gets ten spaces before it. The size may have at most
  // 12 digits, or the unsigned subtraction would wrap.
  return std::string(12 - sizeText.size(), ' ') + sizeText + "  " + hex + "  " + name + "\n";
}

TEST(PackTool, PackListExtractRoundTrip) {
  TempDir dir;
  const fs::path src = dir.Path() / "src";
  // The fixed seed gives the same bytes in each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::vector<uint8_t> noise(100000);
  for (uint8_t& b : noise) b = uint8_t(rng());
  // Covers mixed case, an empty file, spaces, deep folders, zero bytes and names outside ASCII.
  // The binary literal needs its length of 4, since it starts with a zero byte and would otherwise
  // end there. The split in "\xBC" "ber" keeps b and e from being read as further hex digits of
  // the escape.
  const std::map<std::string, std::vector<uint8_t>> files = {
      {"Scripts/Main.py", Bytes("import kx\r\nprint('hi')\r\n")},
      {"Textures/Wall.PNG", noise},
      {"empty.txt", {}},
      {"sub dir/with space.txt", Bytes("spaced")},
      {"deep/a/b/c/d.bin", Bytes(std::string("\0\1\2\3", 4))},
      {"\xC3\xBC" "ber/\xE5\x90\x8D.txt", Bytes("unicode")},
  };
  for (const auto& [name, bytes] : files) Put(src / name, bytes);

  const std::string container = dir / "game.dat";
  ToolRun run = RunTool({"pack", src.string(), "-o", container});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  // Names as the engine stores them: lower case, '\' separators; listed in table order.
  std::map<std::string, std::string> lines;  // table name -> line
  // The map sorts by the normalised name, not by the name on disk, and this is the order the
  // listing has to follow.
  for (const auto& [name, bytes] : files) {
    std::string tableName = NormaliseFileName(name);
    lines[tableName] = ListLine(bytes.size(), bytes, tableName);
  }
  std::string want = "        Size  CRC-32    Name\n";
  size_t total = 0;
  for (const auto& [name, line] : lines) want += line;
  for (const auto& [name, bytes] : files) total += bytes.size();
  want += std::to_string(files.size()) + " files, " + std::to_string(total) + " bytes\n";
  run = RunTool({"list", container});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, want);

  const fs::path out = dir.Path() / "out";
  run = RunTool({"extract", container, out.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The case on disk is not restored: Textures/Wall.PNG is stored as textures\wall.png and has to
  // come out as textures/wall.png.
  std::map<std::string, std::vector<uint8_t>> lowered;
  for (const auto& [name, bytes] : files) {
    std::string lower = NormaliseFileName(name);
    std::replace(lower.begin(), lower.end(), '\\', '/');
    lowered[lower] = bytes;
  }
  // Comparing whole maps also catches files that should not be there, not just missing or changed
  // ones.
  EXPECT_EQ(Tree(out), lowered);
}

TEST(PackTool, HostStaysRunnable) {
  TempDir dir;
  Put(dir.Path() / "data/music.txt", Bytes("theme.ogg"));
  // A program that does nothing and exits with 0, so running the packed copy has a plain result to
  // check.
  const std::string host = "/bin/true";
  const std::string out = dir / "packed";
  ToolRun run = RunTool({"pack", dir / "data", "-o", out, "--host", host});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto hostBytes = test::ReadFileBytes(host);
  const auto packed = test::ReadFileBytes(out);
  // This has to stop the test when it fails, because the comparison below reads as many bytes from
  // packed as the host has.
  ASSERT_GT(packed.size(), hostBytes.size());
  EXPECT_TRUE(std::equal(hostBytes.begin(), hostBytes.end(), packed.begin()));
  struct stat st {};
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_EQ(std::system(Quote(out).c_str()), 0);
  // The archive now lies behind the bytes of an executable, and list must still find it there.
  run = RunTool({"list", out});
  EXPECT_NE(run.out.find("music.txt"), std::string::npos) << run.err;
}

TEST(PackTool, WrapsCompressedArchives) {
  TempDir dir;
  const std::string out = dir / "ppmd.dat";
  ToolRun run = RunTool({"wrap", test::FixturePath("ppmd.rar"), "-o", out});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  run = RunTool({"list", out});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("       20111  5E05A663  testdir\\libarchiveaddingtest.html\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("          20  BEC8A242  testdir\\test.txt\n"), std::string::npos) << run.out;
  run = RunTool({"extract", out, dir / "x"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The listing shows the CRC for the entry, while this one is computed from the extracted bytes,
  // so it proves that decompression gave the right content.
  EXPECT_EQ(Crc32(test::ReadFileBytes(dir / "x/testdir/libarchiveaddingtest.html")), 0x5E05A663u);
}

TEST(PackTool, FolderEntriesBecomeFolders) {
  TempDir dir;
  const std::string out = dir / "subdirs.dat";
  ASSERT_EQ(RunTool({"wrap", test::FixturePath("subdirs.rar"), "-o", out}).exitCode, 0);
  const ToolRun run = RunTool({"extract", out, dir / "x"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The folder itself must exist after extraction, apart from the files that are checked below.
  EXPECT_TRUE(fs::is_directory(dir.Path() / "x/sub/dir1"));
  EXPECT_EQ(test::ReadFileBytes(dir / "x/sub/dir1/file1.txt").size(), 6u);
  EXPECT_EQ(Crc32(test::ReadFileBytes(dir / "x/sub/with space/long fn.txt")), 0x71B7247Du);
}

// Status 2 marks a wrong command line, status 1 input or output that cannot be used. The cases
// share one output path, and none of them may create it.
TEST(PackTool, BadInput) {
  TempDir dir;
  Put(dir.Path() / "data/a.txt", Bytes("a"));
  // Both names become a.txt once lowered, so they would claim the same entry. Setting this up
  // needs a file system that tells case apart.
  Put(dir.Path() / "cased/A.txt", Bytes("1"));
  Put(dir.Path() / "cased/a.TXT", Bytes("2"));
  Put(dir.Path() / "text.txt", Bytes("no archive here"));
  // Names the engine would read differently, or that extract refuses.
  Put(dir.Path() / "same/a\\b", Bytes("1"));
  // A backslash is an ordinary character in a POSIX file name, so this file in folder a and the
  // single file above are distinct on disk, yet both are stored as a\b.
  Put(dir.Path() / "same/a/b", Bytes("2"));
  Put(dir.Path() / "dots/..\\evil.txt", Bytes("x"));
  // File systems commonly limit one path component to 255 bytes, so the long name is made of five
  // parts: 5 * 251 + 1 = 1256 bytes relative to the packed folder, above the limit of 1023.
  const std::string part(250, 'n');
  Put(dir.Path() / "long" / part / part / part / part / part / "f", Bytes("x"));
  // Opening a FIFO for reading normally waits for a writer, and there is none here. A tool that
  // opened it without looking at its type first would hang the test.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Builds an archive with a single entry of the given name, which allows names that no file on
  // disk could have.
  const auto rar = [](std::string name) {
    test::RawFile f;
    f.name = std::move(name);
    f.data = Bytes("x");
    return test::RarBuilder::Archive({f});
  };
  // The explicit length of 14 keeps the zero byte and what follows it; a plain literal would end
  // after "visible".
  test::WriteFileBytes(dir / "zero.rar", rar(std::string("visible\0hidden", 14)));
  test::WriteFileBytes(dir / "dots.rar", rar("a\\..\\..\\evil.txt"));
  test::WriteFileBytes(dir / "long.rar", rar(std::string(1100, 'n')));
  const std::string out = dir / "out.dat";
  const std::string old = test::FixturePath("old-version-20.rar");
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  } cases[] = {
      {{}, 2, "Usage"},
      {{"frobnicate"}, 2, "unknown command frobnicate"},
      {{"pack", dir / "data"}, 2, "missing -o OUT"},
      {{"pack", dir / "data", "-o"}, 2, "-o needs a value"},
      {{"pack", dir / "data", "-o", out, "--bogus"}, 2, "unknown option --bogus"},
      {{"pack", dir / "missing", "-o", out}, 1, "is not a folder"},
      {{"pack", dir / "text.txt", "-o", out}, 1, "is not a folder"},
      {{"pack", dir / "cased", "-o", out}, 1, "differ only in case"},
      {{"pack", dir / "same", "-o", out}, 1, "give the same name a\\b"},
      {{"pack", dir / "dots", "-o", out}, 1, "extract refuses"},
      {{"pack", dir / "long", "-o", out}, 1, "longer than 1023 bytes"},
      {{"pack", dir / "data", "-o", out, "--host", dir / "fifo"}, 1, "Cannot read host"},
      {{"wrap", dir / "fifo", "-o", out}, 1, "not a regular file"},
      {{"wrap", dir / "zero.rar", "-o", out}, 1, "holds a zero byte"},
      {{"wrap", dir / "dots.rar", "-o", out}, 1, "extract refuses"},
      {{"wrap", dir / "long.rar", "-o", out}, 1, "longer than 1023 bytes"},
      {{"list", dir / "fifo"}, 1, "Data file is not a regular file"},
      {{"pack", dir / "data", "-o", out, "--host", dir / "no-host"}, 1, "Cannot read host"},
      {{"pack", dir / "data", "-o", dir / "no/such/folder/out"}, 1, "Cannot write"},
      {{"list"}, 2, "list takes one CONTAINER"},
      {{"list", dir / "text.txt"}, 1, "Data file is corrupt"},
      {{"list", dir / "missing"}, 1, "no such file"},
      {{"extract", dir / "text.txt"}, 2, "extract takes CONTAINER and DIR"},
      {{"extract", dir / "text.txt", dir / "x"}, 1, "Data file is corrupt"},
      {{"wrap", dir / "text.txt", "-o", out}, 1, "not a RAR 2.9 archive"},
      {{"wrap", old, "-o", out}, 1, "Unsupported compression method"},
      {{"wrap", test::FixturePath("volume-part1.rar"), "-o", out}, 1, "Unsupported archive settings"},
      {{"wrap", test::FixturePath("truncated.rar"), "-o", out}, 1, "Data file is corrupt"},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunTool(c.args);
    std::string shown;
    // Puts the command line into the failure messages, since the cases run in one loop and could
    // not be told apart otherwise.
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(run.exitCode, c.exitCode) << shown << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << shown << run.err;
    EXPECT_FALSE(fs::exists(out)) << shown;
  }
  // Nothing half-written is left next to the outputs.
  for (const auto& e : fs::directory_iterator(dir.Path()))
    EXPECT_EQ(e.path().filename().string().find(".kestrane-pack-"), std::string::npos) << e.path();

  // --no-check wraps anyway; the engine's reader then refuses the container.
  ASSERT_EQ(RunTool({"wrap", old, "-o", out, "--no-check"}).exitCode, 0);
  // Skipping the check moves the refusal from wrap to the reader, so the same message now has to
  // come from list.
  const ToolRun list = RunTool({"list", out});
  EXPECT_EQ(list.exitCode, 1);
  EXPECT_NE(list.err.find("Unsupported compression method"), std::string::npos) << list.err;
}

// Links are followed only to regular files inside the folder; each other link is skipped with a
// warning and the pack goes on.
TEST(PackTool, PackSkipsLinksThatLeadNowhereOrOutside) {
  TempDir dir;
  const fs::path src = dir.Path() / "src";
  Put(src / "a.txt", Bytes("a"));
  Put(dir.Path() / "outside.txt", Bytes("secret"));
  fs::create_directories(dir.Path() / "outside-folder");
  Put(dir.Path() / "outside-folder/o.txt", Bytes("o"));
  // A relative target is resolved from the folder of the link, so this one leads to src/a.txt and
  // stays inside.
  fs::create_symlink("a.txt", src / "inside-link.txt");
  fs::create_symlink(dir.Path() / "outside.txt", src / "outside-link.txt");
  fs::create_symlink("missing.txt", src / "dangling.txt");
  // A link to itself can never be resolved; the tool has to skip it like a dangling one and not
  // fail.
  fs::create_symlink("loop.txt", src / "loop.txt");
  fs::create_directory_symlink(dir.Path() / "outside-folder", src / "folder-link");
  const std::string out = dir / "out.dat";
  const ToolRun run = RunTool({"pack", src, "-o", out});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const char* name : {"outside-link.txt", "dangling.txt", "loop.txt", "folder-link"})
    EXPECT_NE(run.err.find(std::string("skipping the link ") + (src / name).string()), std::string::npos)
        << name << ": " << run.err;
  const ToolRun list = RunTool({"list", out});
  // The link that stays inside is packed as a file of its own with the bytes of its target, so
  // both lines have the same size and CRC and the total is 2 bytes. The skipped links must not
  // appear at all.
  EXPECT_EQ(list.out, "        Size  CRC-32    Name\n" +
                          ListLine(1, Bytes("a"), "a.txt") + ListLine(1, Bytes("a"), "inside-link.txt") +
                          "2 files, 2 bytes\n");
}

TEST(PackTool, ListEscapesControlCharacters) {
  TempDir dir;
  const std::vector<ArchiveFile> files = {{"bad\x1B[2J\r\nname\x7F", Bytes("x")}};
  WriteContainerFile(dir / "c.dat", "", WriteStoredArchive(files));
  const ToolRun run = RunTool({"list", dir / "c.dat"});
  EXPECT_EQ(run.exitCode, 0);
  // The J of the name is lowered like the rest of it, but the hex digits of the escapes stay upper
  // case, so the escaping must come after the lowering. Written raw, these bytes could control the
  // terminal or break the line in two.
  EXPECT_NE(run.out.find("  bad\\x1B[2j\\x0D\\x0Aname\\x7F\n"), std::string::npos) << run.out;
}

// Help that was asked for is a success and leaves stderr empty, unlike a call without a command,
// which has its usage text on stderr and status 2.
TEST(PackTool, HelpGoesToStandardOutput) {
  const ToolRun run = RunTool({"--help"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find("kestrane-pack pack DIR -o OUT [--host EXE]"), std::string::npos);
  EXPECT_TRUE(run.err.empty());
}

TEST(PackTool, ExtractRefusesNamesThatLeaveTheFolder) {
  // The names climb at once, climb after first going down, are just "..", or start at the root,
  // with both kinds of separator. In a\..\..\evil.txt one step down and two up end one level above
  // the target.
  const char* names[] = {"..\\evil.txt", "a\\..\\..\\evil.txt", "..", "\\evil.txt", "/evil.txt", "a/../../evil.txt"};
  for (const char* name : names) {
    TempDir dir;
    // The good entry comes first on purpose: a tool that checked names while writing would already
    // have left good.txt behind when it met the second one.
    const std::vector<ArchiveFile> files = {{"good.txt", Bytes("good")}, {name, Bytes("evil")}};
    WriteContainerFile(dir / "c.dat", "", WriteStoredArchive(files));
    // The target lies two levels deep, so a file that climbs one level lands in inner, where the
    // tree check below finds it.
    fs::create_directories(dir.Path() / "inner/out");
    const ToolRun run = RunTool({"extract", dir / "c.dat", dir / "inner/out"});
    EXPECT_EQ(run.exitCode, 1) << name;
    EXPECT_NE(run.err.find("Refusing to extract"), std::string::npos) << name << ": " << run.err;
    // Nothing at all is written, inside or outside.
    EXPECT_TRUE(Tree(dir.Path() / "inner").empty()) << name;
    EXPECT_FALSE(fs::exists(dir.Path() / "evil.txt")) << name;
  }
}

TEST(PackTool, ExtractDoesNotFollowSymbolicLinks) {
  TempDir dir;
  // The name itself has nothing to refuse. It leads outside only because the target folder already
  // holds a link called linked, so this must be noticed on disk and not in the name.
  const std::vector<ArchiveFile> files = {{"linked\\x.txt", Bytes("x")}};
  WriteContainerFile(dir / "c.dat", "", WriteStoredArchive(files));
  fs::create_directories(dir.Path() / "outside");
  fs::create_directories(dir.Path() / "out");
  fs::create_directory_symlink(dir.Path() / "outside", dir.Path() / "out/linked");
  const ToolRun run = RunTool({"extract", dir / "c.dat", dir / "out"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("symbolic link"), std::string::npos) << run.err;
  // The exit status alone would not show whether x.txt had been written through the link before
  // the tool gave up.
  EXPECT_TRUE(fs::is_empty(dir.Path() / "outside"));
}

}  // namespace
}  // namespace kes
