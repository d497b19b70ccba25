// DeformTarget: the grid rule, the centre vertex of the radial kinds, and pictures drawn
// through the grid compared with their source.
#include <cmath>

#include "EffectTest.h"
#include "effects/Deform.h"

namespace kes::testing {
namespace {

using effects::BuildDeformGrid;
using effects::DeformShape;

gfx::Viewport View(uint32_t w, uint32_t h) { return {0, 0, w, h, 0, 1}; }

// The row count is the grid width divided by the aspect, with the fraction dropped: 5 columns at
// 800 x 600 give 3.75, so 3 rows. Fewer than two rows hold no cell, and 300 x 300 = 90000 vertices
// exceed what a 16-bit index can reach; both give an empty grid.
TEST(DeformGrid, RowsFollowTheFloatAspect) {
  const struct {
    uint32_t w, h;
    int32_t gridWidth, columns, rows;
  } cases[] = {
      {640, 480, 20, 20, 14},  // 20 / 1.3333334f = 14.9999996
      {512, 512, 20, 20, 20},
      {800, 600, 5, 5, 3},
      {640, 480, 2, 0, 0},     // one row: nothing to draw
      {640, 480, 1, 0, 0},
      {4000, 4000, 300, 0, 0},  // beyond 16-bit indices
  };
  for (const auto& c : cases) {
    DeformShape s;
    s.gridWidth = c.gridWidth;
    const auto g = BuildDeformGrid(s, View(c.w, c.h), 1, 1);
    EXPECT_EQ(g.columns, c.columns) << c.w << "x" << c.h << " W " << c.gridWidth;
    EXPECT_EQ(g.rows, c.rows) << c.w << "x" << c.h << " W " << c.gridWidth;
    EXPECT_EQ(g.vertices.size(), static_cast<size_t>(c.columns * c.rows));
    // Each cell has two triangles of three indices. The empty grid needs its own case, since (0 -
    // 1) * (0 - 1) * 6 would ask for 6 indices.
    EXPECT_EQ(g.indices.size(), c.rows ? static_cast<size_t>((c.columns - 1) * (c.rows - 1) * 2 * 3) : 0u);
  }
  // An untouched shape must have 20 columns too: index 20 below is the first vertex of the second
  // row, and 19 * 13 cells of two triangles make 494.
  DeformShape s;
  const auto g = BuildDeformGrid(s, View(640, 480), 1, 1);
  EXPECT_EQ(g.indices.size() / 3, 494u);
  // The first cell: (W·1 + 0, 0, 1) and (W, 1, W + 1).
  EXPECT_EQ(std::vector<uint16_t>(g.indices.begin(), g.indices.begin() + 6),
            (std::vector<uint16_t>{20, 0, 1, 20, 1, 21}));
}

TEST(DeformGrid, EveryKindKeepsTheBorderAndTheCentre) {
  // 21 × 21 vertices on a square: vertex (10, 10) lies exactly at the centre (r = 0).
  for (const int32_t kind : {effects::XYWAVE, effects::RADIALWAVE, effects::SWIRL, effects::LENS}) {
    DeformShape s;
    s.kind = kind;
    s.gridWidth = 21;
    // The swirl takes its amplitude on another scale than the other kinds, which get a small
    // fraction.
    s.amp = kind == effects::SWIRL ? 90.0f : 0.05f;
    s.k = 6.2831855f / 0.1f;
    s.phase = 0.3f;
    // The viewport starts away from the origin and the two texture extents differ, so a dropped
    // offset or a swap of u and v shows up.
    const auto g = BuildDeformGrid(s, {10, 20, 512, 512, 0, 1}, 0.5f, 0.25f);
    ASSERT_EQ(g.vertices.size(), 21u * 21u);
    for (int j = 0; j < 21; ++j)
      for (int i = 0; i < 21; ++i) {
        const effects::TexVertex& v = g.vertices[static_cast<size_t>(j * 21 + i)];
        // A division by the distance from the centre would give a NaN at vertex (10, 10).
        ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y)) << kind << " " << i << "," << j;
        // The texture coordinates stay on the regular grid for each kind; the deformation moves
        // positions only.
        EXPECT_FLOAT_EQ(v.u, i / 20.0f * 0.5f);
        EXPECT_FLOAT_EQ(v.v, j / 20.0f * 0.25f);
        // Edge vertices must sit exactly on the viewport's border, shifted by half a pixel: 10 -
        // 0.5 on the left and 10 + 512 - 0.5 on the right.
        if (i == 0) { EXPECT_EQ(v.x, 9.5f); }
        if (i == 20) { EXPECT_EQ(v.x, 521.5f); }
        if (j == 0) { EXPECT_EQ(v.y, 19.5f); }
        if (j == 20) { EXPECT_EQ(v.y, 531.5f); }
      }
    const effects::TexVertex& centre = g.vertices[10 * 21 + 10];
    // XYWAVE is left out because its centre vertex is not required to stay in place.
    if (kind != effects::XYWAVE) {
      EXPECT_FLOAT_EQ(centre.x, 10 + 256 - 0.5f) << kind;
      EXPECT_FLOAT_EQ(centre.y, 20 + 256 - 0.5f) << kind;
    }
  }
}

