// State sets: lazy recording, applying whole blocks, dropping and re-recording them.
#include "RenderTest.h"

namespace kes::testing {
namespace {

// Block 0 sets the texture factor to 0x11, block 1 to 0x22; counts its recordings.
class CountingStates : public StateSetBase {
 public:
  int recordings = 0;
  // The order of the BeginBlock/EndBlock pairs fixes the index that Apply takes, so swapping them
  // would swap 0x11 and 0x22 in the tests below.
  void Record() override {
    ++recordings;
    gfx::Device* dev = gfx::TheDevice();
    BeginBlock();
    dev->SetRenderState(gfx::RenderState::TextureFactor, 0x11);
    EndBlock();
    BeginBlock();
    dev->SetRenderState(gfx::RenderState::TextureFactor, 0x22);
    EndBlock();
  }
};

class StateSetTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    Create(32, 32);
  }
  uint32_t Factor() {
    uint32_t v = 0;
    dev()->GetRenderState(gfx::RenderState::TextureFactor, &v);
    return v;
  }
};

TEST_F(StateSetTest, RecordsOnFirstApplyAndAgainAfterDeletion) {
  CountingStates set;
  EXPECT_TRUE(set.Blocks().empty());
  EXPECT_EQ(set.recordings, 0);
  // Recording keeps the states in the block: the device is untouched until a block applies.
  dev()->SetRenderState(gfx::RenderState::TextureFactor, 0x99);
  // One Record call makes both blocks, so asking for block 1 first leaves nothing to record for
  // Apply(0). 0x99 belongs to neither block, so reading 0x22 proves that the block was applied.
  set.Apply(1);
  EXPECT_EQ(set.recordings, 1);
  EXPECT_EQ(Factor(), 0x22u);
  set.Apply(0);
  EXPECT_EQ(Factor(), 0x11u);
  set.Apply(7);  // no such block: nothing
  EXPECT_EQ(Factor(), 0x11u);
  EXPECT_EQ(set.recordings, 1);
  ASSERT_EQ(set.Blocks().size(), 2u);
  EXPECT_TRUE(set.Blocks()[0].valid && set.Blocks()[1].valid);

  // The call takes no argument, yet it empties this set too. The factor is still 0x11 here, so the
  // 0x22 read below must come from the newly recorded block 1.
  DeleteAllStateBlocks();
  EXPECT_TRUE(set.Blocks().empty());
  set.Apply(1);
  EXPECT_EQ(set.recordings, 2);
  EXPECT_EQ(Factor(), 0x22u);
}

