/*
 * Builds geometry files in memory and checks what ParseGeometry, Triangulate and IsValidMesh make
 * of them. Bytes come about in two ways: FullMesh goes through the writer, with a chunk resized on
 * the way if it is to be damaged, or Head, F and Cat assemble chunks by hand for Form to wrap.
 * Damaged input is judged by the exception text that ParseError returns, good input by comparing
 * the parsed arrays with the source values. Triangulate and IsValidMesh are mostly tried on meshes
 * filled in directly, without a file.
 */
#include "scene/Geometry.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "scene/GeometryWriter.h"

namespace kes {
namespace {

using test::QuadMesh;

// High byte first, so 0x0102 becomes 01 02. Signed values must be cast to uint16_t by the caller,
// which keeps their two's complement bits.
std::vector<uint8_t> BE16(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
std::vector<uint8_t> BE32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}
// Stores the float's bit pattern rather than a converted number, so 1.0f becomes 3F 80 00 00 and
// reads back exactly.
std::vector<uint8_t> F(float v) { return BE32(std::bit_cast<uint32_t>(v)); }
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Lays out HEAD data in file order: 16-bit name length, name, two float ranges, vertex and face
// counts, then one byte each for face size, weights and level. With the default name that is 2 + 1
// + 8 + 4 + 3 = 18 bytes. Nothing is checked here, so a test can announce counts that its other
// chunks contradict.
std::vector<uint8_t> Head(uint16_t n, uint16_t faces, uint8_t faceSize, uint8_t weights = 0, uint8_t level = 0,
                          float posRange = 1, float texRange = 1, const std::string& name = "m") {
  std::vector<uint8_t> h = BE16(static_cast<uint16_t>(name.size()));
  h.insert(h.end(), name.begin(), name.end());
  return Cat({h, F(posRange), F(texRange), BE16(n), BE16(faces), {faceSize, weights, level}});
}

// Every chunk kind, two triangles over four weighted vertices.
GeometryFileData FullMesh() {
  GeometryFileData g;
  g.name = "full";
  g.faceSize = 3;
  g.weightsPerVertex = 2;
  g.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0.5f}};
  // Unit vectors, because the file keeps x, y and a sign, and z is worked out again from them. A
  // normal of another length would not survive the round trip.
  g.normals = {{0, 0, 1}, {0.6f, 0, 0.8f}, {0, 0.6f, -0.8f}, {0, 0, -1}};
  g.colours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {51, 102, 153}};
  g.texcoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // Multiples of 1/255, since a weight is stored in one byte: 0.2 is 51/255 and 0.8 is 204/255.
  // Other values would come back rounded.
  g.weights = {{1, 0, 0}, {0.2f, 0.8f, 0}, {0, 1, 0}, {0.6f, 0.4f, 0}};
  g.indices = {0, 1, 2, 0, 2, 3};
  return g;
}

std::vector<GeometryChunk> FullChunks() { return GeometryChunks(FullMesh()); }

// Changes the length of each chunk with this id by delta bytes; growth appends zeros, and an id
// that matches nothing leaves the list as it was. A negative delta must not exceed the chunk's
// size, or the unsigned sum wraps to a huge length. The same vector is returned so that the call
// can be nested in another.
std::vector<GeometryChunk>& Resize(std::vector<GeometryChunk>& chunks, const std::string& id, int delta) {
  for (auto& c : chunks)
    if (c.id == id) c.data.resize(c.data.size() + delta);
  return chunks;
}

// An empty result means the parse succeeded, so a row that expects a message also fails when
// nothing is thrown. Exceptions not derived from PanException pass through to the test framework.
std::string ParseError(const std::vector<uint8_t>& bytes, bool subdivide = true) {
  try {
    ParseGeometry(bytes, subdivide);
  } catch (const PanException& e) {
    return e.what();
  }
  return "";
}

