// A scene's collision detector driven by scene drawing: balls move by the scene time that
// passed, and not at all when a frame draws the same scene time again.
#include <gtest/gtest.h>

#include "../scene/SceneRenderSupport.h"
#include "physics/ArkanoidCollision.h"

namespace kes::test {
namespace {

class SceneBalls : public SceneRenderTest {};

TEST_F(SceneBalls, MoveOnlyWhenSceneTimeMoves) {
  Load("geometry \"ball.geo\" { box 1 1 1 }\n"
       "scene \"s\" {\n  length 1000\n"
       "  material \"m\" { texture \"tex.dds\" }\n"
       "  object \"t\" group {}\n"
       "  object \"ball\" mesh { geometry \"ball.geo\" material \"m\" }\n"
       "  object \"cam\" camera { position 0 0 -10 target \"t\" }\n}\n",
       {{"tex.dds", 0xFFFFFFFF}});
  Scene& s = SceneNamed("s");
  s.endBehaviour = 1;
  auto detector = std::make_shared<ArkanoidCollision>();
  detector->SetCollisionTable(1, {-1}, {});
  s.collisionDetector = detector;
  SafePtr<CircleCollider> ball(new CircleCollider({0, 0, 0.001f, 0, 0.5f}, false));
  Object& object = *s.FindObject("ball");
  ASSERT_TRUE(detector->AttachCollider(object, ball));
  auto x = [&] { return object.world.m[3][0]; };

  Frame("s", 100);
  const float at100 = x();
  Frame("s", 100);
  EXPECT_EQ(x(), at100) << "same scene time";
  Frame("s", 300);
  EXPECT_NEAR(x() - at100, 0.2f, 1e-4f);
  Frame("s", 5000);  // stops at 1000
  const float at1000 = x();
  EXPECT_NEAR(at1000 - at100, 0.9f, 1e-4f);
  Frame("s", 6000);
  EXPECT_EQ(x(), at1000) << "stopped scene";
  s.collisionDetector.reset();
}

}  // namespace
}  // namespace kes::test
