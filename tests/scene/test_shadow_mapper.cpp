// Mapped lights: light and shadow maps, the projection passes with each blending type, and the
// fall-backs of devices without depth textures, blend stages or blend operations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gfx/Display.h"
#include "platform/DeviceReset.h"
#include "render/Target.h"
#include "scene/SceneRenderer.h"
#include "scene/ShadowMapper.h"
#include "SceneRenderSupport.h"
#include "SceneTestSupport.h"

namespace kes::test {
namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBase = 64;  // ambient 0x404040 on the white receiver

// A white receiver plane at z = 0 seen by a wide camera at (0, 0, -10); a mapped light at
// (-6, 0, -8) looking straight at it and a small caster at (-5, 2, -4) whose shadow falls on
// x -6..-2, y 2..6 of the receiver, away from where the camera sees the caster itself.
std::string ShadowScene(const std::string& light, const std::string& extra = "") {
  return "geometry \"plane.geo\" { plane 80 80 subdivide 4 }\n"
         "geometry \"small.geo\" { plane 2 2 }\n"
         "scene \"s\" {\n"
         "  material \"m\" { texture \"tex.dds\" }\n"
         "  object \"t\" group {}\n"
         "  object \"lt\" group { position -6 0 0 }\n"
         "  object \"cam\" camera { position 0 0 -10 target \"t\" fov 1.8 far 1000 }\n"
         "  object \"floor\" mesh { geometry \"plane.geo\" material \"m\" flags 1 }\n"
         "  object \"caster\" mesh { geometry \"small.geo\" material \"m\" position -5 2 -4 flags 2 }\n" +
         (light.empty() ? std::string() : "  object \"l\" mapped-light { position -6 0 -8 target \"lt\" cone 2.0 " + light + " }\n") +
         extra + "}\n";
}

// Pixels of the 64 × 64 frame: where the receiver is under the light, in the caster's shadow,
// and lit by the light outside the shadow.
constexpr int kUnderX = 17, kUnderY = 32;
constexpr int kShadowX = 22, kShadowY = 22;

class ShadowTest : public SceneRenderTest {
 protected:
  std::vector<uint32_t> FrameOf(const std::string& light, const std::map<std::string, uint32_t>& textures,
                                const char* caps = nullptr, const Files& extra = {}) {
    Load(ShadowScene(light), textures, 64, 64, caps, extra);
    return Frame("s");
  }
  // Pixels equal (within 1) to the frame without the light.
  static std::vector<bool> Unlit(const std::vector<uint32_t>& frame, const std::vector<uint32_t>& without) {
    std::vector<bool> out(frame.size());
    for (size_t i = 0; i < frame.size(); ++i) out[i] = Near(frame[i], Channel(without[i], 16), Channel(without[i], 8), Channel(without[i], 0), 1);
    return out;
  }
};

TEST_F(ShadowTest, ColourLightMapLightsTheReceiverAndLeavesTheShadowAsWithoutTheLight) {
  const std::vector<uint32_t> without = FrameOf("", {{"tex.dds", kWhite}});
  ASSERT_TRUE(Near(At(without, kUnderX, kUnderY), kBase, kBase, kBase)) << Rgb(At(without, kUnderX, kUnderY));
  const std::vector<uint32_t> lit = FrameOf("light_type 1", {{"tex.dds", kWhite}, {"spot.dds", kWhite}});
  EXPECT_TRUE(Near(At(lit, kUnderX, kUnderY), 255, 255, 255, 0)) << Rgb(At(lit, kUnderX, kUnderY)) << log;
  EXPECT_EQ(At(lit, kShadowX, kShadowY) & 0xFFFFFF, At(without, kShadowX, kShadowY) & 0xFFFFFF)
      << Rgb(At(lit, kShadowX, kShadowY));
  // The shadow is there at all: between its corners every pixel matches the unlit frame, and
  // the lit frame brightens the receiver elsewhere.
  const std::vector<bool> unlit = Unlit(lit, without);
  int shadowed = 0, brightened = 0;
  for (size_t i = 0; i < unlit.size(); ++i) (unlit[i] ? shadowed : brightened) += 1;
  EXPECT_GT(brightened, 1000);
  EXPECT_GT(shadowed, 30);
  ASSERT_EQ(preview->Shadows().Slots().size(), 1u);
  EXPECT_EQ(preview->Shadows().DepthBits(0), 0);
}

TEST_F(ShadowTest, DepthShadowMapGivesTheColourMapsShadowWithinOnePixel) {
  const std::vector<uint32_t> colour = FrameOf("light_type 1", {{"tex.dds", kWhite}, {"spot.dds", kWhite}});
  const std::vector<uint32_t> depth = FrameOf("light_type 2", {{"tex.dds", kWhite}, {"spot.dds", kWhite}});
  ASSERT_GT(preview->Shadows().DepthBits(0), 0) << "the device offers depth textures";
  const std::vector<uint32_t> without = FrameOf("", {{"tex.dds", kWhite}});
  const std::vector<bool> a = Unlit(colour, without), b = Unlit(depth, without);
  EXPECT_TRUE(b[kShadowY * 64 + kShadowX]);
  EXPECT_TRUE(Near(At(depth, kUnderX, kUnderY), 255, 255, 255, 0)) << Rgb(At(depth, kUnderX, kUnderY));
  int differing = 0;
  for (int y = 1; y < 63; ++y)
    for (int x = 1; x < 63; ++x) {
      const size_t i = static_cast<size_t>(y) * 64 + x;
      if (a[i] == b[i]) continue;
      ++differing;
      bool edge = false;  // a neighbour of the other kind within one pixel
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) edge = edge || a[i + dy * 64 + dx] == b[i];
      EXPECT_TRUE(edge) << "pixel " << x << "," << y;
    }
  EXPECT_LT(differing, 40);
}