// One row of the table below. The bytes are a function rather than a vector, so each file is built
// when its test runs and not while the suite is being registered.
struct BadFile {
  const char* what;
  std::function<std::vector<uint8_t>()> bytes;
  const char* message;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// BadFile. Without it a failing row would be printed as a raw object dump.
void PrintTo(const BadFile& c, std::ostream* os) { *os << c.what; }

class BadGeometryTest : public testing::TestWithParam<BadFile> {};

TEST_P(BadGeometryTest, FailsWithItsMessage) {
  // Leaves subdivide at true, which the rows about subdivision levels need: with false their level
  // would not be looked at.
  EXPECT_EQ(ParseError(GetParam().bytes()), GetParam().message);
}

// The resize happens before the form is written, so the container stays consistent and the chunk
// merely disagrees with the vertex or face count in HEAD. That is what leads to the message naming
// the chunk instead of "Data buffer corrupted".
std::vector<uint8_t> WithChunk(const char* id, int delta) {
  auto chunks = FullChunks();
  return WriteGeometryForm(Resize(chunks, id, delta));
}

std::vector<uint8_t> ShortMeshWithChunk(const char* id, int delta) {
  GeometryFileData g = FullMesh();
  // Switches the writer to the VTXS, NRMS and TXCS chunks, which FullMesh by itself does not
  // produce.
  g.shortPositions = g.shortNormals = g.shortTexcoords = true;
  auto chunks = GeometryChunks(g);
  return WriteGeometryForm(Resize(chunks, id, delta));
}

// Chunks are written in the order given, so a test can leave one out, repeat it or put an unknown
// one first.
std::vector<uint8_t> Form(std::vector<GeometryChunk> chunks) { return WriteGeometryForm(chunks); }

// Corners of the unit square, 4 * 12 = 48 bytes. It fits a HEAD that announces four vertices,
// which leaves the other chunks as the cause of a failure.
const std::vector<uint8_t> kPositions4 = Cat({F(0), F(0), F(0), F(1), F(0), F(0), F(1), F(1), F(0), F(0), F(1), F(0)});

// The rows go from the outside in. Broken containers come first, then chunks whose size
// contradicts HEAD, then files whose sizes agree but whose mesh is impossible, such as an index 4
// among four vertices. A new row needs an otherwise sound file, since an earlier check would give
// its own message first.
INSTANTIATE_TEST_SUITE_P(
    Chunks, BadGeometryTest,
    testing::Values(
        BadFile{"empty buffer", [] { return std::vector<uint8_t>{}; }, "Data buffer corrupted"},
        BadFile{"not a FORM",
                [] {
                  auto b = WriteGeometryFile(FullMesh());
                  b[0] = 'L';
                  return b;
                },
                "Unsupported geometry format (FORM expected)"},
        BadFile{"not GEOM", [] { return WriteGeometryForm(FullChunks(), "GEOX"); },
                "Unsupported geometry format (GEOM expected)"},
        BadFile{"FORM longer than the buffer",
                [] {
                  auto b = WriteGeometryFile(FullMesh());
                  // The FORM size still counts the byte removed here, so it reaches one past the
                  // buffer.
                  b.pop_back();
                  return b;
                },
                "Data buffer corrupted"},
        BadFile{"FORM size overflows", [] { return Cat({{'F', 'O', 'R', 'M'}, BE32(0xFFFFFFFF), {'G', 'E', 'O', 'M'}}); },
                "Data buffer corrupted"},
        BadFile{"FORM too short for its type", [] { return Cat({{'F', 'O', 'R', 'M'}, BE32(2), {'G', 'E'}}); },
                "Data buffer corrupted"},
        BadFile{"sub-chunk past the form",
                [] {
                  auto b = Form({{"HEAD", Head(4, 1, 4)}, {"VTXF", kPositions4}});
                  // VTXF is the last chunk, so its 48 data bytes end the buffer and the byte just
                  // before them closes the big-endian size field. 48 becomes 52 without a carry.
                  b[b.size() - kPositions4.size() - 1] += 4;  // low byte of VTXF's size
                  return b;
                },
                "Data buffer corrupted"},
        BadFile{"bytes after the last chunk",
                [] {
                  auto b = Form({{"HEAD", Head(4, 1, 4)}, {"VTXF", kPositions4}});
                  b.insert(b.end(), {1, 2, 3});
                  // Bytes 4 to 7 hold the FORM size, and this is the low one. The form must cover
                  // the three added bytes, or they would lie outside it; 4 + 26 + 56 = 86 becomes
                  // 89, still within one byte. Three bytes are too few for the eight of a chunk
                  // header.
                  b[7] += 3;
                  return b;
                },
                "Data buffer corrupted"},
        BadFile{"no head", [] { return Form({{"VTXF", kPositions4}}); },
                "Unsupported geometry type (no head or vertex positions)"},
        BadFile{"no positions", [] { return Form({{"HEAD", Head(4, 1, 4)}}); },
                "Unsupported geometry type (no head or vertex positions)"},
        BadFile{"head shorter than its fields",
                [] {
                  auto h = Head(4, 1, 4);
                  // Takes away the last field, the subdivision level, while the chunk size written
                  // afterwards matches the shorter data.
                  h.pop_back();
                  return Form({{"HEAD", h}, {"VTXF", kPositions4}});
                },
                "Data buffer corrupted"},
        BadFile{"head name past its chunk",
                [] { return Form({{"HEAD", Cat({BE16(40), {'a', 'b'}})}, {"VTXF", kPositions4}}); },
                "Data buffer corrupted"},
        BadFile{"four weights", [] { return Form({{"HEAD", Head(4, 1, 4, 4)}, {"VTXF", kPositions4}}); },
                "Unsupported number of weights"},
        BadFile{"VTXF one byte short", [] { return WithChunk("VTXF", -1); }, "Incorrect VTXF chunk size"},
        BadFile{"VTXF one vertex long", [] { return WithChunk("VTXF", 12); }, "Incorrect VTXF chunk size"},
        BadFile{"VTXS short", [] { return ShortMeshWithChunk("VTXS", -2); }, "Incorrect VTXS chunk size"},
        BadFile{"NRMF short", [] { return WithChunk("NRMF", -1); }, "Incorrect NRMF chunk size"},
        BadFile{"NRMS long", [] { return ShortMeshWithChunk("NRMS", 1); }, "Incorrect NRMS chunk size"},
        BadFile{"COLR short", [] { return WithChunk("COLR", -3); }, "Incorrect COLR chunk size"},
        BadFile{"TXCF long", [] { return WithChunk("TXCF", 8); }, "Incorrect TXCF chunk size"},
        BadFile{"TXCS short", [] { return ShortMeshWithChunk("TXCS", -1); }, "Incorrect TXCS chunk size"},
        BadFile{"WGHT one plane short", [] { return WithChunk("WGHT", -4); }, "Incorrect WGHT chunk size"},
        BadFile{"INDX short", [] { return WithChunk("INDX", -2); }, "Incorrect INDX chunk size"},
        BadFile{"face size 5", [] { return Form({{"HEAD", Head(4, 0, 5)}, {"VTXF", kPositions4}}); },
                "Damaged geometry"},
        BadFile{"no vertices", [] { return Form({{"HEAD", Head(0, 0, 3)}, {"VTXF", {}}}); }, "Damaged geometry"},
        BadFile{"index past the vertices",
                [] { return Form({{"HEAD", Head(4, 1, 3)}, {"VTXF", kPositions4}, {"INDX", Cat({BE16(0), BE16(1), BE16(4)})}}); },
                "Damaged geometry"},
        BadFile{"weights announced, none given", [] { return Form({{"HEAD", Head(4, 1, 4, 2)}, {"VTXF", kPositions4}}); },
                "Damaged geometry"},
        BadFile{"weights given, none announced",
                [] { return Form({{"HEAD", Head(4, 1, 4, 0)}, {"VTXF", kPositions4}, {"WGHT", {}}}); },
                "Damaged geometry"},
        BadFile{"subdivision level 11", [] { return Form({{"HEAD", Head(4, 1, 4, 0, 11)}, {"VTXF", kPositions4}}); },
                "Invalid subdivision level"},
        BadFile{"subdivision beyond 16-bit indices",
                [] { return Form({{"HEAD", Head(4, 1, 4, 0, 8)}, {"VTXF", kPositions4}}); }, "Damaged geometry"}),
    test::CaseName<BadFile>);

// Positions and texture coordinates are stored as floats and must match exactly. Colours and
// weights pass through bytes, so they are compared with n / 255.
TEST(ParseGeometryTest, ReadsBackWhatTheWriterWrote) {
  const GeometryFileData g = FullMesh();
  const ParsedMesh m = ParseGeometry(WriteGeometryFile(g), true);
  EXPECT_EQ(m.name, "full");
  EXPECT_EQ(m.faceSize, 3);
  EXPECT_EQ(m.weightsPerVertex, 2);
  EXPECT_EQ(m.positions, g.positions);
  ASSERT_EQ(m.normals.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(m.normals[i].x, g.normals[i].x) << i;
    EXPECT_FLOAT_EQ(m.normals[i].y, g.normals[i].y) << i;
    // z is derived, not stored: for x = 0.6 it is sqrt(1 - 0.36), close to 0.8 but not bit for
    // bit, hence the tolerance. Normals 2 and 3 also show that the sign is restored.
    EXPECT_NEAR(m.normals[i].z, g.normals[i].z, 1e-6) << i;
  }
  // The file has three bytes a colour; the parser adds an alpha of 1.
  EXPECT_EQ(m.colours[3], (Vec4{51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 1}));
  EXPECT_EQ(m.texcoords, g.texcoords);
  ASSERT_EQ(m.weights.size(), 4u);
  EXPECT_EQ(m.weights[1], (Vec3{51 / 255.0f, 204 / 255.0f, 0}));
  EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
}

TEST(ParseGeometryTest, ShortEncodingsScaleByTheirRanges) {
  // s16 ±32767 with range 2 are ±2; normals with x = y = 0 take z from the sign byte.
  const std::vector<uint8_t> bytes = Form({
      {"HEAD", Head(2, 0, 3, 0, 0, 2.0f, 2.0f)},
      {"VTXS", Cat({BE16(32767), BE16(static_cast<uint16_t>(-32767)), BE16(0), BE16(0), BE16(16384), BE16(1)})},
      {"NRMS", Cat({BE16(0), BE16(0), BE16(0), BE16(0), {1, 0}})},
      {"TXCS", Cat({BE16(32767), BE16(static_cast<uint16_t>(-32767)), BE16(0), BE16(0)})},
  });
  const ParsedMesh m = ParseGeometry(bytes, false);
  EXPECT_EQ(m.positions[0], (Vec3{2.0f, -2.0f, 0}));
  // The divisor is 32767, not 32768, so 16384 with range 2 comes out slightly above 1.
  EXPECT_FLOAT_EQ(m.positions[1].y, 16384 * 2.0f / 32767);
  // The sign bytes follow the x, y pairs of both vertices instead of being interleaved with them;
  // 1 gives a negative z and 0 a positive one.
  EXPECT_EQ(m.normals[0], (Vec3{0, 0, -1}));
  EXPECT_EQ(m.normals[1], (Vec3{0, 0, 1}));
  EXPECT_EQ(m.texcoords[0], (Vec2{2.0f, -2.0f}));
}

// With x = y = 1 the term 1 - 1 - 1 is negative and has no real root, so z becomes 0, even with
// the sign byte set.
TEST(ParseGeometryTest, NormalZIsZeroOutsideTheUnitCircle) {
  const std::vector<uint8_t> bytes =
      Form({{"HEAD", Head(1, 0, 3)}, {"VTXF", Cat({F(0), F(0), F(0)})}, {"NRMF", Cat({F(1), F(1), {1}})}});
  EXPECT_EQ(ParseGeometry(bytes, false).normals[0], (Vec3{1, 1, 0}));
}

TEST(ParseGeometryTest, ChunkLayoutRules) {
  // An odd-sized unknown chunk is padded; a later chunk of an id replaces an earlier one;
  // VTXF wins over VTXS whatever VTXS holds.
  const std::vector<uint8_t> bytes = Form({
      {"XTRA", {1, 2, 3}},
      {"HEAD", Head(4, 1, 4, 0, 0, 1, 1, "odd")},
      {"VTXS", {9}},
      {"VTXF", Cat({F(5), F(5), F(5), F(5), F(5), F(5), F(5), F(5), F(5), F(5), F(5), F(5)})},
      {"VTXF", kPositions4},
  });
  // The FORM header takes 12 bytes (id, size, type) and the chunk header 8, so the three data
  // bytes end at offset 22 and the pad is at 23. Were the pad missing, HEAD would be read one byte
  // off.
  ASSERT_EQ(bytes[12 + 8 + 3], 0);  // the pad byte
  const ParsedMesh m = ParseGeometry(bytes, false);
  EXPECT_EQ(m.name, "odd");
  // The first VTXF is filled with fives, so this value can come from the second one alone.
  EXPECT_EQ(m.positions[2], (Vec3{1, 1, 0}));
  // HEAD announces a face but there is no INDX chunk. The parser leaves the indices empty, which
  // stands for consecutive vertices, and Triangulate numbers them later where quads need it.
  EXPECT_TRUE(m.indices.empty());
}

TEST(ParseGeometryTest, SubdivisionOnlyWhenAllowed) {
  const std::vector<uint8_t> bytes = WriteGeometryFile(QuadMesh("q", 1));
  const ParsedMesh plain = ParseGeometry(bytes, false);
  // A refused subdivision also resets the level, so a user of the mesh does not see a level that
  // was not applied.
  EXPECT_EQ(plain.subdivisionLevel, 0);
  EXPECT_EQ(plain.positions.size(), 4u);
  const ParsedMesh smooth = ParseGeometry(bytes, true);
  // One level turns a quad into four, each with its own four vertices: 1 * 4 * 4 = 16. The faces
  // remain quads.
  EXPECT_EQ(smooth.positions.size(), 16u);
  EXPECT_EQ(smooth.faceSize, 4);
  // Level 11 is refused only where it would be used.
  EXPECT_NO_THROW(ParseGeometry(WriteGeometryFile(QuadMesh("q", 11)), false));
}

TEST(ParseGeometryTest, SubdivisionUpToWhatSixteenBitIndicesAddress) {
  // 4096 quads without indices: level 1 gives 65536 vertices, level 2 would give 262144.
  GeometryFileData g;
  g.name = "grid";
  g.faceSize = 4;
  for (int q = 0; q < 4096; ++q)
    for (Vec3 c : {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 0}, Vec3{0, 1, 0}})
      g.positions.push_back(c + Vec3{static_cast<float>(q), 0, 0});
  // 4096 quads have 16384 vertices and a level multiplies them by four. Level 1 ends at index
  // 65535, the highest that 16 bits can hold.
  g.subdivisionLevel = 1;
  EXPECT_EQ(ParseGeometry(WriteGeometryFile(g), true).positions.size(), 65536u);
  g.subdivisionLevel = 2;
  EXPECT_EQ(ParseError(WriteGeometryFile(g)), "Damaged geometry");
}

