#include "scene/Subdivide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "scene/Geometry.h"

namespace kes {
namespace {

constexpr float kThird = 1.0f / 3.0f;

void ExpectNear(Vec3 a, Vec3 b, const char* what, size_t i) {
  EXPECT_NEAR(a.x, b.x, 1e-5) << what << " " << i;
  EXPECT_NEAR(a.y, b.y, 1e-5) << what << " " << i;
  EXPECT_NEAR(a.z, b.z, 1e-5) << what << " " << i;
}

ParsedMesh Quad() {
  ParsedMesh m;
  m.faceSize = 4;
  m.positions = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  m.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  m.texcoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  m.indices = {0, 1, 2, 3};
  return m;
}

// A cube of side 2 about the origin, 8 shared vertices, 6 outward quads.
ParsedMesh Cube() {
  ParsedMesh m;
  m.faceSize = 4;
  for (int i = 0; i < 8; ++i)
    m.positions.push_back({i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f});
  m.indices = {0, 2, 3, 1,  4, 5, 7, 6,  0, 1, 5, 4,  2, 6, 7, 3,  0, 4, 6, 2,  1, 3, 7, 5};
  return m;
}

TEST(SubdivideTest, QuadLevelOneGivesFourQuads) {
  ParsedMesh m = Quad();
  Subdivide(m, 1);
  ASSERT_EQ(m.positions.size(), 16u);
  EXPECT_EQ(m.faceSize, 4);
  EXPECT_TRUE(m.indices.empty());
  EXPECT_EQ(m.normals.size(), 16u);
  EXPECT_TRUE(m.colours.empty());
  // Quad 0: face point, edge point of edge (3, 0), corner 0 moved inwards (c = 4, one face),
  // edge point of edge (0, 1). Boundary edge points average the two ends and the face point.
  const Vec3 expected[4] = {{0, 0, 0}, {-2 * kThird, 0, 0}, {-0.5f, -0.5f, 0}, {0, -2 * kThird, 0}};
  for (size_t i = 0; i < 4; ++i) ExpectNear(m.positions[i], expected[i], "corner", i);
  // Corner 2 of the input is the vertex corner of quad 2.
  ExpectNear(m.positions[2 * 4 + 2], {0.5f, 0.5f, 0}, "corner 2", 10);
  // Texture coordinates: face mean, edge means, the corner's own.
  EXPECT_EQ(m.texcoords[0], (Vec2{0.5f, 0.5f}));
  EXPECT_EQ(m.texcoords[1], (Vec2{0, 0.5f}));
  EXPECT_EQ(m.texcoords[2], (Vec2{0, 0}));
  EXPECT_EQ(m.texcoords[3], (Vec2{0.5f, 0}));
  Triangulate(m);
  EXPECT_EQ(m.indices.size(), 24u);
  EXPECT_EQ(std::vector<uint32_t>(m.indices.begin(), m.indices.begin() + 6),
            (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
}

TEST(SubdivideTest, CubeLevelOneMovesCornersByTheRuleWithValenceFour) {
  ParsedMesh m = Cube();
  Subdivide(m, 1);
  ASSERT_EQ(m.positions.size(), 24u * 4);
  // Every vertex corner of the output is a moved cube corner at ±2/3; every face point is a
  // face centre; every edge point sits at ±3/4 on the two axes of its edge.
  size_t corners = 0, faces = 0, edges = 0;
  for (size_t q = 0; q < 24; ++q) {
    const Vec3 face = m.positions[4 * q], edgeA = m.positions[4 * q + 1], vertex = m.positions[4 * q + 2],
               edgeB = m.positions[4 * q + 3];
    for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(std::fabs(vertex[axis]), 2 * kThird, 1e-6) << q;
    ++corners;
    int ones = 0, zeros = 0;
    for (int axis = 0; axis < 3; ++axis) {
      ones += std::fabs(face[axis]) == 1.0f;
      zeros += face[axis] == 0.0f;
    }
    EXPECT_EQ(ones, 1) << q;
    EXPECT_EQ(zeros, 2) << q;
    ++faces;
    for (Vec3 e : {edgeA, edgeB}) {
      int threeQuarters = 0, zero = 0;
      for (int axis = 0; axis < 3; ++axis) {
        threeQuarters += std::fabs(std::fabs(e[axis]) - 0.75f) < 1e-6;
        zero += e[axis] == 0.0f;
      }
      EXPECT_EQ(threeQuarters, 2) << q;
      EXPECT_EQ(zero, 1) << q;
      ++edges;
    }
  }
  EXPECT_EQ(corners, 24u);
  EXPECT_EQ(faces, 24u);
  EXPECT_EQ(edges, 48u);
  // Corner (1, 1, 1) became (2/3, 2/3, 2/3): c = 4 though it has only 3 faces.
  const Vec3 moved{2 * kThird, 2 * kThird, 2 * kThird};
  EXPECT_EQ(std::count_if(m.positions.begin(), m.positions.end(),
                          [&](Vec3 p) { return LengthSq(p - moved) < 1e-10f; }),
            3);
  Triangulate(m);
  EXPECT_EQ(m.indices.size(), 24u * 6);
}

TEST(SubdivideTest, LevelsMultiplyTheQuads) {
  struct Case {
    const char* what;
    ParsedMesh mesh;
    int level;
    size_t vertices;
  } cases[] = {
      {"quad, level 2", Quad(), 2, 64},
      {"quad, level 3", Quad(), 3, 256},
      {"cube, level 2", Cube(), 2, 384},
  };
  for (Case& c : cases) {
    EXPECT_EQ(SubdividedVertexCount(c.mesh, c.level), c.vertices) << c.what;
    Subdivide(c.mesh, c.level);
    EXPECT_EQ(c.mesh.positions.size(), c.vertices) << c.what;
  }
}

TEST(SubdivideTest, TriangleBecomesThreeQuads) {
  ParsedMesh m;
  m.positions = {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}};
  Subdivide(m, 1);  // no index list: consecutive vertices
  ASSERT_EQ(m.positions.size(), 12u);
  ExpectNear(m.positions[0], {1, 1, 0}, "face point", 0);
}

TEST(SubdivideTest, LevelsOutsideZeroToTenAndBadMeshesFail) {
  ParsedMesh m = Quad();
  const ParsedMesh original = m;
  Subdivide(m, 0);
  EXPECT_EQ(m.positions, original.positions);
  EXPECT_EQ(m.indices, original.indices);
  for (int level : {-1, 11}) {
    try {
      Subdivide(m, level);
      ADD_FAILURE() << level;
    } catch (const PanException& e) {
      EXPECT_STREQ(e.what(), "Invalid subdivision level");
    }
  }
  m.indices.push_back(9);
  try {
    Subdivide(m, 1);
    ADD_FAILURE();
  } catch (const PanException& e) {
    EXPECT_STREQ(e.what(), "Damaged geometry");
  }
}

TEST(SubdivideTest, SeamSharesTheEdgePointButKeepsEachSidesCoordinates) {
  // Two quads side by side; the shared edge's vertices are duplicated with other texture
  // coordinates on the right quad.
  ParsedMesh m;
  m.faceSize = 4;
  m.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}};
  m.texcoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {5, 0}, {6, 0}, {6, 1}, {5, 1}};
  m.indices = {0, 1, 2, 3, 4, 5, 6, 7};
  Subdivide(m, 1);
  ASSERT_EQ(m.positions.size(), 32u);
  // Left quad 1 (corner 1 = (1, 0)) ends with the edge point of (1,0)-(1,1); right quad 3
  // (corner 3 = (1, 1)) ends with the same edge's point. An interior edge with two faces:
  // ((1,0) + (1,1) + (0.5,0.5) + (1.5,0.5)) / 4 = (1, 0.5).
  ExpectNear(m.positions[1 * 4 + 3], {1, 0.5f, 0}, "left", 0);
  ExpectNear(m.positions[7 * 4 + 3], {1, 0.5f, 0}, "right", 0);
  EXPECT_EQ(m.texcoords[1 * 4 + 3], (Vec2{1, 0.5f}));
  EXPECT_EQ(m.texcoords[7 * 4 + 3], (Vec2{5, 0.5f}));
}

TEST(SubdivideTest, WeightsAreSmoothedLikePositionsAndWeldPoints) {
  // Two triangles with equal positions on their shared edge but different weights do not
  // share that edge: it stays a boundary on both sides.
  ParsedMesh m;
  m.weightsPerVertex = 1;
  m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  m.weights = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  Subdivide(m, 1);
  ASSERT_EQ(m.weights.size(), 24u);
  for (size_t i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(m.weights[i].x, 1.0f) << i;
  for (size_t i = 12; i < 24; ++i) EXPECT_FLOAT_EQ(m.weights[i].x, 0.0f) << i;
}

}  // namespace
}  // namespace kes