TEST_F(StateSetTest, EverySetRerecordsAfterDeviceReset) {
  CountingStates a, b;
  a.Apply(0);
  b.Apply(0);
  // Drawing makes the painter's own set record, so that the deletion below has a third set to
  // empty.
  FillRect(0xFFFFFFFF, {0, 0, 1, 1});
  ASSERT_FALSE(ThePainterStates().Blocks().empty());

  dev()->SimulateLoss(true);
  EXPECT_EQ(dev()->TestCooperativeLevel(), res::DEVICELOST);
  // Ending the loss does not make the device usable: it reports DEVICENOTRESET until Reset
  // succeeds.
  dev()->SimulateLoss(false);
  ASSERT_EQ(dev()->TestCooperativeLevel(), res::DEVICENOTRESET);
  // Deleting before Reset leaves the sets with no blocks, which is what makes the next Apply
  // record again.
  DeleteAllStateBlocks();
  EXPECT_TRUE(ThePainterStates().Blocks().empty());
  ASSERT_EQ(dev()->Reset(gfx::Display().presentParams), res::OK);

  a.Apply(0);
  // Both sets write the same state, so the later call decides: b's block 1 leaves 0x22 over a's
  // 0x11.
  b.Apply(1);
  EXPECT_EQ(a.recordings, 2);
  EXPECT_EQ(b.recordings, 2);
  EXPECT_EQ(Factor(), 0x22u);
  ASSERT_EQ(dev()->BeginScene(), res::OK);
  Clear(0xFF000000);
  FillRect(0xFF00FF00, {2, 2, 6, 6});
  EXPECT_EQ(ThePainterStates().Blocks().size(), 5u);
  // The rectangle is given by its edges, 2 to 6 on both axes, so (3, 3) is filled and (7, 7) keeps
  // the clear colour. The mask drops alpha.
  EXPECT_EQ(Pixel(3, 3) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(Pixel(7, 7) & 0xFFFFFF, 0u);
  dev()->EndScene();
}

TEST_F(StateSetTest, DefaultStatesBlock) {
  // Every state away from its frame default, then the block puts them back.
  using RS = gfx::RenderState;
  // In each row off differs from want, so a state the block left out would show up as a mismatch.
  const struct {
    RS state;
    uint32_t off, want;
  } cases[] = {{RS::DitherEnable, 0, 1},
               {RS::AlphaFunc, gfx::CMP_LESS, gfx::CMP_GREATEREQUAL},
               {RS::StencilEnable, 1, 0},
               {RS::StencilPass, gfx::STENCILOP_INCR, gfx::STENCILOP_KEEP},
               {RS::StencilMask, 3, 0xFFFFFFFF},
               {RS::StencilWriteMask, 3, 0xFFFFFFFF},
               {RS::StencilFunc, gfx::CMP_EQUAL, gfx::CMP_ALWAYS},
               {RS::StencilRef, 5, 0}};
  DefaultStates defaults;
  for (const auto& c : cases) dev()->SetRenderState(c.state, c.off);
  for (uint32_t s = 0; s < 3; ++s) dev()->SetTextureStageState(s, gfx::TextureStageState::MinFilter, gfx::TEXF_POINT);
  defaults.Apply(DefaultStates::Frame);
  for (const auto& c : cases) {
    uint32_t v = 0;
    dev()->GetRenderState(c.state, &v);
    EXPECT_EQ(v, c.want) << "render state " << static_cast<int>(c.state);
  }
  for (uint32_t s = 0; s < 3; ++s) {
    uint32_t v = 0;
    dev()->GetTextureStageState(s, gfx::TextureStageState::MinFilter, &v);
    EXPECT_EQ(v, gfx::TEXF_ANISOTROPIC) << "stage " << s;
    dev()->GetTextureStageState(s, gfx::TextureStageState::MipFilter, &v);
    EXPECT_EQ(v, gfx::TEXF_LINEAR) << "stage " << s;
  }
}

TEST_F(StateSetTest, BestFilteringFollowsTheFilterCaps) {
  const struct {
    const char* caps;
    uint32_t mag, mip;
  } cases[] = {
      {nullptr, gfx::TEXF_ANISOTROPIC, gfx::TEXF_LINEAR},
      {"textureFilterCaps-=MAGFANISOTROPIC|MIPFLINEAR", gfx::TEXF_LINEAR, gfx::TEXF_POINT},
      {"textureFilterCaps=0", gfx::TEXF_NONE, gfx::TEXF_NONE},
  };
  // The caps are given to Create, so each row needs a new device. Without anisotropic
  // magnification the choice falls to linear, without linear mips to point, and with no caps at
  // all to none.
  for (const auto& c : cases) {
    Create(16, 16, c.caps);
    SetBestFiltering(1, false);
    // 99 is not an expected filter, so a read that stored nothing could not pass for TEXF_NONE.
    uint32_t mag = 99, mip = 99;
    dev()->GetTextureStageState(1, gfx::TextureStageState::MagFilter, &mag);
    dev()->GetTextureStageState(1, gfx::TextureStageState::MipFilter, &mip);
    EXPECT_EQ(mag, c.mag) << (c.caps ? c.caps : "default caps");
    EXPECT_EQ(mip, c.mip) << (c.caps ? c.caps : "default caps");
  }
}

}  // namespace
}  // namespace kes::testing
