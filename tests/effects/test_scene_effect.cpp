// The "Scene" effect: construction from its parameters, the remapped clock, the scene's time
// reference, and scenes that are destroyed or replaced while the effect holds them.
#include <gtest/gtest.h>

#include "../scene/SceneRenderSupport.h"
#include "anim/Controller1D.h"
#include "platform/Error.h"
#include "timeline/Effect.h"
#include "timeline/Param.h"

namespace kes::test {
namespace {

// Scene "s": a small quad of texture "tex.dds" moving right over 4000 ms.
const char* kScene =
    "geometry \"small.geo\" { plane 4 4 }\n"
    "scene \"s\" {\n"
    "  length 4000\n"
    "  material \"m\" { texture \"tex.dds\" material_type 1 }\n"
    "  object \"t\" group {}\n"
    "  object \"p\" mesh { geometry \"small.geo\" material \"m\" animate position keys "
    "{ key 0 linear -8 0 0 key 4000 linear 8 0 0 } }\n"
    "  object \"cam\" camera { position 0 0 -10 target \"t\" }\n}\n";

// Builds Scene effects through the effect registry, draws them into the preview's back buffer and
// compares pixels, or inspects the Scene object that an effect is attached to. Effects and scenes
// are destroyed in different orders by different tests, so the order of resets and unloads is part
// of what is checked.
class SceneEffect : public SceneRenderTest {
 protected:
  std::unique_ptr<Effect> Create(ParamList params, int32_t start = 0) {
    // The effect ends 100000 after its start, well beyond the largest local time drawn here, 9000.
    return TheEffectRegistry().CreateEffect("Scene", start, start + 100000, 0, params);
  }
  std::vector<uint32_t> Draw(Effect& e, int32_t localTime) {
    preview->RenderWith([&] { e.Draw(localTime); });
    return preview->ReadBackBuffer();
  }
};

TEST_F(SceneEffect, UnknownSceneIsRefusedWithItsName) {
  Load(kScene, {{"tex.dds", 0xFFFFFFFF}});
  try {
    Create({Param::FromText("nope"), Param::FromInt(0)});
    FAIL() << "created";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Scene \"nope\" not found");
  }
}

TEST_F(SceneEffect, RemappedTimeFreezesAtTheController) {
  Load(kScene, {{"tex.dds", 0xFFFFFFFF}});
  const Param zero = Param::FromFloat(0);
  // The last two parameters turn on the remapped clock and give its controller, a constant 2.5.
  // That means 2500 ms of scene time, so the quad stays at x = -8 + 16 × 2500 / 4000 = 2 whatever
  // the local time is.
  auto frozen = Create({Param::FromText("s"), Param::FromInt(0), zero, zero, zero, zero, Param::FromInt(1),
                        Param::FromText(Controller1D(2.5f).SaveText())});
  const std::vector<uint32_t> first = Draw(*frozen, 0);
  for (int32_t t : {700, 3000, 9000}) EXPECT_EQ(Draw(*frozen, t), first) << t;
  EXPECT_EQ(Frame("s", 2500), first);
  // At 1000 ms the quad is at x = -4. Without this check, frames that were all blank would pass.
  EXPECT_NE(Frame("s", 1000), first);
}

TEST_F(SceneEffect, TimeReferenceFollowsTheNewestEffectAndOutlivesIt) {
  Load(kScene, {{"tex.dds", 0xFFFFFFFF}});
  Scene& s = SceneNamed("s");
  auto older = Create({Param::FromText("s"), Param::FromInt(0)}, 100);
  auto newer = Create({Param::FromText("s"), Param::FromInt(0)}, 250);
  EXPECT_EQ(s.StartTime(), 250);
  older.reset();
  // Destroying the older effect must not clear a reference that by now belongs to the newer one.
  EXPECT_EQ(s.StartTime(), 250);
  newer.reset();
  EXPECT_EQ(s.timeReference, nullptr);
  // The scene keeps the last start time after the reference itself is gone.
  EXPECT_EQ(s.StartTime(), 250);
}

TEST_F(SceneEffect, GoneSceneDrawsNothingAndAReplacedOneIsShownByName) {
  Load(kScene, {{"tex.dds", 0xFFFFFFFF}});
  auto effect = Create({Param::FromText("s"), Param::FromInt(0)});
  // At 2000 ms the quad passes x = 0, and index 32 * 64 + 32 is the centre of a picture 64 pixels
  // wide.
  EXPECT_TRUE(Near(Draw(*effect, 2000)[32 * 64 + 32], 255, 255, 255, 0));

  // The same scene loaded again over the old one, now drawn red.
  std::string red = kScene;
  red.replace(red.find("tex.dds"), 7, "red.dds");
  FileTable again = Content(red, {{"red.dds", 0xFFFF0000}});
  TextureManager::Current()->LoadList(again);
  preview->Scenes().LoadList(again);
  const uint32_t c = Draw(*effect, 2000)[32 * 64 + 32];
  EXPECT_TRUE(Near(c, 255, 0, 0, 0)) << Rgb(c);
  // Drawing has also attached the effect's start reference to the new scene object, so its clock
  // follows this effect again.
  EXPECT_EQ(SceneNamed("s").timeReference, effect->StartReference());

  preview->Scenes().UnloadAll();
  const std::vector<uint32_t> nothing = Draw(*effect, 2000);
  for (uint32_t p : nothing) ASSERT_EQ(p & 0xFFFFFF, 0u);
  effect.reset();  // must not touch the destroyed scene
}

TEST_F(SceneEffect, ReleaseResourcesMarksTheStatesForRecording) {
  Load(kScene, {{"tex.dds", 0xFFFFFFFF}});
  auto effect = Create({Param::FromText("s"), Param::FromInt(0)});
  const std::vector<uint32_t> before = Draw(*effect, 1000);
  Scene& s = SceneNamed("s");
  // The first draw has recorded this block. If it had not, finding it invalid after the release
  // would prove nothing.
  ASSERT_TRUE(s.stateBlocks[0].valid);
  effect->ReleaseResources();
  EXPECT_TRUE(s.statesDirty);
  EXPECT_FALSE(s.stateBlocks[0].valid);
  EXPECT_FALSE(s.materials[0]->stateBlock.valid);
  EXPECT_EQ(Draw(*effect, 1000), before);
}

}  // namespace
}  // namespace kes::test
