// Drawing scenes: colours from the material, lighting and fog formulas, the render order,
// scene time, cameras, mirroring, skinning and device loss, read back from a headless device.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/wait.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <cstring>
#include <map>

#include "gfx/Display.h"
#include "render/StateSet.h"
#include "gfx/ShaderAsm.h"
#include "render/ShaderManager.h"
#include "render/Target.h"
#include "scene/MaterialTypes.h"
#include "scene/SceneRenderer.h"
#include "SceneRenderSupport.h"
#include "SceneTestSupport.h"

namespace kes::test {
namespace {

// Opaque white in ARGB order. As a texel it multiplies by one, so the pixel shows the lighting or
// blending result unchanged.
constexpr uint32_t kWhite = 0xFFFFFFFF;

// A scene "s" with a camera at (0, 0, -10) looking at the origin, the given scene fields,
// materials and objects, and the geometry "plane.geo" (40 × 40, facing the camera).
std::string OneScene(const std::string& fields, const std::string& body) {
  // The fields go straight after the scene's opening brace and the body after the camera, so a
  // camera given in the body gets index 1. The far distance of 1000 is what the fog arithmetic
  // below starts from.
  return "geometry \"plane.geo\" { plane 40 40 }\n"
         "geometry \"small.geo\" { plane 4 4 }\n"
         "geometry \"box.geo\" { box 2 2 2 }\n"
         "scene \"s\" {\n" +
         fields +
         "\n  object \"t\" group {}\n"
         "  object \"cam\" camera { position 0 0 -10 target \"t\" far 1000 }\n" +
         body + "\n}\n";
}

// The first field names the case in the test output; the last four are the expected channels from
// 0 to 255 and the tolerance allowed on them.
struct ColourCase {
  const char* what;
  std::string fields;
  std::string material;
  uint32_t texel;
  int r, g, b, tol;
};

class SceneColours : public SceneRenderTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(SceneColours, CentrePixelFollowsTheFormulas) {
  const ColourCase& c = GetParam();
  // The plane is large enough to cover the centre of the view, so the pixel read there comes from
  // the material and not from the background.
  Load(OneScene(c.fields, "  material \"m\" { texture \"tex.dds\" " + c.material +
                              " }\n  object \"p\" mesh { geometry \"plane.geo\" material \"m\" }"),
       {{"tex.dds", c.texel}});
  const std::vector<uint32_t> f = Frame("s");
  EXPECT_TRUE(Near(At(f, 32, 32), c.r, c.g, c.b, c.tol)) << Rgb(At(f, 32, 32)) << "\n" << log;
}

// The lit cases have no light object, so ambient alone counts: 0x40 is 64, and the brightened type
// doubles it to 128. Half opacity of white over black is 127.5, which may round either way, hence
// the tolerance of 1.
INSTANTIATE_TEST_SUITE_P(
    Formulas, SceneColours,
    ::testing::Values(
        ColourCase{"AmbientOnly", "ambient_color 0x404040", "", kWhite, 64, 64, 64, 0},
        ColourCase{"UnlitShowsTheTexel", "", "material_type 1", 0xFF0AC81E, 10, 200, 30, 0},
        ColourCase{"AddBaseColourOverBlack", "", "material_type 1 translucency_type 1", 0xFF808080, 64, 64, 64, 1},
        ColourCase{"BrightenedDoublesAmbient", "ambient_color 0x404040", "material_type 9", kWhite, 128, 128, 128, 1},
        ColourCase{"OpacityBaseBlendsByTheController", "bg_color 0x000000",
                   "material_type 1 translucency_type 2 translucency_base 2 opacity 0.5", kWhite, 128, 128, 128, 1}),
    CaseName<ColourCase>);

// The quad is moved 30 units aside, so the scene has something to draw while the corner and the
// centre both still show the clear colour. The mask drops the alpha byte, which the scene colour
// does not define.
TEST_F(SceneRenderTest, BackgroundIsTheSceneColourExactly) {
  Load(OneScene("bg_color 0x123456", "  material \"m\" { texture \"tex.dds\" }\n"
                                      "  object \"p\" mesh { geometry \"small.geo\" material \"m\" position 30 0 0 }"),
       {{"tex.dds", kWhite}});
  const std::vector<uint32_t> f = Frame("s");
  EXPECT_EQ(At(f, 0, 0) & 0xFFFFFF, 0x123456u);
  EXPECT_EQ(At(f, 32, 32) & 0xFFFFFF, 0x123456u);
}

// Linear fog from (0.95 × 1000 − 1) × 50 % + 1 = 475.5 to 950: a plane 712.75 in front of the
// camera is half fogged.
TEST_F(SceneRenderTest, LinearFogHalfWayAndOffFromOneHundredPercent) {
  // At 100 % the start would be 949 + 1 = 950, equal to the end, leaving no range to fade over, so
  // fog is off and white stays 255. At 50 % the plane gets (950 - 712.75) / 474.5 = 0.5 of its
  // white over black fog, about 128.
  for (const auto& [percentage, expected] : {std::pair{50, 128}, std::pair{100, 255}, std::pair{150, 255}}) {
    Load(OneScene("fog_percentage " + std::to_string(percentage) + " fog_color 0x000000",
                  "  material \"m\" { texture \"tex.dds\" material_type 1 }\n"
                  "  object \"p\" mesh { geometry \"plane.geo\" material \"m\" position 0 0 702.75 scale 100 100 1 }"),
         {{"tex.dds", kWhite}});
    const uint32_t c = At(Frame("s"), 32, 32);
    EXPECT_TRUE(Near(c, expected, expected, expected, 2)) << percentage << "%: " << Rgb(c);
  }
}

TEST_F(SceneRenderTest, TranslucentObjectsDrawBackToFrontOverOpaqueOnes) {
  // Opaque blue at the back; half-opaque red behind half-opaque green:
  // green/2 + (red/2 + blue/2)/2 whatever the order they were listed in.
  Load(OneScene("", "  material \"blue\" { texture \"blue.dds\" material_type 1 }\n"
                    "  material \"red\" { texture \"red.dds\" material_type 1 translucency_type 2 "
                    "translucency_base 2 opacity 0.5 }\n"
                    "  material \"green\" { texture \"green.dds\" material_type 1 translucency_type 2 "
                    "translucency_base 2 opacity 0.5 }\n"
                    "  object \"g\" mesh { geometry \"plane.geo\" material \"green\" position 0 0 1 }\n"
                    "  object \"r\" mesh { geometry \"plane.geo\" material \"red\" position 0 0 2 }\n"
                    "  object \"b\" mesh { geometry \"plane.geo\" material \"blue\" position 0 0 3 }"),
       {{"red.dds", 0xFFFF0000}, {"green.dds", 0xFF00FF00}, {"blue.dds", 0xFF0000FF}});
  // Starting from blue (0, 0, 255), red gives (128, 0, 128) and green then (64, 128, 64). Blending
  // in the listed order, green before red, would leave more red than green, so the expected colour
  // also proves the sorting.
  const uint32_t c = At(Frame("s"), 32, 32);
  EXPECT_TRUE(Near(c, 64, 128, 64, 2)) << Rgb(c);
}

TEST_F(SceneRenderTest, WireframeDrawsOnlyEdges) {
  Load(OneScene("", "  material \"m\" { texture \"tex.dds\" material_type 1 surface_type 3 }\n"
                    "  object \"p\" mesh { geometry \"small.geo\" material \"m\" }"),
       {{"tex.dds", kWhite}});
  const std::vector<uint32_t> f = Frame("s");
  // Counts the pure white pixels. The lower bound catches a frame in which nothing was drawn, the
  // upper one a quad that was filled.
  size_t lit = 0;
  for (uint32_t c : f) lit += (c & 0xFFFFFF) == 0xFFFFFF;
  EXPECT_GT(lit, 20u);
  EXPECT_LT(lit, 400u);  // the filled quad covers far more
  EXPECT_EQ(At(f, 26, 36) & 0xFFFFFF, 0u);  // inside the quad, off its diagonal
}

// The viewing direction is parallel to the vertical axis here. A view matrix built from their
// cross product would get a zero-length axis, and normalising that would spread NaN through the
// matrix.
TEST_F(SceneRenderTest, CameraStraightAboveItsTargetStillSeesIt) {
  Load("geometry \"box.geo\" { box 2 2 2 }\n"
       "scene \"s\" {\n"
       "  material \"m\" { texture \"tex.dds\" material_type 1 }\n"
       "  object \"b\" mesh { geometry \"box.geo\" material \"m\" }\n"
       "  object \"cam\" camera { position 0 10 0 target \"b\" }\n}\n",
       {{"tex.dds", 0xFF20C040}});
  Scene& s = SceneNamed("s");
  const uint32_t c = At(Frame("s"), 32, 32);
  EXPECT_TRUE(Near(c, 0x20, 0xC0, 0x40, 0)) << Rgb(c);
  // The view is read after the frame because drawing computes it. A NaN would not necessarily show
  // in the picture, so the elements are checked one by one.
  for (const auto& row : s.cameras[0]->view.m)
    for (float v : row) EXPECT_TRUE(std::isfinite(v));
}

// An object moving right over a loop of 1000 ms, and a second camera from the other side.
const std::string kMoving =
    "length 1000\n"
    "  material \"m\" { texture \"tex.dds\" material_type 1 }\n"
    "  object \"p\" mesh { geometry \"small.geo\" material \"m\" animate position keys "
    "{ key 0 linear -8 0 0 key 1000 linear 8 0 0 } }\n"
    "  object \"cam2\" camera { position 0 0 10 target \"t\" }";

TEST_F(SceneRenderTest, EndBehavioursAndCameraIndexPickTheFrame) {
  Load(OneScene("", kMoving), {{"tex.dds", kWhite}});
  Scene& s = SceneNamed("s");
  // The quad runs from x = -8 to 8 in 1000 ms and so stands at 0 here. Time 2500 wraps to 2500 - 2
  // × 1000 = 500 and must give the same picture, while 700 puts it at 3.2.
  const std::vector<uint32_t> at500 = Frame("s", 500);
  EXPECT_EQ(Frame("s", 2500), at500) << "loop";
  EXPECT_NE(Frame("s", 700), at500);
  // An index outside the list, too large or negative, falls back to the first camera. Index 1 is
  // valid and looks from the other side, so its picture differs.
  EXPECT_EQ(Frame("s", 500, 7), at500) << "camera beyond the list";
  EXPECT_EQ(Frame("s", 500, -1), at500);
  EXPECT_NE(Frame("s", 500, 1), at500);
  // This end behaviour holds the last moment instead of wrapping: 5000 is drawn as 1000, with the
  // quad at x = 8.
  s.endBehaviour = 1;
  const std::vector<uint32_t> at1000 = Frame("s", 1000);
  EXPECT_EQ(Frame("s", 5000), at1000) << "stop";
  s.endBehaviour = 0;
  // Wrapping by a length of zero would be a division by zero, so a looping scene without a length
  // is drawn at time 0 whatever time is asked for.
  s.animationLength = 0;
  EXPECT_EQ(Frame("s", 2500), Frame("s", 0)) << "no length: time 0";
}

TEST_F(SceneRenderTest, SameTimeDoesNotUpdateAgainAndDetectorFollowsSceneTime) {
  struct Counting : ObjectDetector {
    void ForgetObject(const std::string&) override {}
    void DetectCollisions(int32_t elapsed) override { calls.push_back(elapsed); }
    std::vector<int32_t> calls;
  };
  Load(OneScene("", kMoving), {{"tex.dds", kWhite}});
  Scene& s = SceneNamed("s");
  auto detector = std::make_shared<Counting>();
  s.collisionDetector = detector;
  Frame("s", 100);
  Object& p = *s.FindObject("p");
  // A marker that the position keys cannot produce. At time 100 they give x = -6.4, so a second
  // evaluation would overwrite the 123, as the frame at 300 then does with -3.2.
  p.world.m[3][0] = 123;
  Frame("s", 100);
  EXPECT_EQ(p.world.m[3][0], 123) << "the transforms were evaluated again";
  Frame("s", 300);
  EXPECT_NE(p.world.m[3][0], 123);
  // The first frame at 100 reports 101, as if the time before it had been -1; that way even a
  // first frame at time 0 counts as a change. The repeated frame adds no call, and 300 - 100 gives
  // the 200.
  EXPECT_EQ(detector->calls, (std::vector<int32_t>{101, 200}));
}

// A one-sided quad stays visible mirrored (its winding is flipped with the view).
TEST_F(SceneRenderTest, MirrorPlaneFlipsLeftAndRight) {
  Load(OneScene("", "  material \"m\" { texture \"tex.dds\" material_type 1 }\n"
                    "  object \"p\" mesh { geometry \"small.geo\" material \"m\" position 3 1 0 }"),
       {{"tex.dds", kWhite}});
  const std::vector<uint32_t> plain = Frame("s");
  // The plane is x = 0, so the quad at x = 3 appears at -3 and keeps its height. Its y of 1
  // matters: a picture flipped vertically as well would fail the comparison.
  const std::vector<uint32_t> mirrored = Frame("s", 0, 0, Plane{1, 0, 0, 0});
  EXPECT_NE(plain, mirrored);
  // Compares each pixel with the one in the opposite column, 63 - x. If the mirrored quad were
  // culled for its reversed winding, about 900 pixels would differ instead of a few along the
  // edges.
  size_t differ = 0;
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) differ += (At(plain, x, y) & 0xFFFFFF) != (At(mirrored, 63 - x, y) & 0xFFFFFF);
  EXPECT_LE(differ, 64u);  // rasterisation of the edge columns only; the quad covers ~900
}

// The first column lit by the quad in the middle row.
int FirstLitColumn(const std::vector<uint32_t>& f, uint32_t width) {
  // Row 32 is fixed, so the frame needs at least 33 rows of the given width. The alpha byte is
  // ignored, and a completely black row gives -1.
  for (uint32_t x = 0; x < width; ++x)
    if (f[32 * width + x] & 0xFFFFFF) return static_cast<int>(x);
  return -1;
}

TEST_F(SceneRenderTest, SkinnedMeshBlendsItsBones) {
  // Two bones with weights 0.5 / 0.5; bone 1 moved by 2 in x moves the vertices by 1, that
  // is 4 pixels with 16 units across 64 pixels.
  const std::string skin =
      "geometry \"skin.geo\" { plane 4 4 weights 1 weight-values { 0.5 0.5 0.5 0.5 } }\n"
      "scene \"s\" {\n"
      "  material \"m\" { texture \"tex.dds\" material_type 1 surface_type 2 }\n"
      "  object \"t\" group {}\n"
      "  object \"b0\" group {}\n"
      "  object \"b1\" group { position BX 0 0 }\n"
      "  object \"k\" skinned { geometry \"skin.geo\" material \"m\" bone \"b0\" {} bone \"b1\" {} EXTRA }\n"
      "  object \"cam\" camera { position 0 0 -10 target \"t\" }\n}\n";
  // Builds and draws one variant and returns the left edge of its mesh. The placeholders are
  // replaced in a copy, because the template is used again. The camera is changed after Load,
  // which brings in a new scene, and before Frame, which draws with it.
  auto column = [&](const std::string& bx, const std::string& extra) {
    std::string d = skin;
    d.replace(d.find("BX"), 2, bx);
    d.replace(d.find("EXTRA"), 5, extra);
    Load(d, {{"tex.dds", kWhite}});
    Camera& cam = *SceneNamed("s").cameras[0];
    cam.orthographic = true;
    // An orthographic view of 16 units on 64 pixels makes one unit exactly 4 pixels at any depth,
    // so a shift in units can be read as a shift in columns.
    cam.orthoWidth = cam.orthoHeight = 16;
    return FirstLitColumn(Frame("s"), 64);
  };
  const int rest = column("0", "");
  // Without a lit pixel the column is -1, and the comparison below would then measure against
  // nothing. At rest the left edge lies at x = -2, near column (8 - 2) × 4 = 24.
  ASSERT_GE(rest, 0) << log;
  EXPECT_EQ(column("2", ""), rest + 4);
  // Bones past the fourth are not drawn with: the same picture as without them.
  EXPECT_EQ(column("2", "bone \"b1\" {} bone \"b1\" {} bone \"b1\" {}"),
            column("2", "bone \"b1\" {} bone \"b1\" {}"));
}

TEST_F(SceneRenderTest, BillboardFacesTheCamera) {
  Load(OneScene("", "  material \"m\" { texture \"tex.dds\" material_type 1 }\n"
                    "  object \"bb\" billboard { material \"m\" size 4 4 }\n"
                    "  object \"cam2\" camera { position 10 0 0 target \"t\" }"),
       {{"tex.dds", 0xFF3060F0}});
  // The two cameras look along z and along x. A quad with a fixed direction would be edge-on for
  // one of them and leave the centre black.
  for (int camera : {0, 1}) {
    const uint32_t c = At(Frame("s", 0, camera), 32, 32);
    EXPECT_TRUE(Near(c, 0x30, 0x60, 0xF0, 0)) << camera << ": " << Rgb(c);
  }
}

TEST_F(SceneRenderTest, DeviceLossRerecordsTheStates) {
  Load(OneScene("ambient_color 0x404040 fog_percentage 50 fog_color 0x0000FF",
                "  material \"m\" { texture \"tex.dds\" }\n"
                "  object \"p\" mesh { geometry \"plane.geo\" material \"m\" position 0 0 600 scale 100 100 1 }"),
       {{"tex.dds", 0xFFFFFF00}});
  // The plane is 610 units away, inside the fog range of 475.5 to 950, and is also lit by ambient.
  // A fog, lighting or texture state lost in the reset would therefore change the picture.
  const std::vector<uint32_t> before = Frame("s");
  gfx::Device* dev = preview->Device();
  dev->SimulateLoss(true);
  dev->SimulateLoss(false);
  // What was created on the device has to go before Reset, and the targets come back after it. The
  // state blocks are not restored here: the next frame records them again.
  preview->Targets().ReleaseDeviceObjects();
  DeleteAllStateBlocks();
  preview->Scenes().ReleaseDeviceStates();
  ASSERT_EQ(dev->Reset(gfx::Display().presentParams), res::OK);
  preview->Targets().RestoreDeviceObjects();
  EXPECT_EQ(Frame("s"), before);
  // The flag is down after the frame, which shows that drawing recorded the states again rather
  // than leaving them pending.
  EXPECT_FALSE(SceneNamed("s").statesDirty);
}

}  // namespace
}  // namespace kes::test

