// Render targets: sizes and viewports, shared depth surfaces, per-frame clearing, foreign
// surfaces, device resets and the record of "targets.bin".
#include "RenderTest.h"
#include "archive/FileTable.h"
#include "render/Target.h"
#include "render/TextureManager.h"

namespace kes::testing {
namespace {

// Selecting a target can open a scene, so the tests here often end with one still open.
class TargetTest : public RenderTest {
 protected:
  // A Target over a "targets.bin" with these fields (types[0] included).
  std::unique_ptr<Target> Make(int32_t cinemascope, std::vector<int32_t> types, int32_t envmap = 0) {
    // This table is gone when the function returns, so the `Target` has to take what it needs from
    // it during construction.
    FileTable files;
    const std::string rec = WriteTargetsRecord(cinemascope, 0, envmap, types);
    files.Insert("targets.bin").assign(rec.begin(), rec.end());
    return std::make_unique<Target>(&files);
  }
  void TearDown() override {
    // The scene is closed before the base class takes down the device.
    End();
    RenderTest::TearDown();
  }
};

TEST_F(TargetTest, SizesAndViewports) {
  struct Slot {
    uint32_t index, minW, minH;
    gfx::Viewport vp;
  };
  // Codes 1 to 4 are squares of 128, 256, 512 and 1024; 5 is the screen size, 6 half and 7 a
  // quarter of it. Cinemascope cuts the screen-based ones to 16:9: 1024 × 9 / 16 = 576 rows,
  // centred on the screen by (768 - 576) / 2 = 96. Textures start at row 0 instead, and 200 × 9 /
  // 16 = 112.5 is cut to 112.
  const struct {
    uint32_t w, h;
    int32_t cinemascope;
    std::vector<int32_t> types;
    std::vector<Slot> slots;
  } cases[] = {
      {1024, 768, 1, {5}, {{0, 1024, 768, {0, 96, 1024, 576}}}},
      {1024, 768, 0, {5}, {{0, 1024, 768, {0, 0, 1024, 768}}}},
      {1280, 720, 1, {5}, {{0, 1280, 720, {0, 0, 1280, 720}}}},
      {800, 600, 1, {5, 5, 6, 7, 1}, {{1, 800, 600, {0, 0, 800, 450}}, {2, 400, 300, {0, 0, 400, 225}},
                                      {3, 200, 150, {0, 0, 200, 112}}, {4, 128, 128, {0, 0, 128, 128}}}},
      {800, 600, 0, {0, 6, 2, 3, 4}, {{1, 400, 300, {0, 0, 400, 300}}, {2, 256, 256, {0, 0, 256, 256}},
                                      {3, 512, 512, {0, 0, 512, 512}}, {4, 1024, 1024, {0, 0, 1024, 1024}}}},
  };
  for (const auto& c : cases) {
    Create(c.w, c.h);
    auto t = Make(c.cinemascope, c.types);
    for (const Slot& s : c.slots) {
      const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " slot " + std::to_string(s.index);
      const TargetSlot* slot = t->Slot(s.index);
      ASSERT_TRUE(slot) << what;
      ASSERT_TRUE(slot->surface) << what;
      // The surface may be larger than asked for, so only a lower bound is checked; the viewport
      // is what must match exactly.
      EXPECT_GE(slot->width, s.minW) << what;
      EXPECT_GE(slot->height, s.minH) << what;
      EXPECT_EQ(slot->viewport.x, s.vp.x) << what;
      EXPECT_EQ(slot->viewport.y, s.vp.y) << what;
      EXPECT_EQ(slot->viewport.width, s.vp.width) << what;
      EXPECT_EQ(slot->viewport.height, s.vp.height) << what;
      // Slot 0 is the screen and is not checked for a texture or a scale.
      if (s.index > 0) {
        ASSERT_TRUE(slot->texture) << what;
        EXPECT_EQ(slot->texture->Width(), slot->width) << what;
        // The scale is the used part of the texture in texture coordinates. If an 800 pixel wide
        // viewport lay in a texture 1024 wide, `u` would be 0.78125.
        const auto [u, v] = t->GetTargetScale(s.index);
        EXPECT_FLOAT_EQ(u, static_cast<float>(s.vp.width) / static_cast<float>(slot->width)) << what;
        EXPECT_FLOAT_EQ(v, static_cast<float>(s.vp.height) / static_cast<float>(slot->height)) << what;
      }
    }
  }
}

TEST_F(TargetTest, DepthSurfacesAreSharedBySize) {
  Create(320, 240);
  // Slots 1 and 2 are both 256 × 256 and share one depth surface, slot 3 is 128 × 128 and needs
  // another. That makes two in the pool, so the screen's depth surface is not counted there.
  auto t = Make(0, {5, 2, 2, 1});
  ASSERT_EQ(t->SlotCount(), 4u);
  EXPECT_EQ(t->Slot(1)->depth, t->Slot(2)->depth);
  EXPECT_NE(t->Slot(1)->depth, t->Slot(3)->depth);
  EXPECT_EQ(t->DepthPoolSize(), 2u);
  // Asking for a size already in the pool hands out the existing surface.
  EXPECT_EQ(t->GetDepthSurface(256, 256), t->Slot(1)->depth);
}

TEST_F(TargetTest, UnknownTypeCodesMakeNoTarget) {
  Create(320, 240);
  // Slot 4 is valid, so the empty slots below it stay in the list as gaps and indices keep their
  // meaning. In the second list nothing valid follows the screen, and the count shrinks to 1.
  auto withAbove = Make(0, {5, 0, 0, 9, 1});
  ASSERT_EQ(withAbove->SlotCount(), 5u);
  EXPECT_FALSE(withAbove->Slot(3)->surface);
  EXPECT_FALSE(withAbove->SelectTarget(3, 1, 0, false, false));
  EXPECT_TRUE(withAbove->SelectTarget(4, 1, 0, false, false));
  // The first `Target` is destroyed before the second is made, so the two do not exist side by
  // side.
  withAbove.reset();
  auto alone = Make(0, {5, 0, 0, 9});
  EXPECT_EQ(alone->SlotCount(), 1u);
  EXPECT_FALSE(alone->SelectTarget(3, 1, 0, false, false));
  EXPECT_FALSE(alone->SelectTarget(1, 1, 0, false, false));
}

TEST_F(TargetTest, MissingOrForeignListLeavesOnlyTheScreen) {
  Create(64, 64);
  // The first round puts no file into the table, the second one holds a record of another type.
  // Both must leave a usable screen slot.
  for (const char* text : {"", "4 Type 7 Texture\r\n"}) {
    FileTable files;
    if (*text) files.Insert("targets.bin").assign(text, text + std::strlen(text));
    Target t(&files);
    EXPECT_EQ(t.SlotCount(), 1u);
    EXPECT_FALSE(t.HasEnvMap());
    EXPECT_TRUE(t.SelectTarget(0, 1, 0, false, false));
  }
}

TEST_F(TargetTest, LetterboxBarsClearedOnFirstSelectionOfTheFrame) {
  Create(1024, 768);
  auto t = Make(1, {5});
  Begin();
  // The whole screen is white beforehand, so a bar that was not cleared would show.
  Clear(0xFFFFFFFF);
  End();
  t->BeginFrame();
  // The clear colour applies to the viewport only, rows 96 to 671, while the bars above and below
  // turn black. Row 672 is 96 + 576, the first one of the lower bar.
  ASSERT_TRUE(t->SelectTarget(0, 1, 0xFF0000FF, true, false));
  EXPECT_EQ(Pixel(500, 0) & 0xFFFFFF, 0u);
  EXPECT_EQ(Pixel(500, 95) & 0xFFFFFF, 0u);
  EXPECT_EQ(Pixel(500, 96) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(Pixel(500, 671) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(Pixel(500, 672) & 0xFFFFFF, 0u);
  EXPECT_EQ(Pixel(1023, 767) & 0xFFFFFF, 0u);
  gfx::Viewport vp;
  dev()->GetViewport(&vp);
  EXPECT_EQ(vp.y, 96u);
  EXPECT_EQ(vp.height, 576u);
  EXPECT_EQ(t->CurrentIndex(), 0u);
  // The scene was closed before the selection, so `SelectTarget` itself must have opened this one.
  EXPECT_TRUE(gfx::Display().inScene);
}

TEST_F(TargetTest, PendingClearIsConsumedOncePerFrame) {
  Create(64, 64);
  auto t = Make(0, {5, 1});
  // Each step: select slot 1 with a mode and a colour; the pixel it leaves.
  const struct {
    bool newFrame;
    int mode;
    uint32_t colour, want;
  } steps[] = {
      {true, 1, 0xFFFF0000, 0xFF0000},   // first selection clears
      {false, 1, 0xFF00FF00, 0xFF0000},  // second one does not
      {true, 2, 0xFF0000FF, 0xFF0000},   // mode 2 keeps the pending clear ...
      {false, 1, 0xFF00FF00, 0x00FF00},  // ... for the next selection
      {true, 3, 0xFF0000FF, 0x00FF00},   // other modes consume it without clearing
      {false, 1, 0xFF0000FF, 0x00FF00},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    // `BeginFrame` makes the clear pending again; without it, a step works with what the earlier
    // ones left.
    if (steps[i].newFrame) t->BeginFrame();
    // Going through the screen first makes the selection of slot 1 a real change of target each
    // time. Mode 3 does not clear the screen.
    ASSERT_TRUE(t->SelectTarget(0, 3, 0, false, false));
    ASSERT_TRUE(t->SelectTarget(1, steps[i].mode, steps[i].colour, false, false));
    EXPECT_EQ(Pixel(5, 5) & 0xFFFFFF, steps[i].want) << "step " << i;
  }
  // With clearing switched off for the slot, a new frame and mode 1 together still leave the green
  // from the earlier steps.
  t->EnableClear(1, false);
  t->BeginFrame();
  ASSERT_TRUE(t->SelectTarget(1, 1, 0xFFFF00FF, false, false));
  EXPECT_EQ(Pixel(5, 5) & 0xFFFFFF, 0x00FF00u) << "clearing disabled";
}

TEST_F(TargetTest, ForeignSurfaceForcesTheNextSelection) {
  Create(64, 64);
  auto t = Make(0, {5, 1});
  std::shared_ptr<gfx::Texture> foreign;
  ASSERT_EQ(dev()->CreateTexture(32, 32, 1, gfx::USAGE_RENDERTARGET, gfx::Format::X8R8G8B8, gfx::Pool::Default,
                                 &foreign),
            res::OK);
  std::shared_ptr<gfx::Surface> fs;
  foreign->GetSurfaceLevel(0, &fs);
  ASSERT_TRUE(t->SelectTarget(1, 0, 0, false, false));
  ASSERT_TRUE(t->SetRenderSurface(fs.get(), nullptr));
  // A foreign surface belongs to no slot, so the current index takes the slot count, one past the
  // last valid index.
  EXPECT_EQ(t->CurrentIndex(), t->SlotCount());
  // Slot 1 was the last slot selected, but the device now draws elsewhere. The call must not be
  // skipped as "already selected", which the out-of-range index ensures.
  ASSERT_TRUE(t->SelectTarget(1, 0, 0, false, false));
  std::shared_ptr<gfx::Surface> rt;
  dev()->GetRenderTarget(&rt);
  EXPECT_EQ(rt, t->Slot(1)->surface);
  End();
  // The screen becomes the target again before the `Target` and its surfaces go away. The
  // selection opens a scene, hence the second `End`.
  t->SelectTarget(0, 0, 0, false, false);
  End();
}

TEST_F(TargetTest, EnvironmentMap) {
  // The edge doubles with the code, 32 × 2^code: 64 for 1 up to 512 for 4. Codes outside 1 to 4
  // give no map.
  const struct {
    int32_t code;
    uint32_t edge;
  } cases[] = {{1, 64}, {2, 128}, {3, 256}, {4, 512}, {0, 0}, {5, 0}};
  Create(64, 64);
  for (const auto& c : cases) {
    auto t = Make(0, {5}, c.code);
    EXPECT_EQ(t->HasEnvMap(), c.edge != 0) << "code " << c.code;
    if (!c.edge) continue;
    EnvMapTarget& env = t->EnvMap();
    EXPECT_EQ(env.edge, c.edge);
    // All faces must exist, and a single depth surface of the same edge serves them.
    for (const auto& f : env.faces) EXPECT_TRUE(f) << "code " << c.code;
    ASSERT_TRUE(env.depth);
    EXPECT_EQ(env.depth->Width(), c.edge);
  }
}

TEST_F(TargetTest, RecordRoundTripGrowsTheTypes) {
  Create(64, 64);
  Target t(nullptr);
  // The `Target` was built without a file and has to grow its type list to take all seven entries.
  t.LoadText(WriteTargetsRecord(1, 2, 3, {5, 1, 2, 3, 4, 7, 6}));
  EXPECT_EQ(t.cinemascope, 1);
  EXPECT_EQ(t.shadow_map_size, 2);
  EXPECT_EQ(t.envmap_size, 3);
  EXPECT_EQ(t.TargetType(6), 6);
  const FieldMap m = ParseRecord(t.SaveText());
  EXPECT_EQ(RecordType(m), "Targets");
  EXPECT_EQ(GetInt32(m, "target5"), 7);
  EXPECT_EQ(GetInt32(m, "shadow_map_size"), 2);
  // Missing fields read as zero; another type changes nothing.
  Target u(nullptr);
  u.LoadText(FormatRecord(NewRecord("Targets")));
  EXPECT_EQ(u.envmap_size, 0);
  // The fields are set to 1 first, so that the foreign record below would be noticed if it reset
  // them.
  u.LoadText(WriteTargetsRecord(1, 1, 1, {}));
  u.LoadText("4 Type 7 Texture\r\n");
  EXPECT_EQ(u.cinemascope, 1);
}

TEST_F(TargetTest, DeviceResetReleasesAndRecreatesEverything) {
  Create(320, 240);
  auto t = Make(0, {5, 5, 6, 2, 1}, 2);
  TextureManager textures(nullptr);
  // The texture manager offers a slot's texture under a name. The entry is an alias for the same
  // texture, here half of 320, so 160 wide.
  TextureEntry* alias = textures.FindTexture("<Target 2>");
  ASSERT_TRUE(alias);
  ASSERT_TRUE(alias->texture);
  EXPECT_EQ(alias->texture, t->Slot(2)->texture);
  EXPECT_EQ(alias->width, 160u);
  Begin();
  // Makes the painter record its state blocks, so they have to be released as well.
  FillRect(0xFFFFFFFF, {0, 0, 4, 4});
  End();

  dev()->SimulateLoss(true);
  dev()->SimulateLoss(false);
  ASSERT_EQ(dev()->TestCooperativeLevel(), res::DEVICENOTRESET);
  // `Reset` fails as long as a resource from the default pool is still referenced. The slots, the
  // environment map and the alias entry all hold such references, so each has to let go.
  t->ReleaseDeviceObjects();
  DeleteAllStateBlocks();
  for (uint32_t i = 0; i < t->SlotCount(); ++i) EXPECT_FALSE(t->Slot(i)->surface) << "slot " << i;
  EXPECT_FALSE(t->HasEnvMap());
  EXPECT_FALSE(alias->texture);
  // With its surfaces released, selecting a slot must fail instead of binding nothing.
  EXPECT_FALSE(t->SelectTarget(1, 1, 0, false, false));
  ASSERT_EQ(dev()->Reset(gfx::Display().presentParams), res::OK) << "a reference outlived the release";

  t->RestoreDeviceObjects();
  for (uint32_t i = 0; i < t->SlotCount(); ++i) EXPECT_TRUE(t->Slot(i)->surface) << "slot " << i;
  EXPECT_TRUE(t->HasEnvMap());
  // The entry pointer obtained before the reset is still good and is filled with the new texture.
  // The next check rules out that both sides are merely null.
  EXPECT_EQ(alias->texture, t->Slot(2)->texture);
  EXPECT_TRUE(alias->texture);
  t->BeginFrame();
  // Drawing into a recreated slot shows that the surface, its pending clear and the painter's
  // blocks all work again after the reset.
  ASSERT_TRUE(t->SelectTarget(3, 1, 0xFF00FF00, true, false));
  FillRect(0xFFFF0000, {0, 0, 2, 2});
  EXPECT_FALSE(ThePainterStates().Blocks().empty());
  EXPECT_EQ(Pixel(1, 1) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(Pixel(3, 3) & 0xFFFFFF, 0x00FF00u);
}

TEST_F(TargetTest, SetTargetTypeRecreatesAndReleases) {
  Create(128, 128);
  auto t = Make(0, {5, 1});
  TextureManager textures(nullptr);
  // Changing the code replaces the 128 square by one of 256, and the named texture entry has to
  // follow.
  t->SetTargetType(1, 2);
  ASSERT_TRUE(t->Slot(1)->texture);
  EXPECT_EQ(t->Slot(1)->width, 256u);
  EXPECT_EQ(textures.FindTexture("<Target 1>")->texture, t->Slot(1)->texture);
  // Code 0 releases the texture, and the alias must drop its reference too.
  t->SetTargetType(1, 0);
  EXPECT_FALSE(t->Slot(1)->texture);
  EXPECT_FALSE(textures.FindTexture("<Target 1>")->texture);
  t->SetTargetType(0, 1);  // the screen stays the screen
  // Index 5 lies beyond the list and is ignored. The emptied slot 1 still counts, so the slot
  // count stays 2.
  t->SetTargetType(5, 1);
  EXPECT_EQ(t->SlotCount(), 2u);
  EXPECT_EQ(t->TargetType(0), 5);
}

}  // namespace
}  // namespace kes::testing