// Each quad is cut along the diagonal from its first corner: a b c d becomes a b c and a c d. The
// reordered case shows that this goes by place in the index list, not by vertex number: 3 2 1 0
// gives 3 2 1 and 3 1 0.
TEST(TriangulateTest, QuadsBecomeTwoTrianglesEach) {
  struct Case {
    const char* what;
    std::vector<uint32_t> indices;
    std::vector<uint32_t> expected;
  } cases[] = {
      {"indexed", {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}},
      {"reordered", {3, 2, 1, 0}, {3, 2, 1, 3, 1, 0}},
      {"consecutive vertices", {}, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}},
  };
  for (const Case& c : cases) {
    ParsedMesh m;
    m.faceSize = 4;
    // Eight positions make the indices 0 to 7 valid, and without indices they count as two quads.
    m.positions.resize(8);
    m.indices = c.indices;
    Triangulate(m);
    EXPECT_EQ(m.faceSize, 3) << c.what;
    EXPECT_EQ(m.indices, c.expected) << c.what;
  }
}

TEST(TriangulateTest, TrianglesStayAndBadMeshesFail) {
  ParsedMesh m;
  m.positions.resize(3);
  Triangulate(m);
  EXPECT_TRUE(m.indices.empty());
  // Index 3 is one past the last of three vertices.
  m.indices = {0, 1, 3};
  EXPECT_THROW(Triangulate(m), PanException);
  // Both indices are in range here, but two do not make a whole triangle.
  m.indices = {0, 1};
  EXPECT_THROW(Triangulate(m), PanException);
}

