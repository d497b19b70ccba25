/*
 * Loads small generated meshes through a GeometryList and checks how they are packed into shared
 * vertex and index buffers. Add puts a file into the table and registers its name; LoadGeometries
 * then reads, sorts and packs what is registered, and Get shows where a mesh ended up. The buffer
 * limits and the processing modes come from the global gfx::Display(), so a test sets them before
 * it loads, and the fixture puts the old state back afterwards. Other tests cover error texts,
 * groups, progress reports and loading with a device.
 */
#include "scene/GeometryList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "SceneTestSupport.h"
#include "archive/Progress.h"
#include "gfx/Display.h"
#include "platform/Window.h"

namespace kes {
namespace {

using test::StripMesh;

// Restores the display's processing modes after each test.
class GeometryListTest : public testing::Test {
 protected:
  void SetUp() override { saved_ = gfx::Display(); }
  // GoogleTest runs this after a failed assertion too, so changed display settings do not leak
  // into the next test. The hook has to go as well: the progress test installs a lambda that
  // refers to a vector on its own stack.
  void TearDown() override {
    gfx::Display() = saved_;
    SetLoadingProgressHook(nullptr);
  }

  // The file name serves both as the key in the table and as the name for FindGeometry; the mesh's
  // inner name plays no part in the lookup. Nothing is read until LoadGeometries runs.
  void Add(const GeometryFileData& mesh, const std::string& file, const std::string& group = "") {
    test::AddFile(files, file, WriteGeometryFile(mesh));
    list.RegisterGeometry(file, group);
  }