namespace kes::test {
namespace {

struct FallbackCase {
  const char* what;
  const char* caps;  // KESTRANE_GFX_CAPS, none for the device as it is
  int32_t type;
  // The type the material is really drawn as, read from the scene after a frame.
  int32_t effective;
  int r, g, b;  // texture1 is (64, 0, 0), texture2 (0, 64, 0), lit white
};

class MaterialFallbacks : public SceneRenderTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(MaterialFallbacks, UnsupportedTypesDrawAsTypeZeroWithTheirBaseTexture) {
  const FallbackCase& c = GetParam();
  Load("geometry \"plane.geo\" { plane 40 40 }\n"
       "scene \"s\" {\n  ambient_color 0xFFFFFF\n"
       "  material \"m\" { texture \"one.dds\" texture2 \"two.dds\" material_type " +
           std::to_string(c.type) +
           " }\n"
           "  object \"t\" group {}\n"
           "  object \"p\" mesh { geometry \"plane.geo\" material \"m\" }\n"
           "  object \"cam\" camera { position 0 0 -10 target \"t\" }\n}\n",
       {{"one.dds", 0xFF400000}, {"two.dds", 0xFF004000}}, 64, 64, c.caps);
  // The frame comes first, so that the type has been settled against the device's capabilities
  // when it is read. White ambient light leaves the texture colours unchanged, which makes the
  // pixel tell which texture was used.
  const uint32_t px = At(Frame("s"), 32, 32);
  EXPECT_EQ(SceneNamed("s").materials[0]->effectiveType, c.effective);
  EXPECT_TRUE(Near(px, c.r, c.g, c.b, 1)) << Rgb(px) << "\n" << log;
}

// The supported reflective type adds both textures to (64, 64, 0). Falling back normally leaves
// texture1, but the bump type switches to texture2 as its base, so it shows green although its
// effective type is 0 as well.
INSTANTIATE_TEST_SUITE_P(
    Types, MaterialFallbacks,
    ::testing::Values(FallbackCase{"ReflectiveAddsTheSecondTexture", nullptr, 3, 3, 64, 64, 0},
                      FallbackCase{"ReflectiveWithOneTexture", "maxSimultaneousTextures=1", 3, 0, 64, 0, 0},
                      FallbackCase{"MirrorWithoutEnvMap", nullptr, 6, 0, 64, 0, 0},
                      FallbackCase{"BumpWithoutDot3ShowsTexture2", "textureOpCaps-=DOTPRODUCT3", 4, 0, 0, 64, 0},
                      FallbackCase{"EmptyTableEntry", nullptr, 200, 0, 64, 0, 0}),
    CaseName<FallbackCase>);

TEST(MaterialBoneShaders, VariantForNBonesIsTheFirstFromNUp) {
  // The number before the extension is the bone count a variant is made for. The lookup returns 0
  // for a name that is not in the table.
  const std::map<std::string, uint32_t> shaders = {{"skin.2.vso", 2}, {"skin.4.vso", 4}, {"solo.1.vso", 1}};
  auto find = [&](const std::string& n) {
    auto it = shaders.find(n);
    return it == shaders.end() ? 0u : it->second;
  };
  // Entry i is the shader for i + 1 bones. With variants 2 and 4, one bone finds no variant 1 and
  // takes 2, and three bones take 4. The search goes upwards only, so a shader with just variant 1
  // leaves the other entries at 0.
  const struct {
    const char* name;
    std::array<uint32_t, 4> expected;
  } cases[] = {{"skin.vso", {2, 2, 4, 4}}, {"solo.vso", {1, 0, 0, 0}}, {"none.vso", {0, 0, 0, 0}}, {"", {0, 0, 0, 0}}};
  for (const auto& c : cases) {
    std::array<uint32_t, 4> out{};
    ResolveBoneShaders(c.name, find, out.data());
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST_F(SceneRenderTest, RecordedMaterialDropsPowerWithoutSpecularAndModulateStaysOpaque) {
  // The two colours differ by one step of red: black specular drops the power to 0, and the
  // smallest non-black one keeps the 20. The alpha of 0xFF does not count as specular.
  for (const auto& [specular, power] : {std::pair{"0xFF000000", 0.0f}, std::pair{"0xFF010000", 20.0f}}) {
    Load(OneScene("", std::string("  material \"m\" { texture \"tex.dds\" translucency_type 6 power 20 specular ") +
                          specular + " }\n  object \"p\" mesh { geometry \"plane.geo\" material \"m\" }"),
         {{"tex.dds", kWhite}});
    Frame("s");
    Scene& s = SceneNamed("s");
    gfx::Material m;
    // The block is applied by hand after the frame has recorded it, so the values read back are
    // those stored in the block and not whatever state the drawing left behind.
    ASSERT_EQ(preview->Device()->ApplyStateBlock(s.materials[0]->stateBlock.handle), res::OK);
    preview->Device()->GetMaterial(&m);
    EXPECT_EQ(m.power, power) << specular;
    uint32_t blending = 0;
    preview->Device()->GetRenderState(gfx::RenderState::AlphaBlendEnable, &blending);
    EXPECT_EQ(blending, 1u);
    // Blending is enabled, yet the object is in the opaque list, so it is not sorted by depth with
    // the translucent ones.
    ASSERT_EQ(s.opaque.size(), 1u);
  }
}

}  // namespace
}  // namespace kes::test

namespace kes::test {
namespace {

// Runs the tool through the shell with its output discarded. The arguments are not quoted, so
// paths must be free of spaces. The result is the exit code, or -1 if the process ended in another
// way, for instance by a signal.
int RunSceneTool(const std::string& arguments) {
  const int status = std::system((std::string(KES_BUILD_DIR) + "/kestrane-scene " + arguments + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SceneRenderTest, PreviewToolWritesTheFrameTheEngineDraws) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(KES_BUILD_DIR) / "test-scene-render";
  // An assertion that fails further down returns before the final clean-up, so leftovers of an
  // earlier run are removed here.
  fs::remove_all(dir);
  const std::string description = OneScene("bg_color 0x102030", kMoving);
  for (const auto& [name, bytes] : ContentFiles(description, {{"tex.dds", 0xFF0AC81E}})) {
    std::string path = name;
    // Content names may use backslashes, which are ordinary characters in file names on this
    // platform. They become slashes so that real directories are created.
    for (char& c : path)
      if (c == '\\') c = '/';
    fs::create_directories((dir / "content" / path).parent_path());
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the tool reads it.
    std::ofstream(dir / "content" / path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                  static_cast<std::streamsize>(bytes.size()));
  }
  const std::string content = (dir / "content").string(), bmp = (dir / "frame.bmp").string();
  // Time 2500 and camera 9 are out of range on purpose: the tool must wrap and fall back like the
  // engine, whose frame below is taken at 500 with the first camera.
  ASSERT_EQ(RunSceneTool("render " + content + " s --time 2500 --camera 9 --size 64x48 -o " + bmp), 0);
  int w = 0, h = 0, n = 0;
  stbi_uc* rgb = stbi_load(bmp.c_str(), &w, &h, &n, 3);
  ASSERT_NE(rgb, nullptr);
  ASSERT_EQ(w, 64);
  ASSERT_EQ(h, 48);
  std::vector<uint32_t> tool(64 * 48);
  // The image is read as three bytes per pixel in red, green, blue order and packed into the
  // engine's ARGB layout. It carries no alpha, so both sides get 0xFF before they are compared.
  for (size_t i = 0; i < tool.size(); ++i)
    tool[i] = 0xFF000000u | (uint32_t(rgb[3 * i]) << 16) | (uint32_t(rgb[3 * i + 1]) << 8) | rgb[3 * i + 2];
  stbi_image_free(rgb);
  // The engine draws at the tool's size, since another aspect ratio or resolution would move the
  // edges.
  Load(description, {{"tex.dds", 0xFF0AC81E}}, 64, 48);
  std::vector<uint32_t> engine = Frame("s", 500);
  for (uint32_t& c : engine) c |= 0xFF000000u;
  EXPECT_EQ(tool, engine);
  EXPECT_EQ(tool[0], 0xFF102030u);

  // An unknown scene is a failure at run time, with code 1. A size without a height and a missing
  // output path are usage errors, with code 2.
  EXPECT_EQ(RunSceneTool("render " + content + " nope -o " + bmp), 1);
  EXPECT_EQ(RunSceneTool("render " + content + " s --size 64 -o " + bmp), 2);
  EXPECT_EQ(RunSceneTool("render " + content + " s"), 2);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kes::test

namespace kes::test {
namespace {


// Assembled shaders (names ending in ".pso" are pixel shaders) and their "shaders.bin".
SceneRenderTest::Files Shaders(const std::vector<std::pair<std::string, std::string>>& sources) {
  SceneRenderTest::Files files;
  std::vector<ShaderListItem> items;
  for (const auto& [name, text] : sources) {
    std::vector<uint32_t> tokens;
    std::string error;
    // A non-fatal check is needed, because the fatal ones return without a value and this function
    // has a result. The loop therefore goes on after a shader that does not assemble.
    EXPECT_TRUE(gfx::AssembleShader(text, &tokens, &error)) << name << ": " << error;
    // A shader is a list of 32-bit tokens; the file holds them as raw bytes, four for each token.
    std::vector<uint8_t> bytes(tokens.size() * 4);
    std::memcpy(bytes.data(), tokens.data(), bytes.size());
    files.emplace_back(name, bytes);
    items.push_back({name, name.ends_with(".pso"), {}});
  }
  files.emplace_back("shaders.bin", Bytes(WriteShaderList(items)));
  return files;
}

TEST_F(SceneRenderTest, VertexShadersReadTheDocumentedRegisters) {
  // Rigid: c16-c19 place the vertex, c41 (ambient × scene ambient) + c31 (light 0 × material
  // diffuse) colour it: 0.25 + 0.5. Skinned with two bones: the 2-bone variant, coloured by
  // c43.z = 0.5; the plain shader would give c41 = 0.25.
  const std::string place = "vs.1.1\nm4x4 oPos, v0, c16\nmov oT0.xy, v7\n";
  Load("geometry \"plane.geo\" { plane 40 40 }\n"
       "geometry \"skin.geo\" { plane 40 40 weights 1 weight-values { 1 1 1 1 } }\n"
       "scene \"rigid\" {\n  ambient_color 0x404040\n"
       "  material \"m\" { texture \"tex.dds\" vertex_shader \"lit.vso\" }\n"
       "  object \"t\" group {}\n"
       "  object \"l\" directional { position 0 0 -10 target \"t\" colour 0.5 0.5 0.5 }\n"
       "  object \"p\" mesh { geometry \"plane.geo\" material \"m\" }\n"
       "  object \"cam\" camera { position 0 0 -10 target \"t\" }\n}\n"
       "scene \"skinned\" {\n"
       "  material \"m\" { texture \"tex.dds\" vertex_shader \"skin.vso\" surface_type 2 }\n"
       "  object \"t\" group {}\n  object \"b0\" group {}\n  object \"b1\" group {}\n"
       "  object \"k\" skinned { geometry \"skin.geo\" material \"m\" bone \"b0\" {} bone \"b1\" {} }\n"
       "  object \"cam\" camera { position 0 0 -10 target \"t\" }\n}\n",
       {{"tex.dds", kWhite}}, 64, 64, nullptr,
       Shaders({{"lit.vso", place + "add oD0, c41, c31\n"},
                {"skin.vso", place + "mov oD0, c41\n"},
                {"skin.2.vso", place + "mov oD0, c43.z\n"}}));
  // Ambient 64 plus half of 255 is 191.5, so 191 needs both registers; either one alone would give
  // 64 or about 128.
  uint32_t c = At(Frame("rigid"), 32, 32);
  EXPECT_TRUE(Near(c, 191, 191, 191, 1)) << Rgb(c) << "\n" << log;
  // Half of 255 is about 128. A value of 64 would mean that the plain shader was used instead of
  // the variant for two bones.
  c = At(Frame("skinned"), 32, 32);
  EXPECT_TRUE(Near(c, 128, 128, 128, 1)) << Rgb(c) << "\n" << log;
}

TEST_F(SceneRenderTest, PixelShaderConstantFollowsItsControllersFromTheFirstFrame) {
  // c0 = (ps_ctrl2, ps_ctrl2, ps_ctrl2, ps_ctrl1); ps_ctrl2 runs from 0.25 at 0 to 0.75 at 1000.
  Load("geometry \"plane.geo\" { plane 40 40 }\n"
       "scene \"s\" {\n  length 2000\n"
       "  material \"m\" { texture \"tex.dds\" vertex_shader \"place.vso\" pixel_shader \"c0.pso\" "
       "ps_ctrl1 1 ps_ctrl2 keys { key 0 linear 0.25 key 1000 linear 0.75 } }\n"
       "  object \"t\" group {}\n"
       "  object \"p\" mesh { geometry \"plane.geo\" material \"m\" }\n"
       "  object \"cam\" camera { position 0 0 -10 target \"t\" }\n}\n",
       {{"tex.dds", kWhite}}, 64, 64, nullptr,
       Shaders({{"place.vso", "vs.1.1\nm4x4 oPos, v0, c16\n"}, {"c0.pso", "ps.1.1\nmov r0, c0\n"}}));
  // The pixel shader outputs c0 as it is, so the levels are 0.25, 0.5 and 0.75 times 255. Time 0
  // comes first, to show that the constant is set before any key has passed. The length of 2000
  // keeps 1000 from wrapping back to 0.
  for (const auto& [time, level] : {std::pair{0, 64}, std::pair{500, 128}, std::pair{1000, 191}}) {
    const uint32_t c = At(Frame("s", time), 32, 32);
    EXPECT_TRUE(Near(c, level, level, level, 1)) << time << ": " << Rgb(c) << "\n" << log;
  }
}

struct BumpCase {
  const char* what;
  int32_t type;
  // The expected texture factor as ARGB.
  uint32_t factor;
};

class BumpFactor : public SceneRenderTest, public ::testing::WithParamInterface<BumpCase> {};

// Object at (-2, 1, 0), light at (0, 0, -10) = the camera: the light-to-object direction in
// view space is (-2, 1, 20), so (2, 1, 0) / sqrt(5) gives red 228, green 114. Type 132 takes
// the light's colour and the scene ambient's red as alpha.
TEST_P(BumpFactor, TextureFactorFromTheFirstLight) {
  const BumpCase& c = GetParam();
  Load(OneScene("ambient_color 0x804020",
                "  material \"m\" { texture \"tex.dds\" texture2 \"tex.dds\" material_type " +
                    std::to_string(c.type) +
                    " }\n"
                    "  object \"l\" omni { position 0 0 -10 colour 0.2 0.4 1 }\n"
                    "  object \"p\" mesh { geometry \"small.geo\" material \"m\" position -2 1 0 }"),
       {{"tex.dds", kWhite}});
  Frame("s");
  uint32_t factor = 0;
  // The factor is read from the device after the frame. The scene has one mesh, so no other
  // material can have replaced it.
  preview->Device()->GetRenderState(gfx::RenderState::TextureFactor, &factor);
  EXPECT_EQ(factor, c.factor) << std::hex << factor;
}

// 2 / √5 = 0.894 times 255 is 228 = 0xE4, and 0.447 gives 114 = 0x72. For type 132 the light's
// 0.2, 0.4 and 1 become 0x33, 0x66 and 0xFF, below the ambient red of 0x80.
INSTANTIATE_TEST_SUITE_P(Types, BumpFactor,
                         ::testing::Values(BumpCase{"Dot3NormalFromTheLight", 4, 0x00E47200u},
                                           BumpCase{"AmbientBumpLightColour", 132, 0x803366FFu}),
                         CaseName<BumpCase>);

TEST_F(SceneRenderTest, MirrorMaterialReflectsTheEnvironmentCubeMap) {
  // A red wall behind the camera, seen in a mirror facing it; the background is blue.
  Load("geometry \"plane.geo\" { plane 40 40 }\n"
       "scene \"s\" {\n  bg_color 0x0000FF\n"
       "  material \"mirror\" { texture \"tex.dds\" material_type 6 }\n"
       "  material \"wall\" { texture \"red.dds\" material_type 1 surface_type 2 }\n"
       "  object \"t\" group {}\n"
       "  object \"m\" mesh { geometry \"plane.geo\" material \"mirror\" }\n"
       "  object \"w\" mesh { geometry \"plane.geo\" material \"wall\" position 0 0 -30 scale 10 10 1 }\n"
       "  object \"cam\" camera { position 0 0 -10 target \"t\" }\n}\n",
       {{"tex.dds", kWhite}, {"red.dds", 0xFFFF0000}}, 64, 64, nullptr,
       {{"targets.bin", Bytes(WriteTargetsRecord(0, 0, 1, std::vector<int32_t>(5, 0)))}});
  // Without an environment map the mirror type would be drawn as type 0, and the checks below
  // would not concern reflection at all.
  ASSERT_TRUE(preview->Targets().HasEnvMap());
  // Drawing comes before the checks, because the effective type, the list of cube map objects and
  // the rendered flag are results of the frame.
  const uint32_t c = At(Frame("s"), 32, 32);
  Scene& s = SceneNamed("s");
  EXPECT_EQ(s.materials[0]->effectiveType, 6);
  ASSERT_EQ(s.cubeMapObjects.size(), 1u);
  EXPECT_TRUE(preview->Targets().EnvMap().rendered);
  // The wall is behind the camera, so red can reach this pixel only by way of the cube map. Blue
  // would mean that the map held the background without the wall.
  EXPECT_TRUE(Near(c, 255, 0, 0, 2)) << Rgb(c) << "\n" << log;
}

TEST_F(SceneRenderTest, VisibleBeamIsATriangleFromTheLightToItsTarget) {
  Load("scene \"s\" {\n"
       "  object \"t\" group {}\n  object \"bt\" group { position 0 -3 0 }\n"
       "  object \"beam\" mapped-light { position 0 3 0 target \"bt\" light_type 3 }\n"
       "  object \"cam\" camera { position 0 0 -10 target \"t\" }\n}\n",
       {{"spot.dds", kWhite}, {"volumetric.png", kWhite}});
  const std::vector<uint32_t> f = Frame("s");
  // Both textures are white, so the beam shows at full brightness. The sample lies just below the
  // centre, on the line from the light at y = 3 to its target at y = -3.
  EXPECT_TRUE(Near(At(f, 32, 34), 255, 255, 255, 1)) << Rgb(At(f, 32, 34)) << "\n" << log;
  EXPECT_EQ(At(f, 32, 2) & 0xFFFFFF, 0u) << "above the light";
  EXPECT_EQ(At(f, 2, 34) & 0xFFFFFF, 0u) << "beside the beam";
}

}  // namespace
}  // namespace kes::test

namespace kes::test {
namespace {

// One particle system at the origin seen by an orthographic camera of one unit per pixel; the
// particles add their texel times their alpha over black.
class ParticleDrawing : public SceneRenderTest {
 protected:
  void LoadSystem(const std::string& fields, int32_t materialType = 10) {
    Load("scene \"s\" {\n  length 10000\n"
         "  material \"spark\" { texture \"tex.dds\" material_type " + std::to_string(materialType) +
             " translucency_type 1 translucency_base 1 }\n"
         "  object \"t\" group {}\n"
         "  object \"cam\" camera { position 0 0 -10 target \"t\" far 100 }\n"
         "  object \"p\" particles { material \"spark\" " + fields + " }\n}\n",
         {{"tex.dds", kWhite}});
    // Set after Load, which brings in a new scene. With 64 units across 64 pixels, sizes in the
    // description can be read as pixels.
    Camera& cam = *SceneNamed("s").cameras[0];
    cam.orthographic = true;
    cam.orthoWidth = cam.orthoHeight = 64;
  }
};

TEST_F(ParticleDrawing, FadingParticleIsCentredWithTheAlphaOfItsRemainingLife) {
  LoadSystem("max_particles 1 birth_rate 10 fading_time 1000 initial_size 2 final_size 2");
  // The first step has no elapsed time and bears nothing, so this frame only starts the clock and
  // the birth falls into the step to 300.
  Frame("s", 0);
  const std::vector<uint32_t> born = Frame("s", 300);  // born in this step: life 1000
  EXPECT_TRUE(Near(At(born, 32, 32), 255, 255, 255, 1)) << Rgb(At(born, 32, 32));
  // The counters add up over frames; clearing them makes the next reading belong to a single
  // frame.
  TheSceneRenderStats() = {};
  const std::vector<uint32_t> f = Frame("s", 700);  // 600 ms left: 600 × 255 / 1000
  EXPECT_EQ(TheSceneRenderStats().objectsDrawn, 1u);
  // Corners at ±size × √2 along the camera's right and down: 2.83 pixels each way.
  for (auto [x, y] : {std::pair{32, 32}, {30, 30}, {34, 34}, {30, 34}, {34, 30}})
    EXPECT_TRUE(Near(At(f, x, y), 153, 153, 153, 1)) << x << "," << y << " " << Rgb(At(f, x, y));
  // These points are at least 4 pixels from the centre, beyond the 2.83 the quad reaches, so they
  // catch one that is too large or off centre.
  for (auto [x, y] : {std::pair{36, 32}, {27, 32}, {32, 36}, {32, 27}})
    EXPECT_EQ(At(f, x, y) & 0xFFFFFF, 0u) << x << "," << y;
}

TEST_F(ParticleDrawing, ManyFadingParticlesAreOneDrawAndOtherMaterialsOneDrawPerAlpha) {
  // 1000 ms lives and fading: the particles born in each of the steps at 100 … 400 ms share an
  // alpha that differs from the other steps'.
  for (const auto& [type, draws] : {std::pair{10, 1u}, {11, 1u}, {0, 4u}}) {
    LoadSystem("max_particles 100 birth_rate 50 fading_time 1000", type);
    // Four steps give births, at 100, 200, 300 and 400. At 401 those groups have 699, 799, 899 and
    // 999 ms left, which makes alphas of 178, 203, 229 and 254: four draws for type 0, but one for
    // types 10 and 11.
    for (int32_t t = 0; t <= 400; t += 100) Frame("s", t);
    TheSceneRenderStats() = {};
    Frame("s", 401);
    const Particles& p = static_cast<const Particles&>(*SceneNamed("s").FindObject("p"));
    // More than five particles for at most four draws shows that the draws are not counted per
    // particle.
    ASSERT_GT(p.liveCount, 5);
    EXPECT_EQ(TheSceneRenderStats().objectsDrawn, draws) << "material type " << type;
  }
}

}  // namespace
}  // namespace kes::test