class DeformTest : public EffectTest {
 protected:
  void SetUp() override {
    EffectTest::SetUp();
    // A checker of 8-texel squares in four colours.
    TexturePicture checker{"checker.dds", 64, 64, std::vector<uint32_t>(64 * 64)};
    // The index moves by 1 per square across and by 2 per square down, so squares that share a
    // side differ in colour. Texel (8, 8) has index 1 + 2 = 3, yellow.
    const uint32_t colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
    for (uint32_t y = 0; y < 64; ++y)
      for (uint32_t x = 0; x < 64; ++x) checker.argb[y * 64 + x] = colours[((x / 8) + 2 * (y / 8)) % 4];
    Stage(640, 480, {5}, {checker});
  }

  // Target 1 holds the checker; target 0 the deformation of source.
  std::vector<uint32_t> Deform(int32_t kind, float maxAmplitude, int32_t t, int32_t source = 1,
                               int32_t timePeriod = 2000, float spacePeriod = 0.1f) {
    BeginFrame();
    Make("Image", 1, {T("checker.dds"), I(BLENDMODE_NONE), Constant(1)})->Draw(0);
    // Black is not a checker colour, so a pixel that the grid fails to cover can be told from the
    // picture.
    Fill(0, 0xFF000000);
    Make("DeformTarget", 0,
         {I(source), I(kind), I(20), F(maxAmplitude), Constant(1), I(timePeriod), F(spacePeriod), F(0.1f), F(0.3f)})
        ->Draw(t);
    return Read(0);
  }
};

TEST_F(DeformTest, ZeroAmplitudeReproducesTheSource) {
  const std::vector<uint32_t> out = Deform(effects::XYWAVE, 0.0f, 700);
  const std::vector<uint32_t> src = Read(1);
  // The increment runs for each differing pixel, while only the first three are reported.
  int wrong = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (!NearRgb(At(out, 0, x, y), At(src, 1, x, y), 1) && ++wrong < 4)
        ADD_FAILURE() << x << "," << y << " " << Hex(At(out, 0, x, y)) << " vs " << Hex(At(src, 1, x, y));
  EXPECT_EQ(wrong, 0);
}

TEST_F(DeformTest, SwirlTurnsTheMiddleAndLeavesTheCorners) {
  const std::vector<uint32_t> out = Deform(effects::SWIRL, 60.0f, 0);
  const std::vector<uint32_t> src = Read(1);
  int wrong = 0, moved = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      // A grid of 20 x 14 vertices on 640 x 480 has cells of about 33.7 x 36.9 pixels, so each
      // 30-pixel corner box lies within a single corner cell.
      const bool corner = (x < 30 || x >= 610) && (y < 30 || y >= 450);
      const bool same = NearRgb(At(out, 0, x, y), At(src, 1, x, y), 1);
      if (corner && !same) ++wrong;
      if (!corner && !same) ++moved;
    }
  EXPECT_EQ(wrong, 0);
  // The bound is low, about 3 percent of the 307200 pixels, because a turned pixel can land on a
  // square of its own colour.
  EXPECT_GT(moved, 10000);
}

TEST_F(DeformTest, SourceWithoutTextureDrawsTheGridUntextured) {
  // The checker drawn just before stays bound to stage 0; the grid must not show it.
  const std::vector<uint32_t> out = Deform(effects::LENS, 0.2f, 0, 3);
  // Two opposite corners are among the points, so white there also shows that the grid reaches the
  // border over the black fill.
  for (const auto& [x, y] : {std::pair{0, 0}, {320, 240}, {100, 400}, {639, 479}})
    EXPECT_EQ(At(out, 0, x, y) & 0xFFFFFF, 0xFFFFFFu) << x << "," << y;
}

TEST_F(DeformTest, ZeroPeriodsGiveAStillPictureNotAnEmptyOne) {
  // Periods of 0 from a command file: no motion and no waves instead of a division by zero.
  for (const auto& [timePeriod, spacePeriod] : {std::pair{0, 0.1f}, {2000, 0.0f}, {0, 0.0f}}) {
    // Amplitude and time are not zero, so the periods alone have to keep the picture still.
    const std::vector<uint32_t> out = Deform(effects::RADIALWAVE, 0.05f, 500, 1, timePeriod, spacePeriod);
    int black = 0;
    // The step of 53 shares no factor with the width of 640, so the samples wander over the
    // columns instead of staying in a few. Black here would be the fill showing through.
    for (size_t i = 0; i < out.size(); i += 53) black += (out[i] & 0xFFFFFF) == 0;
    EXPECT_EQ(black, 0) << timePeriod << " " << spacePeriod;
  }
}

}  // namespace
}  // namespace kes::testing