  // Returns the message of a failed load, or an empty string if the load succeeded. It catches
  // std::exception, the common base, so the kind of error does not matter here.
  std::string LoadError(int bones = 0) {
    try {
      list.LoadGeometries(files, bones);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  // The name must be registered: FindGeometry returns null for an unknown one, and the result is
  // dereferenced unchecked.
  const Geometry& Get(const std::string& name) { return *list.FindGeometry(name); }

  FileTable files;
  GeometryList list;
  test::LogCapture log;
  gfx::DisplayInfo saved_;
};

TEST_F(GeometryListTest, TenLargeMeshesFillFourVertexBuffers) {
  gfx::Display().caps.maxPrimitiveCount = 0xFFFFF;  // 349525 indices per buffer
  // Three meshes make 60000 vertices, and a fourth would pass the 65535 that a 16-bit index can
  // address. Ten meshes therefore split 3, 3, 3, 1.
  for (int i = 0; i < 10; ++i) Add(StripMesh("m", 20000), "m" + std::to_string(i) + ".geo");
  list.LoadGeometries(files, 0);
  ASSERT_EQ(list.VertexBufferCount(), 4u);
  const uint32_t sizes[] = {60000, 60000, 60000, 20000};
  for (size_t b = 0; b < 4; ++b) {
    // A rigid vertex takes 32 bytes, eight floats.
    EXPECT_EQ(list.VertexBufferAt(b)->Length(), sizes[b] * 32) << b;
    EXPECT_EQ(list.VertexBufferAt(b)->FVF(), kRigidVertexFormat);
    EXPECT_EQ(list.VertexBufferAt(b)->GetPool(), gfx::Pool::Managed);
    EXPECT_EQ(list.VertexBufferAt(b)->Usage() & gfx::USAGE_WRITEONLY, gfx::USAGE_WRITEONLY);
  }
  // baseVertex starts again at 0 in each vertex buffer.
  const uint32_t bases[] = {0, 20000, 40000, 0, 20000, 40000, 0, 20000, 40000, 0};
  for (int i = 0; i < 10; ++i) {
    const Geometry& g = Get("m" + std::to_string(i) + ".geo");
    EXPECT_EQ(g.baseVertex, bases[i]) << i;
    EXPECT_EQ(g.vertexBuffer, list.VertexBufferAt(static_cast<size_t>(i / 3))) << i;
    EXPECT_EQ(g.vertexCount, 20000u);
    // A strip of n vertices holds n - 2 triangles, so 20000 vertices give 59994 indices.
    EXPECT_EQ(g.indexCount, 19998u * 3);
  }
  // 349525 indices fit in one index buffer: five meshes each.
  ASSERT_EQ(list.IndexBufferCount(), 2u);
  // Index buffers are cut independently of vertex buffers. Five meshes need 299970 indices and a
  // sixth would need 359964, more than 349525. So m4 lies in the second vertex buffer but still in
  // the first index buffer.
  EXPECT_EQ(Get("m4.geo").startIndex, 4u * 59994);
  EXPECT_EQ(Get("m5.geo").startIndex, 0u);
  EXPECT_EQ(Get("m5.geo").indexBuffer, list.IndexBufferAt(1));
}

// The file names run against the expected order: by name or by registration the skinned mesh would
// come first, so a pass shows that format and then size decide.
TEST_F(GeometryListTest, SkinnedMeshesSortAfterRigidOnes) {
  Add(StripMesh("s", 5, 2), "a_skin.geo");
  Add(StripMesh("big", 9), "b_big.geo");
  Add(StripMesh("small", 4), "c_small.geo");
  list.LoadGeometries(files, 0);
  ASSERT_EQ(list.VertexBufferCount(), 2u);
  EXPECT_EQ(list.VertexBufferAt(0)->FVF(), kRigidVertexFormat);
  EXPECT_EQ(list.VertexBufferAt(0)->Length(), 13u * 32);
  EXPECT_EQ(list.VertexBufferAt(1)->FVF(), kSkinnedVertexFormat);
  // A skinned vertex takes 44 bytes, the 32 of a rigid one plus three weight floats.
  EXPECT_EQ(list.VertexBufferAt(1)->Length(), 5u * 44);
  // By size within a format: the small mesh first.
  EXPECT_EQ(Get("c_small.geo").baseVertex, 0u);
  EXPECT_EQ(Get("b_big.geo").baseVertex, 4u);
  EXPECT_EQ(Get("a_skin.geo").vertexFormat, kSkinnedVertexFormat);
  EXPECT_EQ(Get("a_skin.geo").baseVertex, 0u);
  // Same processing mode for both formats: one index buffer.
  ASSERT_EQ(list.IndexBufferCount(), 1u);
  // The strips of 4 and 9 vertices come first, with 2 * 3 = 6 and 7 * 3 = 21 indices.
  EXPECT_EQ(Get("a_skin.geo").startIndex, 6u + 21u);
}

TEST_F(GeometryListTest, BufferContents) {
  GeometryFileData g = StripMesh("s", 4, 1);
  g.normals = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}};
  g.texcoords = {{0.25f, 0.5f}, {1, 1}, {0, 0}, {0.5f, 0.75f}};
  g.weights = {{0.2f, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}};
  Add(g, "skin.geo");
  Add(StripMesh("plain", 3), "plain.geo");
  list.LoadGeometries(files, 0);
  const gfx::VertexBuffer* skinned = Get("skin.geo").vertexBuffer;
  float v[11];
  std::memcpy(v, skinned->Data(), sizeof v);
  // Order in a skinned vertex: position, three weights, normal, texture coordinates. The weight
  // 0.2 has been through a byte, hence 51 / 255.
  const float expected[11] = {0, 0, 0, 51 / 255.0f, 0, 0, 0, 0, 1, 0.25f, 0.5f};
  for (int i = 0; i < 11; ++i) EXPECT_FLOAT_EQ(v[i], expected[i]) << i;
  // Without normals and texture coordinates the rigid layout holds zeros there.
  float r[8];
  // Skips the first vertex, whose position is the origin and would not tell a correct position
  // from zeroed memory.
  std::memcpy(r, Get("plain.geo").vertexBuffer->Data() + 32, sizeof r);
  const float rigid[8] = {0, 1, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(r[i], rigid[i]) << i;
  // Indices stay relative to their own mesh.
  const gfx::IndexBuffer* ib = Get("skin.geo").indexBuffer;
  ASSERT_EQ(ib, Get("plain.geo").indexBuffer);
  // Three indices of the plain strip, then six of the skinned one. The rigid mesh is placed first
  // although it was registered second, which is why skin.geo starts at 3.
  uint16_t idx[9];
  std::memcpy(idx, ib->Data(), sizeof idx);
  EXPECT_EQ(std::vector<uint16_t>(idx, idx + 9), (std::vector<uint16_t>{0, 1, 2, 0, 1, 2, 1, 2, 3}));
  EXPECT_EQ(Get("skin.geo").startIndex, 3u);
}

TEST_F(GeometryListTest, ProcessingModesSplitIndexBuffersAndSetUsage) {
  gfx::DisplayInfo& d = gfx::Display();
  // Rigid meshes take their mode from vpUsage and skinned ones from the blended mode, so software
  // here and zero, meaning hardware, below give the two formats different usages. An index buffer
  // is shared just between meshes with the same usage, hence two of them.
  d.vpUsage = gfx::USAGE_SOFTWAREPROCESSING;
  d.vp2Usage = d.vp4Usage = d.shaderVpUsage = 0;
  Add(StripMesh("rigid", 4), "rigid.geo");
  Add(StripMesh("skin", 4, 1), "skin.geo");
  list.LoadGeometries(files, 2);
  EXPECT_EQ(log.text, "Kestrane: VP SW, VP2 HW, VP4 HW, ShaderVP HW, MaxBones 2, BlendedVP HW\r\n");
  ASSERT_EQ(list.IndexBufferCount(), 2u);
  EXPECT_EQ(list.VertexBufferAt(0)->Usage(), gfx::USAGE_WRITEONLY | gfx::USAGE_SOFTWAREPROCESSING);
  EXPECT_EQ(list.IndexBufferAt(0)->Usage(), gfx::USAGE_WRITEONLY | gfx::USAGE_SOFTWAREPROCESSING);
  EXPECT_EQ(list.VertexBufferAt(1)->Usage(), gfx::USAGE_WRITEONLY);
  EXPECT_EQ(list.IndexBufferAt(1)->Usage(), gfx::USAGE_WRITEONLY);
  EXPECT_EQ(list.IndexBufferAt(1)->GetFormat(), gfx::FMT_INDEX16);
}

// Three bones need the four-weight mode, so the software setting of vp4Usage applies although
// vp2Usage starts as hardware. Loading also writes the chosen mode back to vp2Usage, which both
// the log line and the display state show.
TEST_F(GeometryListTest, ThreeBonesTakeTheFourWeightMode) {
  gfx::DisplayInfo& d = gfx::Display();
  d.vpUsage = d.shaderVpUsage = 0;
  d.vp2Usage = 0;
  d.vp4Usage = gfx::USAGE_SOFTWAREPROCESSING;
  Add(StripMesh("skin", 4, 3), "skin.geo");
  list.LoadGeometries(files, 3);
  EXPECT_EQ(log.text, "Kestrane: VP HW, VP2 SW, VP4 SW, ShaderVP HW, MaxBones 3, BlendedVP SW\r\n");
  EXPECT_EQ(d.vp2Usage, gfx::USAGE_SOFTWAREPROCESSING);
  EXPECT_EQ(list.VertexBufferAt(0)->Usage(), gfx::USAGE_WRITEONLY | gfx::USAGE_SOFTWAREPROCESSING);
}

TEST_F(GeometryListTest, DeviceLimitsBoundEveryBuffer) {
  // A strip of 10 has 24 indices, so two would need 48 of the 33 allowed and each mesh gets its
  // own index buffer. Their 30 vertices still share one vertex buffer.
  gfx::Display().caps.maxPrimitiveCount = 100;  // 100 vertices, 33 indices per buffer
  for (int i = 0; i < 3; ++i) Add(StripMesh("m", 10), "m" + std::to_string(i) + ".geo");
  list.LoadGeometries(files, 0);
  EXPECT_EQ(list.VertexBufferCount(), 1u);
  EXPECT_EQ(list.IndexBufferCount(), 3u);
  gfx::Display().caps.maxPrimitiveCount = 0xFFFFF;
  // Limits() follows the current display settings, even after a load. The vertex limit is the
  // smallest of primitive count, highest vertex index and 65535, while the index limit depends on
  // the primitive count alone.
  gfx::Display().caps.maxVertexIndex = 15;
  EXPECT_EQ(list.Limits().MaxVertices(), 15u);
  EXPECT_EQ(list.Limits().MaxIndices(), 0xFFFFFu / 3);
  gfx::Display().caps.maxVertexIndex = 0xFFFFFF;
  EXPECT_EQ(list.Limits().MaxVertices(), 65535u);
  // Primitive count first, then vertex index: 200 vertices is the lower of the two, and 300 / 3
  // gives 100 indices.
  list.SetLimits({300, 200});  // given limits win over the device's
  EXPECT_EQ(list.Limits().MaxVertices(), 200u);
  EXPECT_EQ(list.Limits().MaxIndices(), 100u);
}

TEST_F(GeometryListTest, MeshesBeyondTheLimitsAreDamaged) {
  // A mesh is not split over buffers, so 60 vertices against a limit of 50 is an error and no
  // vertex buffer is left behind.
  list.SetLimits({0xFFFFF, 50});
  Add(StripMesh("big", 60), "big.geo");
  EXPECT_EQ(LoadError(), "Geometry load error\r\n    file \"big.geo\"\r\n    Damaged geometry");
  EXPECT_EQ(list.VertexBufferCount(), 0u);

  // Subdivision to 65536 vertices is more than one buffer may hold.
  GeometryList fresh;
  GeometryFileData grid;
  grid.name = "grid";
  grid.faceSize = 4;
  // 16384 vertices become 65536 at level 1. ParseGeometry accepts that, since the last index is
  // 65535, but a buffer holds at most 65535 vertices, so the list refuses it.
  grid.subdivisionLevel = 1;
  for (int q = 0; q < 4096; ++q)
    for (Vec3 c : {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 0}, Vec3{0, 1, 0}})
      grid.positions.push_back(c + Vec3{static_cast<float>(q), 0, 0});
  test::AddFile(files, "grid.geo", WriteGeometryFile(grid));
  fresh.RegisterGeometry("grid.geo", "");
  try {
    fresh.LoadGeometries(files, 0);
    // Without this the test would pass when nothing is thrown.
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Geometry load error\r\n    file \"grid.geo\"\r\n    Damaged geometry");
  }
}

TEST_F(GeometryListTest, LoadErrors) {
  list.RegisterGeometry("missing.geo", "");
  EXPECT_EQ(LoadError(), "Cannot load geometry file \"missing.geo\"");

  // Uses a second list so that missing.geo has no part in this load.
  GeometryList bad;
  auto chunks = GeometryChunks(StripMesh("b", 4));
  // Chunk 1 is VTXF, right after HEAD. The parser's message becomes the last line of the load
  // error, below the file name.
  chunks[1].data.pop_back();
  test::AddFile(files, "bad.geo", WriteGeometryForm(chunks));
  bad.RegisterGeometry("bad.geo", "");
  try {
    bad.LoadGeometries(files, 0);
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Geometry load error\r\n    file \"bad.geo\"\r\n    Incorrect VTXF chunk size");
  }
}

