// The state sets of the effects and the scene renderer: their blocks, the stencil
// operations at work on the stencil buffer, and vertex processing per kind of geometry.
#include <memory>

#include "RenderTest.h"
#include "render/StateSets.h"

namespace kes::testing {
namespace {

class EffectStateSetTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    Create(32, 32);
  }
  uint32_t State(gfx::RenderState s) {
    uint32_t v = 0;
    dev()->GetRenderState(s, &v);
    return v;
  }
};

TEST_F(EffectStateSetTest, BlockCountsAndRerecording) {
  FadeStates fade;
  CrossFadeStates crossFade;
  DeformTargetStates deform;
  StencilWorksStates stencil;
  SceneStates scene;
  ShadowMapperStates shadows;
  const struct {
    StateSetBase* set;
    const char* name;
    size_t blocks;
  } cases[] = {{&fade, "fade", 2},   {&crossFade, "cross-fade", 2}, {&deform, "deform", 2},
               {&stencil, "stencil", 9}, {&scene, "scene", 4},     {&shadows, "shadow maps", 11},
               {&TheVertexProcessingStates(), "vertex processing", 6}};
  for (const auto& c : cases) {
    c.set->Apply(0);
    ASSERT_EQ(c.set->Blocks().size(), c.blocks) << c.name;
    for (const auto& b : c.set->Blocks()) EXPECT_TRUE(b.valid) << c.name;
  }
  DeleteAllStateBlocks();
  for (const auto& c : cases) {
    EXPECT_TRUE(c.set->Blocks().empty()) << c.name;
    c.set->Apply(c.blocks - 1);
    EXPECT_EQ(c.set->Blocks().size(), c.blocks) << c.name;
  }
}

TEST_F(EffectStateSetTest, EveryPairEndsBackIn3D) {
  FadeStates fade;
  CrossFadeStates crossFade;
  DeformTargetStates deform;
  // Block 0 of each is its 2D block (Quad, Triangles), block 1 its Back3D.
  for (StateSetBase* set : std::initializer_list<StateSetBase*>{&fade, &crossFade, &deform}) {
    set->Apply(0);
    EXPECT_EQ(State(gfx::RenderState::ZEnable), gfx::ZB_FALSE);
    EXPECT_EQ(State(gfx::RenderState::Lighting), 0u);
    set->Apply(1);
    EXPECT_EQ(State(gfx::RenderState::ZEnable), gfx::ZB_TRUE);
    EXPECT_EQ(State(gfx::RenderState::ZWriteEnable), 1u);
    EXPECT_EQ(State(gfx::RenderState::Lighting), 1u);
    EXPECT_EQ(State(gfx::RenderState::AlphaBlendEnable), 0u);
  }
}

TEST_F(EffectStateSetTest, StencilOperationsOnTheStencilBuffer) {
  // Left half (x < 16) and right half; each step applies an operation block and fills the
  // given columns, and the two probes show what reached the colour buffer.
  StencilWorksStates stencil;
  const struct {
    int op;
    PaintRect rect;
    uint32_t colour, left, right;
  } steps[] = {
      {STENCIL_ADD, {0, 0, 16, 32}, 0xFF000080, 0x000080, 0x000000},          // bit 0 set on the left
      {STENCIL_USE_POSITIVE, {0, 0, 32, 32}, 0xFFFF0000, 0x000080, 0xFF0000},  // only where bit 0 is 0
      {STENCIL_USE_NEGATIVE, {0, 0, 32, 32}, 0xFF00FF00, 0x00FF00, 0xFF0000},  // only where it is 1
      {STENCIL_XOR, {0, 0, 32, 32}, 0xFF0000FF, 0x0000FF, 0x0000FF},           // bits swap
      {STENCIL_USE_NEGATIVE, {0, 0, 32, 32}, 0xFFFFFFFF, 0x0000FF, 0xFFFFFF},
      {STENCIL_SUBTRACT, {16, 0, 32, 32}, 0xFF808080, 0x0000FF, 0x808080},    // clears the right
      {STENCIL_USE_NEGATIVE, {0, 0, 32, 32}, 0xFFFFFF00, 0x0000FF, 0x808080},  // nothing is 1 now
      {STENCIL_OFF, {0, 0, 32, 32}, 0xFF00FFFF, 0x00FFFF, 0x00FFFF},
  };
  Begin();
  dev()->Clear(0, nullptr, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL, 0xFF000000, 1.0f, 0);
  for (size_t i = 0; i < std::size(steps); ++i) {
    stencil.Apply(static_cast<StencilWorksStates::Block>(steps[i].op));
    FillRect(steps[i].colour, steps[i].rect);
    EXPECT_EQ(Pixel(4, 10) & 0xFFFFFF, steps[i].left) << "step " << i;
    EXPECT_EQ(Pixel(24, 10) & 0xFFFFFF, steps[i].right) << "step " << i;
  }
  End();
}

TEST_F(EffectStateSetTest, VertexProcessingFollowsTheUsages) {
  const uint32_t sw = gfx::USAGE_SOFTWAREPROCESSING;
  gfx::DisplayInfo& d = gfx::Display();
  d.vpUsage = 0;
  d.vp2Usage = 0;
  d.vp4Usage = sw;
  d.shaderVpUsage = sw;
  VertexProcessingStates& vp = TheVertexProcessingStates();
  vp.DeleteBlocks();  // the usages are read when recording
  const struct {
    VertexProcessingStates::Block block;
    uint32_t software, blend;
  } cases[] = {{VertexProcessingStates::Rigid, 0, gfx::VBF_DISABLE},
               {VertexProcessingStates::OneBone, 0, gfx::VBF_DISABLE},
               {VertexProcessingStates::TwoBones, 0, gfx::VBF_1WEIGHTS},
               {VertexProcessingStates::ThreeBones, 1, gfx::VBF_2WEIGHTS},
               {VertexProcessingStates::FourBones, 1, gfx::VBF_3WEIGHTS},
               {VertexProcessingStates::VertexShaders, 1, gfx::VBF_DISABLE}};
  for (const auto& c : cases) {
    vp.Apply(c.block);
    EXPECT_EQ(State(gfx::RenderState::SoftwareVertexProcessing), c.software) << "block " << c.block;
    EXPECT_EQ(State(gfx::RenderState::VertexBlend), c.blend) << "block " << c.block;
  }
}

}  // namespace
}  // namespace kes::testing