TEST(TriangulateTest, QuadFileGivesSixIndicesPerFace) {
  GeometryFileData g = QuadMesh();
  g.positions.insert(g.positions.end(), {{2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {2, 1, 0}});
  // Normals and texture coordinates must grow with the positions, because a present array has to
  // have one entry a vertex.
  g.normals.resize(8);
  g.texcoords.resize(8);
  // Adds two faces to the one of QuadMesh, the second of them reusing the first four vertices in
  // reverse. Three faces at six indices each give 18.
  g.indices.insert(g.indices.end(), {4, 5, 6, 7, 0, 3, 2, 1});
  ParsedMesh m = ParseGeometry(WriteGeometryFile(g), true);
  Triangulate(m);
  EXPECT_EQ(m.indices.size(), 6u * 3);
}

// An optional array is either empty or as long as the positions. Each wrong array is cleared
// before the next is tried, so a single cause is tested at a time. Weights are tied to
// weightsPerVertex as well: announcing one without supplying the array is invalid until three
// entries exist.
TEST(ValidateMeshTest, OptionalArraysMatchThePositions) {
  ParsedMesh m;
  m.positions.resize(3);
  EXPECT_TRUE(IsValidMesh(m));
  m.normals.resize(2);
  EXPECT_FALSE(IsValidMesh(m));
  m.normals.clear();
  m.texcoords.resize(4);
  EXPECT_FALSE(IsValidMesh(m));
  m.texcoords.clear();
  m.colours.resize(3);
  EXPECT_TRUE(IsValidMesh(m));
  m.weightsPerVertex = 1;
  EXPECT_FALSE(IsValidMesh(m));
  m.weights.resize(3);
  EXPECT_TRUE(IsValidMesh(m));
}

}  // namespace
}  // namespace kes