TEST_F(GeometryListTest, GroupsOfNames) {
  list.RegisterGeometry("a.geo", "first.dat");
  // Registering the same name again in the same group is accepted; a different group is what makes
  // it a duplicate.
  list.RegisterGeometry("a.geo", "first.dat");
  try {
    list.RegisterGeometry("a.geo", "second.dat");
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Duplicate geometry name a.geo (previously in group first.dat, now in group second.dat)");
  }
  list.RegisterGeometry("b.geo", "second.dat");
  // Both files exist and are sound, so the mix of groups is the sole reason for this load to fail.
  // Separate loads may use different groups, as the next test shows.
  test::AddFile(files, "a.geo", WriteGeometryFile(StripMesh("a", 3)));
  test::AddFile(files, "b.geo", WriteGeometryFile(StripMesh("b", 3)));
  EXPECT_EQ(LoadError(), "Geometries come from different groups (first.dat and second.dat)");
}

TEST_F(GeometryListTest, LaterLoadsAddBuffersAndGroupsUnloadAlone) {
  Add(StripMesh("a", 3), "a.geo", "");
  list.LoadGeometries(files, 0);
  Add(StripMesh("b", 4), "b.geo", "extra.dat");
  list.LoadGeometries(files, 0);  // a.geo is not read again
  ASSERT_EQ(list.VertexBufferCount(), 2u);
  EXPECT_EQ(list.VertexBufferGroup(1), "extra.dat");
  EXPECT_EQ(list.IndexBufferGroup(1), "extra.dat");
  const gfx::VertexBuffer* kept = Get("a.geo").vertexBuffer;
  // Removes the group's geometries together with the buffers marked with its name. The other
  // buffers keep their addresses, so pointers held by the remaining geometries stay valid.
  list.UnloadGroup("extra.dat");
  EXPECT_EQ(list.FindGeometry("b.geo"), nullptr);
  ASSERT_EQ(list.VertexBufferCount(), 1u);
  EXPECT_EQ(list.IndexBufferCount(), 1u);
  EXPECT_EQ(list.VertexBufferAt(0), kept);
  EXPECT_EQ(Get("a.geo").vertexBuffer, kept);
  list.Clear();
  EXPECT_EQ(list.VertexBufferCount(), 0u);
  EXPECT_TRUE(list.Geometries().empty());
}

