/*
 * Checks that values written through one SettingsKey reach another key opened on the same
 * directory, and what survives when the file on disk is damaged or a folder stands in its place.
 * The tests keep their state in files: most write with one key, alter the bytes behind its back,
 * then open a new key and look at what it reads. Those that count log lines route the log into a
 * local vector and put the sink back afterwards. The last test looks at the process environment
 * instead.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/DebugLog.h"

#include "platform/Settings.h"

namespace kes {
namespace {
namespace fs = std::filesystem;

// The folder is named after the process and the running test, so tests running side by side do not
// share files. The path is only cleared, not created; the first write through a key has to do
// that.
struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() / ("kes-settings-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path);
  }
  ~TempDir() { fs::remove_all(path); }
};

}  // namespace

TEST(Settings, TypedValuesSurviveAReopenAndNamesIgnoreCase) {
  TempDir dir;
  const std::vector<uint8_t> binary = {0, 1, 0xFF, 0, '\r', '\n', 0};
  {
    SettingsKey key("SOFTWARE\\Tolvern\\Quillmoor", dir.path);
    EXPECT_FALSE(key.GetDword("Music Volume"));
    // The top bit is set (as a signed number this is -2000), so a sign or range conversion on the
    // way would show.
    ASSERT_TRUE(key.SetDword("Music Volume", 0xFFFFF830));
    ASSERT_TRUE(key.SetBinary("Data", binary));
    ASSERT_TRUE(key.SetString("Name", std::string("a\0b", 3)));
  }
  SettingsKey again("software\\tolvern\\QUILLMOOR", dir.path);
  EXPECT_EQ(again.GetDword("music volume"), 0xFFFFF830u);
  EXPECT_EQ(again.GetBinary("DATA"), binary);
  EXPECT_EQ(again.GetString("name"), std::string("a\0b", 3));
  EXPECT_FALSE(again.GetDword("Data"));  // wrong type
  EXPECT_TRUE(again.Remove("Data"));
  EXPECT_FALSE(SettingsKey("Software\\Tolvern\\Quillmoor", dir.path).GetBinary("Data"));
  // Written atomically: no temporary file is left beside the key's file.
  size_t files = 0;
  // Three spellings of the key name were used above, so a count of one also means that they share
  // a file.
  for (const auto& e : fs::recursive_directory_iterator(dir.path)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

TEST(Settings, KeysStayInsideTheDirectory) {
  TempDir dir;
  SettingsKey key("..\\..\\etc\\passwd", dir.path);
  EXPECT_TRUE(key.SetDword("x", 1));
  // Both paths are resolved before the comparison, so .. parts or a symbolic link in the temporary
  // path cannot distort the prefix test.
  const std::string file = fs::weakly_canonical(key.FilePath()).string();
  EXPECT_EQ(file.rfind(fs::weakly_canonical(dir.path).string(), 0), 0u) << file;
}

TEST(Settings, DamagedFileReadsAsEmptyOrUpToTheDamage) {
  TempDir dir;
  std::string path;
  {
    SettingsKey key("k", dir.path);
    key.SetDword("a", 7);
    key.SetBinary("b", std::vector<uint8_t>(100, 9));
    path = key.FilePath();
  }
  const auto size = fs::file_size(path);
  for (uintmax_t cut : {uintmax_t{0}, uintmax_t{5}, size - 50, size - 1}) {
    fs::resize_file(path, cut);
    SettingsKey damaged("k", dir.path);
    EXPECT_FALSE(damaged.GetBinary("b")) << cut;
  }
  std::ofstream(path, std::ios::binary) << "garbage that is no settings file";
  EXPECT_FALSE(SettingsKey("k", dir.path).GetDword("a"));
}

// Damage keeps every entry that can be read; the damaged file goes aside, byte for byte, before
// the key is written again; each file is logged once.
TEST(Settings, DamagedFileKeepsWhatCanBeReadAndIsKeptAside) {
  TempDir dir;
  // Four entries of 17 bytes each after the 8-byte magic: a at 8, b at 25, c at 42, d at 59.
  const struct {
    const char* what;
    std::function<void(std::string&)> damage;
    // Letters of the entries that must still read back. Setting f[28] breaks b, yet reading picks
    // up again at c, giving acd; cutting to 70 bytes leaves d 11 of its 17, giving abc.
    std::string kept;
  } cases[] = {
      {"a length in the middle runs past the end", [](std::string& f) { f[25 + 3] = '\x7F'; }, "acd"},
      {"bytes inserted between entries", [](std::string& f) { f.insert(42, "xyz"); }, "abcd"},
      {"the magic damaged", [](std::string& f) { f[0] = 'X'; }, "abcd"},
      {"cut in the last entry", [](std::string& f) { f.resize(70); }, "abc"},
      {"no settings file at all", [](std::string& f) { f = "plain text"; }, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case has a key of its own, because a file is logged once and every case expects a line.
    const std::string name = "k" + std::to_string(n++);
    std::string path;
    {
      SettingsKey key(name, dir.path);
      // Each value is its name's character code, 97 for a, so an entry read under the wrong name
      // does not count as kept.
      for (const char* v : {"a", "b", "c", "d"}) ASSERT_TRUE(key.SetDword(v, static_cast<uint32_t>(v[0])));
      path = key.FilePath();
    }
    std::string bytes;
    {
      std::ifstream in(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_EQ(bytes.size(), 76u);
    c.damage(bytes);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    std::vector<std::string> log;
    SetLogSink([&](std::string_view line) { log.emplace_back(line); });
    SetLogToStderr(false);
    std::string kept;
    {
      SettingsKey again(name, dir.path);
      for (const char* v : {"a", "b", "c", "d"})
        if (again.GetDword(v) == static_cast<uint32_t>(v[0])) kept += v;
    }
    // This opens the same damaged file a second time, so the single log line expected below covers
    // both openings.
    SettingsKey key(name, dir.path);
    ASSERT_TRUE(key.SetDword("e", 5));
    SetLogSink(nullptr);
    SetLogToStderr(true);
    EXPECT_EQ(kept, c.kept) << c.what;
    ASSERT_EQ(log.size(), 1u) << c.what;
    EXPECT_NE(log[0].find("Settings file " + path + " cannot be read whole"), std::string::npos) << log[0];
    std::ifstream aside(path + ".damaged", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), std::istreambuf_iterator<char>()), bytes) << c.what;
    SettingsKey rewritten(name, dir.path);
    EXPECT_EQ(rewritten.GetDword("e"), 5u) << c.what;
    // Writing e must carry the surviving entries into the new file and must not bring back the
    // lost ones.
    for (const char* v : {"a", "b", "c", "d"})
      EXPECT_EQ(rewritten.GetDword(v).has_value(), std::string(c.kept).find(v) != std::string::npos) << c.what << v;
  }
}

// A folder where the key's file belongs: defaults, one log line with the path, and the next write
// moves the folder aside.
TEST(Settings, FolderInPlaceOfTheFileStartsWithDefaults) {
  TempDir dir;
  const std::string path = SettingsKey("Folder", dir.path).FilePath();
  fs::create_directories(path + "/inside");
  std::vector<std::string> log;
  SetLogSink([&](std::string_view line) { log.emplace_back(line); });
  SetLogToStderr(false);
  SettingsKey key("Folder", dir.path);
  EXPECT_FALSE(key.GetDword("x"));
  EXPECT_TRUE(key.SetDword("x", 3));
  // The sink refers to the local vector, so it is removed before that goes away. The first ASSERT
  // comes after this point, so an early return cannot leave it set.
  SetLogSink(nullptr);
  SetLogToStderr(true);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find(path + " cannot be read whole (a folder is in its place)"), std::string::npos) << log[0];
  EXPECT_EQ(SettingsKey("Folder", dir.path).GetDword("x"), 3u);
  EXPECT_TRUE(fs::is_directory(path + ".damaged/inside"));
}

}  // namespace kes

namespace kes {

// Every variable of the tests' environment arrives: the settings and HOME are the build's own.
TEST(TestEnvironment, SettingsAndHomeStayInTheBuildFolder) {
  // ASSERT ends the test on a missing variable, since building a std::string from a null pointer
  // further down would be undefined.
  for (const char* name : {"SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "KESTRANE_CONFIG_DIR", "HOME"})
    ASSERT_NE(std::getenv(name), nullptr) << name;
  EXPECT_STREQ(std::getenv("SDL_AUDIODRIVER"), "dummy");
  const std::string build = KES_BUILD_DIR;
  EXPECT_EQ(SettingsDirectory(), build + "/test-config");
  EXPECT_EQ(std::string(std::getenv("HOME")), build + "/test-home");
}

}  // namespace kes
