// The game's textures as the build draws them: every one decodes, is square with sides that are
// powers of two (what the texture loader takes), and sprites are cut out by their alpha.
#include <gtest/gtest.h>

#include <stb_image.h>

#include <filesystem>
#include <string>

namespace {

bool PowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

TEST(GameArt, TexturesDecodeWithPowerOfTwoSidesAndSpritesAreCutOut) {
  const std::string dir = std::string(KES_BUILD_DIR) + "/game/art/content/textures/";
  const struct {
    const char* name;
    int w, h;
    bool sprite;  // transparent corners, opaque centre; else opaque everywhere
  } cases[] = {
      {"brick_1", 128, 128, false},  {"brick_2", 128, 128, false},     {"brick_2_cracked", 128, 128, false},
      {"brick_3", 128, 128, false},  {"brick_3_cracked", 128, 128, false}, {"brick_3_broken", 128, 128, false},
      {"brick_hard", 128, 128, false}, {"palette", 256, 256, false},   {"ball", 64, 64, true},
      {"floor", 256, 256, false},   {"wall", 256, 256, false},       {"backdrop", 512, 512, false},
      {"button", 256, 256, true},    {"button_hover", 256, 256, true}, {"button_press", 256, 256, true},
      {"glow", 32, 32, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load((dir + c.name + ".png").c_str(), &w, &h, &n, 4);
    ASSERT_NE(px, nullptr) << "not built";
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_TRUE(PowerOfTwo(w) && w == h);
    auto alpha = [&](int x, int y) { return px[(y * w + x) * 4 + 3]; };
    const int corners[4] = {alpha(0, 0), alpha(w - 1, 0), alpha(0, h - 1), alpha(w - 1, h - 1)};
    for (int a : corners) EXPECT_EQ(a, c.sprite ? 0 : 255);
    EXPECT_GE(alpha(w / 2, h / 2), c.sprite ? 200 : 255);
    stbi_image_free(px);
  }
  EXPECT_TRUE(std::filesystem::exists(dir + "pointer.png"));
}

}  // namespace