TEST_F(GeometryListTest, TrianglesWithoutIndicesStillGetAnIndexBuffer) {
  GeometryFileData g = StripMesh("bare", 3);
  g.indices.clear();
  Add(g, "bare.geo");
  list.LoadGeometries(files, 0);
  EXPECT_EQ(Get("bare.geo").indexCount, 0u);
  ASSERT_NE(Get("bare.geo").indexBuffer, nullptr);
  // Two bytes, room for one 16-bit index, although indexCount is 0. Code that binds the index
  // buffer thus finds one for meshes without indices too.
  EXPECT_EQ(Get("bare.geo").indexBuffer->Length(), 2u);
}

TEST_F(GeometryListTest, RadiusAboutTheOrigin) {
  GeometryFileData g = StripMesh("r", 3);
  g.positions = {{1, 0, 0}, {3, 0, 0}, {2, 0, 0}};
  Add(g, "r.geo");
  list.LoadGeometries(files, 0);
  // The x values run from 1 to 3, so the bounding sphere has its centre at 2 and radius 1, and 1 +
  // 2 = 3 also reaches the farthest vertex from the origin.
  EXPECT_FLOAT_EQ(Get("r.geo").radius, 3.0f);  // sphere radius 1 + centre's largest component 2
}

TEST_F(GeometryListTest, ProgressAfterEveryFourthGeometry) {
  std::vector<int> progress;
  SetLoadingProgressHook([&](int p) { progress.push_back(p); });
  for (int i = 0; i < 5; ++i) Add(StripMesh("m", 3), "m" + std::to_string(i) + ".geo");
  list.LoadGeometries(files, 0);
  // Five geometries cause two reports, not five.
  EXPECT_EQ(progress, (std::vector<int>{40, 88}));
}

TEST_F(GeometryListTest, BuffersComeFromTheDeviceWhenThereIsOne) {
  test::HeadlessDevice device;
  Add(StripMesh("m", 4), "m.geo");
  list.LoadGeometries(files, 0);
  ASSERT_EQ(list.VertexBufferCount(), 1u);
  EXPECT_EQ(list.VertexBufferAt(0)->Length(), 4u * 32);
  EXPECT_FALSE(list.VertexBufferAt(0)->Locked());
  // The list belongs to the fixture and outlives the local device, so its buffers must be released
  // while the device still exists.
  list.Clear();
}

}  // namespace
}  // namespace kes