struct FallbackCase {
  const char* what;
  const char* light;
  const char* caps;
  const char* sameAs;  // the light whose frame on the full device this one must equal
};

class ShadowFallbacks : public ShadowTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(ShadowFallbacks, DrawLikeTheSimplerLight) {
  const FallbackCase& c = GetParam();
  const std::map<std::string, uint32_t> textures = {{"tex.dds", kWhite}, {"spot.dds", 0xFFC0C0C0}};
  const std::vector<uint32_t> expected = FrameOf(c.sameAs, textures);
  const std::vector<uint32_t> reduced = FrameOf(c.light, textures, c.caps);
  EXPECT_EQ(reduced, expected) << c.what << "\n" << log;
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ShadowFallbacks,
    ::testing::Values(
        FallbackCase{"two blend stages: colour light map", "light_type 2", "maxTextureBlendStages=2", "light_type 1"},
        FallbackCase{"two textures: colour light map", "light_type 2", "maxSimultaneousTextures=2", "light_type 1"},
        FallbackCase{"no blend operations: maximum adds", "light_type 0 blending_type 1", "primitiveMiscCaps-=BLENDOP",
                     "light_type 0 blending_type 0"},
        FallbackCase{"no blend operations: subtract adds", "light_type 2 blending_type 2",
                     "primitiveMiscCaps-=BLENDOP", "light_type 2 blending_type 0"}),
    [](const auto& param) { return "Case" + std::to_string(param.index); });

struct BlendCase {
  int32_t blending;
  int expected;  // under the light; cookie 192, receiver 64
};

class ShadowBlending : public ShadowTest, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(ShadowBlending, ProjectionCombinesTheCookieWithTheImage) {
  // Straight under the light the diffuse term is 1: the source is the cookie s = 0.753.
  // 0 add s × s + d, 1 max(s, d), 2 d − s, 3 d × s.
  const BlendCase& c = GetParam();
  const std::vector<uint32_t> f =
      FrameOf("light_type 0 blending_type " + std::to_string(c.blending), {{"tex.dds", kWhite}, {"spot.dds", 0xFFC0C0C0}});
  const uint32_t p = At(f, kUnderX, kUnderY);
  EXPECT_TRUE(Near(p, c.expected, c.expected, c.expected, 2)) << c.blending << ": " << Rgb(p) << log;
  EXPECT_TRUE(preview->Shadows().Slots().empty()) << "a light without shadows takes no slot";
}

INSTANTIATE_TEST_SUITE_P(Types, ShadowBlending,
                         ::testing::Values(BlendCase{0, 64 + 145}, BlendCase{1, 192}, BlendCase{2, 0},
                                           BlendCase{3, 48}));

