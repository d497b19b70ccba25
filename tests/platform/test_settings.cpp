#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Settings.h"

namespace kes {
namespace {
namespace fs = std::filesystem;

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
  for (const auto& e : fs::recursive_directory_iterator(dir.path)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

TEST(Settings, KeysStayInsideTheDirectory) {
  TempDir dir;
  SettingsKey key("..\\..\\etc\\passwd", dir.path);
  EXPECT_TRUE(key.SetDword("x", 1));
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

}  // namespace kes

namespace kes {

// Every variable of the tests' environment arrives: the settings and HOME are the build's own.
TEST(TestEnvironment, SettingsAndHomeStayInTheBuildFolder) {
  for (const char* name : {"SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "KESTRANE_CONFIG_DIR", "HOME"})
    ASSERT_NE(std::getenv(name), nullptr) << name;
  EXPECT_STREQ(std::getenv("SDL_AUDIODRIVER"), "dummy");
  const std::string build = KES_BUILD_DIR;
  EXPECT_EQ(SettingsDirectory(), build + "/test-config");
  EXPECT_EQ(std::string(std::getenv("HOME")), build + "/test-home");
}

}  // namespace kes
