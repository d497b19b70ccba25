/*
 * Turns the bytes of a geometry file into a ParsedMesh and cuts faces of 4 into triangles.
 * ParseGeometry first walks the form and notes where each chunk lies, so chunks may come in any
 * order. It then reads "HEAD", whose counts fix the exact size that the other chunks must have.
 * The finished mesh has to pass IsValidMesh before it is subdivided. Bytes are read through
 * BigEndianReader, which checks its range before each read, and errors found here leave as
 * PanException through Fail. The parsed mesh may still have faces of 4, so Triangulate is a
 * separate step for the caller.
 */
#include "scene/Geometry.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <map>

#include "scene/Subdivide.h"

namespace kes {
namespace {

// Puts the first character in the highest byte, so the result equals what U32 reads from the same
// four characters: "FORM" gives 0x464F524D. The array of 5 counts the terminating zero, so a
// literal of another length does not compile.
constexpr uint32_t ChunkId(const char (&id)[5]) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(id[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(id[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(id[2])) << 8) | static_cast<uint8_t>(id[3]);
}

[[noreturn]] void Fail(const char* message) { throw PanException(message); }

// Big-endian reads inside one range of the buffer.
class BigEndianReader {
 public:
  // Keeps pointers into the caller's buffer and copies nothing, so the buffer must outlive the
  // reader.
  BigEndianReader(const uint8_t* begin, size_t size) : p_(begin), end_(begin + size) {}

  uint8_t U8() {
    Need(1);
    return *p_++;
  }
  uint16_t U16() {
    Need(2);
    const uint16_t v = static_cast<uint16_t>((p_[0] << 8) | p_[1]);
    p_ += 2;
    return v;
  }
  uint32_t U32() {
    Need(4);
    const uint32_t v = (static_cast<uint32_t>(p_[0]) << 24) | (static_cast<uint32_t>(p_[1]) << 16) |
                       (static_cast<uint32_t>(p_[2]) << 8) | p_[3];
    p_ += 4;
    return v;
  }
  int16_t S16() { return static_cast<int16_t>(U16()); }
  float F32() { return std::bit_cast<float>(U32()); }
  // The text is a 16-bit length followed by that many bytes, without a terminator; length 0 gives
  // an empty string.
  std::string String() {
    const uint16_t n = U16();
    Need(n);
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s;
  }

 private:
  // Compares with the bytes left instead of forming p_ + n, which could point beyond the buffer.
  // It runs before the position moves, so a failed read consumes nothing.
  void Need(size_t n) const {
    if (static_cast<size_t>(end_ - p_) < n) Fail("Data buffer corrupted");
  }
  const uint8_t* p_;
  const uint8_t* end_;
};

struct ChunkRange {
  size_t offset = 0;
  size_t size = 0;
};

// Scales a signed 16-bit value so that 32767 stands for range. With range 10, 32767 gives 10 and
// -32768 gives about -10.0003, slightly outside.
float Short(int16_t v, float range) { return static_cast<float>(v) * range / 32767.0f; }

// Only x and y are stored; z follows from the unit length, and any nonzero sign byte makes it
// negative. For x = 0.6 and y = 0, z is 0.8 or -0.8. Rounding can push x² + y² above 1, and z is
// then 0 instead of the root of a negative number.
Vec3 NormalFromXY(float x, float y, uint8_t sign) {
  const float zz = 1.0f - x * x - y * y;
  float z = zz > 0 ? std::sqrt(zz) : 0.0f;
  if (sign) z = -z;
  return {x, y, z};
}

}  // namespace

// An empty index list passes: the vertices are then taken in order. Indices are compared with the
// vertex count one by one, so the cost grows with the index list.
bool IsValidMesh(const ParsedMesh& mesh) {
  const size_t n = mesh.positions.size();
  if (n == 0) return false;
  if (mesh.faceSize != 3 && mesh.faceSize != 4) return false;
  if (mesh.indices.size() % static_cast<size_t>(mesh.faceSize)) return false;
  if (mesh.weightsPerVertex < 0 || mesh.weightsPerVertex > 3) return false;
  if (mesh.weights.empty() != (mesh.weightsPerVertex == 0)) return false;
  auto fits = [n](size_t count) { return count == 0 || count == n; };
  if (!fits(mesh.normals.size()) || !fits(mesh.colours.size()) || !fits(mesh.texcoords.size()) ||
      !fits(mesh.weights.size()))
    return false;
  for (uint32_t i : mesh.indices)
    if (i >= n) return false;
  return true;
}

ParsedMesh ParseGeometry(std::span<const uint8_t> bytes, bool allowSubdivision) {
  const uint8_t* base = bytes.data();
  BigEndianReader head(base, bytes.size());
  const uint32_t formId = head.U32();
  const uint32_t formSize = head.U32();
  if (formId != ChunkId("FORM")) Fail("Unsupported geometry format (FORM expected)");
  // The two reads above have already failed for fewer than 8 bytes, so the subtraction cannot
  // wrap. Bytes after the form are ignored.
  if (formSize > bytes.size() - 8) Fail("Data buffer corrupted");
  const size_t formEnd = 8 + static_cast<size_t>(formSize);
  BigEndianReader form(base + 8, formSize);
  if (form.U32() != ChunkId("GEOM")) Fail("Unsupported geometry format (GEOM expected)");

  std::map<uint32_t, ChunkRange> chunks;
  // The first chunk starts after the form's id, its size and the type "GEOM", 4 bytes each.
  // Reading the type has already proved that formEnd is at least 12.
  size_t pos = 12;
  while (pos < formEnd) {
    if (formEnd - pos < 8) Fail("Data buffer corrupted");
    BigEndianReader header(base + pos, 8);
    const uint32_t id = header.U32();
    const uint32_t size = header.U32();
    pos += 8;
    if (size > formEnd - pos) Fail("Data buffer corrupted");
    // A repeated chunk id replaces the earlier range, so the last one counts.
    chunks[id] = {pos, size};
    // A chunk of 5 bytes moves the position by 6. If the pad byte is missing at the very end, the
    // position lands one past formEnd and the loop still ends.
    pos += size + (size & 1);  // odd sizes are followed by a pad byte
  }

  auto find = [&chunks](const char (&id)[5]) -> const ChunkRange* {
    auto it = chunks.find(ChunkId(id));
    return it == chunks.end() ? nullptr : &it->second;
  };
  // Each reader is confined to its own chunk, so a short chunk fails instead of reading on into
  // the next one.
  auto reader = [base](const ChunkRange& c) { return BigEndianReader(base + c.offset, c.size); };

  const ChunkRange* headChunk = find("HEAD");
  const ChunkRange* vtxf = find("VTXF");
  const ChunkRange* vtxs = find("VTXS");
  if (!headChunk || (!vtxf && !vtxs)) Fail("Unsupported geometry type (no head or vertex positions)");

  ParsedMesh mesh;
  BigEndianReader h = reader(*headChunk);
  mesh.name = h.String();
  const float positionRange = h.F32();
  const float texcoordRange = h.F32();
  // Both counts are 16-bit, so a file holds at most 65535 vertices before subdivision. The fields
  // of "HEAD" have no ids and must be read in exactly this order.
  const size_t n = h.U16();
  const size_t faceCount = h.U16();
  mesh.faceSize = h.U8();
  mesh.weightsPerVertex = h.U8();
  const int level = h.U8();
  if (mesh.weightsPerVertex >= 4) Fail("Unsupported number of weights");
  mesh.subdivisionLevel = allowSubdivision ? level : 0;

  // Positions.
  mesh.positions.resize(n);
  // The float chunk wins when both kinds of positions are present; normals and texture coordinates
  // follow the same rule.
  if (vtxf) {
    if (vtxf->size != 12 * n) Fail("Incorrect VTXF chunk size");
    BigEndianReader r = reader(*vtxf);
    // Braces guarantee evaluation from left to right, so x, y and z are read in file order.
    // Function arguments in parentheses would not promise that.
    for (Vec3& p : mesh.positions) p = {r.F32(), r.F32(), r.F32()};
  } else {
    if (vtxs->size != 6 * n) Fail("Incorrect VTXS chunk size");
    BigEndianReader r = reader(*vtxs);
    for (Vec3& p : mesh.positions) {
      const int16_t x = r.S16(), y = r.S16(), z = r.S16();
      p = {Short(x, positionRange), Short(y, positionRange), Short(z, positionRange)};
    }
  }

  // Normals: x and y, then one sign byte per vertex for z.
  if (const ChunkRange* c = find("NRMF")) {
    // 9 bytes per vertex are two floats and the sign. All the x, y pairs come before the first
    // sign byte, which is why the pairs are collected in one loop and the normals finished in a
    // second.
    if (c->size != 9 * n) Fail("Incorrect NRMF chunk size");
    BigEndianReader r = reader(*c);
    std::vector<Vec2> xy(n);
    for (Vec2& v : xy) v = {r.F32(), r.F32()};
    mesh.normals.resize(n);
    for (size_t i = 0; i < n; ++i) mesh.normals[i] = NormalFromXY(xy[i].x, xy[i].y, r.U8());
  } else if (const ChunkRange* s = find("NRMS")) {
    if (s->size != 5 * n) Fail("Incorrect NRMS chunk size");
    BigEndianReader r = reader(*s);
    std::vector<Vec2> xy(n);
    for (Vec2& v : xy) {
      const int16_t x = r.S16(), y = r.S16();
      v = {x / 32767.0f, y / 32767.0f};
    }
    mesh.normals.resize(n);
    for (size_t i = 0; i < n; ++i) mesh.normals[i] = NormalFromXY(xy[i].x, xy[i].y, r.U8());
  }

  if (const ChunkRange* c = find("COLR")) {
    if (c->size != 3 * n) Fail("Incorrect COLR chunk size");
    BigEndianReader r = reader(*c);
    mesh.colours.resize(n);
    for (Vec4& col : mesh.colours) {
      const uint8_t red = r.U8(), green = r.U8(), blue = r.U8();
      col = {red / 255.0f, green / 255.0f, blue / 255.0f, 1.0f};
    }
  }

  if (const ChunkRange* c = find("TXCF")) {
    if (c->size != 8 * n) Fail("Incorrect TXCF chunk size");
    BigEndianReader r = reader(*c);
    mesh.texcoords.resize(n);
    for (Vec2& t : mesh.texcoords) t = {r.F32(), r.F32()};
  } else if (const ChunkRange* s = find("TXCS")) {
    if (s->size != 4 * n) Fail("Incorrect TXCS chunk size");
    BigEndianReader r = reader(*s);
    mesh.texcoords.resize(n);
    for (Vec2& t : mesh.texcoords) {
      const int16_t u = r.S16(), v = r.S16();
      t = {Short(u, texcoordRange), Short(v, texcoordRange)};
    }
  }

  // Weights: one plane of bytes per weight.
  if (const ChunkRange* c = find("WGHT")) {
    // For 3 vertices with 2 weights the bytes are the first weight of vertices 0, 1, 2 and then
    // the second weight of vertices 0, 1, 2. If "HEAD" gives 0 weights, even an empty chunk fills
    // mesh.weights and IsValidMesh refuses the mesh; a missing chunk with weights announced is
    // refused too.
    const size_t w = static_cast<size_t>(mesh.weightsPerVertex);
    if (c->size != n * w) Fail("Incorrect WGHT chunk size");
    BigEndianReader r = reader(*c);
    mesh.weights.resize(n);
    for (size_t plane = 0; plane < w; ++plane)
      for (size_t i = 0; i < n; ++i) mesh.weights[i][static_cast<int>(plane)] = r.U8() / 255.0f;
  }

  // Without this chunk the face count from "HEAD" goes unused and the index list stays empty.
  if (const ChunkRange* c = find("INDX")) {
    const size_t count = static_cast<size_t>(mesh.faceSize) * faceCount;
    if (c->size != 2 * count) Fail("Incorrect INDX chunk size");
    BigEndianReader r = reader(*c);
    mesh.indices.resize(count);
    for (uint32_t& i : mesh.indices) i = r.U16();
  }

  // Checked before subdividing, so that Subdivide starts from whole faces and indices within the
  // vertex count.
  if (!IsValidMesh(mesh)) Fail("Damaged geometry");

  if (mesh.subdivisionLevel != 0) {
    const int l = mesh.subdivisionLevel;
    // Exactly 65536 vertices pass here, as indices 0 to 65535 reach them all;
    // GeometryLimits::MaxVertices sets a lower bound later.
    if (l >= 1 && l <= 10 && SubdividedVertexCount(mesh, l) > kMaxMeshVertices) Fail("Damaged geometry");
    Subdivide(mesh, l);
  }
  return mesh;
}

void Triangulate(ParsedMesh& mesh) {
  if (!IsValidMesh(mesh)) Fail("Damaged geometry");
  if (mesh.faceSize != 4) return;
  // Without indices, 8 vertices make 2 faces; vertices beyond the last whole four get no face. A
  // mesh of quads always leaves with an explicit index list if it has a face.
  const size_t faces = mesh.indices.empty() ? mesh.positions.size() / 4 : mesh.indices.size() / 4;
  std::vector<uint32_t> triangles;
  triangles.reserve(faces * 6);
  for (size_t k = 0; k < faces; ++k) {
    uint32_t v[4];
    for (int j = 0; j < 4; ++j)
      v[j] = mesh.indices.empty() ? static_cast<uint32_t>(4 * k + j) : mesh.indices[4 * k + j];
    // A fan around the first corner that keeps the winding: the face 4, 5, 6, 7 becomes 4, 5, 6
    // and 4, 6, 7.
    for (int j = 2; j < 4; ++j) {
      triangles.push_back(v[0]);
      triangles.push_back(v[j - 1]);
      triangles.push_back(v[j]);
    }
  }
  // The face size has to change together with the list, or the indices would be grouped in fours
  // again.
  mesh.indices = std::move(triangles);
  mesh.faceSize = 3;
}

}  // namespace kes