TEST_F(ShadowTest, WithoutDepthTexturesDepthLightsUseColourMaps) {
  const std::map<std::string, uint32_t> textures = {{"tex.dds", kWhite}, {"spot.dds", kWhite}};
  const std::vector<uint32_t> expected = FrameOf("light_type 1", textures);
  Load(ShadowScene("light_type 2"), textures);
  gfx::Display().shadowDepthFormat = gfx::Format::Unknown;  // read when the first map is made
  EXPECT_EQ(Frame("s"), expected);
  EXPECT_EQ(preview->Shadows().DepthBits(0), 0);
}

TEST_F(ShadowTest, TwoShadowingLightsUseTwoSlotsAndTheNextFrameReusesThem) {
  Load(ShadowScene("light_type 1", "  object \"l2\" mapped-light { position 6 0 -8 target \"t\" light_type 2 }\n"),
       {{"tex.dds", kWhite}, {"spot.dds", kWhite}}, 64, 64, nullptr,
       {{"targets.bin", Bytes(WriteTargetsRecord(0, 1, 0, std::vector<int32_t>(5, 0)))}});
  const std::vector<uint32_t> first = Frame("s", 0);
  Scene& s = SceneNamed("s");
  ASSERT_EQ(s.mappedLights.size(), 2u);
  const int32_t a = s.mappedLights[0]->shadowSlot, b = s.mappedLights[1]->shadowSlot;
  EXPECT_NE(a, b);
  EXPECT_GE(a, 0);
  EXPECT_GE(b, 0);
  EXPECT_EQ(preview->Shadows().Size(), 512u) << "shadow_map_size 1";
  EXPECT_EQ(Frame("s", 0), first);
  EXPECT_EQ(Frame("s", 40), first) << "nothing moves";
  EXPECT_EQ(s.mappedLights[0]->shadowSlot, a);
  EXPECT_EQ(s.mappedLights[1]->shadowSlot, b);
  EXPECT_EQ(preview->Shadows().Slots().size(), 2u);
  for (const ShadowMapper::Slot& slot : preview->Shadows().Slots()) EXPECT_EQ(slot.size, 512u);
}

TEST_F(ShadowTest, ColourMapLightWithoutCookieProjectsItsMapAlone) {
  // No cookie: the cleared white map with the caster drawn black stands in for it.
  const std::vector<uint32_t> without = FrameOf("", {{"tex.dds", kWhite}});
  const std::vector<uint32_t> f = FrameOf("light_type 1 texture \"missing.dds\"", {{"tex.dds", kWhite}});
  EXPECT_TRUE(Near(At(f, kUnderX, kUnderY), 255, 255, 255, 0)) << Rgb(At(f, kUnderX, kUnderY)) << log;
  EXPECT_EQ(At(f, kShadowX, kShadowY), At(without, kShadowX, kShadowY));
}

TEST_F(ShadowTest, SceneWithoutMappedLightsLeavesTheStencilTestAlone) {
  Load(ShadowScene(""), {{"tex.dds", kWhite}});
  preview->RenderWith([&] {
    gfx::Display().stencilActive = true;
    preview->Device()->SetRenderState(gfx::RenderState::StencilEnable, 1);
    RenderScene(0, SceneNamed("s"), 0, 0, {});
    uint32_t on = 0;
    preview->Device()->GetRenderState(gfx::RenderState::StencilEnable, &on);
    EXPECT_EQ(on, 1u);
    EXPECT_TRUE(gfx::Display().stencilActive);
    preview->Device()->SetRenderState(gfx::RenderState::StencilEnable, 0);
  });
  EXPECT_TRUE(preview->Shadows().Slots().empty());
}

TEST_F(ShadowTest, DeviceResetReleasesAndRestoresTheMaps) {
  Load(ShadowScene("light_type 2"), {{"tex.dds", kWhite}, {"spot.dds", kWhite}});
  const std::vector<uint32_t> before = Frame("s");
  gfx::Device* dev = preview->Device();
  dev->SimulateLoss(true);
  dev->SimulateLoss(false);
  ReleaseDeviceResources();
  preview->Scenes().ReleaseDeviceStates();
  ASSERT_EQ(dev->Reset(gfx::Display().presentParams), res::OK) << "every map was released";
  RestoreDeviceResources();
  ASSERT_EQ(preview->Shadows().Slots().size(), 1u);
  EXPECT_TRUE(preview->Shadows().Slots()[0].texture);
  EXPECT_EQ(Frame("s"), before);
}

}  // namespace
}  // namespace kes::test
