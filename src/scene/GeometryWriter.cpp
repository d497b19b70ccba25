/*
 * Turns a mesh into geometry file bytes in two stages: GeometryChunks encodes each attribute as a
 * big-endian chunk, and WriteGeometryForm frames the chunks with ids and sizes. The head chunk
 * carries the counts and ranges that describe the rest. Empty optional attributes leave no chunk,
 * while the position chunk is written even for an empty mesh.
 */
#include "scene/GeometryWriter.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/Error.h"

namespace kes {
namespace {

void U8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
void U16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void U32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}
void F32(std::vector<uint8_t>& out, float v) { U32(out, std::bit_cast<uint32_t>(v)); }
void S16(std::vector<uint8_t>& out, int16_t v) { U16(out, static_cast<uint16_t>(v)); }

// Gives EncodeShort a divisor above zero. When all values are 0 it falls back to 1, since 0 / 0
// would be NaN and encode as -32767 instead of 0.
float RangeOf(float given, float largest) {
  if (given > 0) return given;
  return largest > 0 ? largest : 1.0f;
}

}  // namespace

int16_t EncodeShort(float v, float range) {
  const float scaled = std::round(v * 32767.0f / range);
  // The negated test also catches NaN, which fails the comparison and becomes -32767 before it can
  // reach the cast. In range, 0.5 with range 2 scales to 8191.75 and rounds to 8192.
  if (!(scaled > -32767.0f)) return -32767;
  if (scaled > 32767.0f) return 32767;
  return static_cast<int16_t>(scaled);
}

std::vector<GeometryChunk> GeometryChunks(const GeometryFileData& mesh) {
  const size_t n = mesh.positions.size();
  // The head stores this count in 16 bits, so the check must precede the narrowing cast.
  if (n > 0xFFFF) throw Error("Too many vertices: " + mesh.name);
  const size_t f = static_cast<size_t>(std::max(mesh.faceSize, 1));
  // Without indices, consecutive vertices form the faces and a remainder is not counted: 10
  // vertices at 3 per face give 3 faces.
  const size_t faces = mesh.indices.empty() ? n / f : mesh.indices.size() / f;
  if (faces > 0xFFFF) throw Error("Too many faces: " + mesh.name);
  if (mesh.name.size() > 0xFFFF) throw Error("Name too long: " + mesh.name);

  float largestPosition = 0, largestTexcoord = 0;
  for (const Vec3& p : mesh.positions)
    largestPosition = std::max({largestPosition, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
  for (const Vec2& t : mesh.texcoords) largestTexcoord = std::max({largestTexcoord, std::fabs(t.x), std::fabs(t.y)});
  // The head stores the same range the encoder divides by, so a short s stands for s × range /
  // 32767. A given range below the largest magnitude makes the encoder clamp.
  const float positionRange = RangeOf(mesh.positionRange, largestPosition);
  const float texcoordRange = RangeOf(mesh.texcoordRange, largestTexcoord);

  std::vector<GeometryChunk> chunks;
  GeometryChunk head{"HEAD", {}};
  U16(head.data, static_cast<uint16_t>(mesh.name.size()));
  head.data.insert(head.data.end(), mesh.name.begin(), mesh.name.end());
  F32(head.data, positionRange);
  F32(head.data, texcoordRange);
  U16(head.data, static_cast<uint16_t>(n));
  U16(head.data, static_cast<uint16_t>(faces));
  U8(head.data, static_cast<uint8_t>(mesh.faceSize));
  U8(head.data, static_cast<uint8_t>(mesh.weightsPerVertex));
  U8(head.data, static_cast<uint8_t>(mesh.subdivisionLevel));
  chunks.push_back(std::move(head));

  GeometryChunk positions{mesh.shortPositions ? "VTXS" : "VTXF", {}};
  for (const Vec3& p : mesh.positions) {
    if (mesh.shortPositions) {
      S16(positions.data, EncodeShort(p.x, positionRange));
      S16(positions.data, EncodeShort(p.y, positionRange));
      S16(positions.data, EncodeShort(p.z, positionRange));
    } else {
      F32(positions.data, p.x);
      F32(positions.data, p.y);
      F32(positions.data, p.z);
    }
  }
  chunks.push_back(std::move(positions));

  if (!mesh.normals.empty()) {
    GeometryChunk normals{mesh.shortNormals ? "NRMS" : "NRMF", {}};
    for (const Vec3& v : mesh.normals) {
      if (mesh.shortNormals) {
        S16(normals.data, EncodeShort(v.x, 1.0f));
        S16(normals.data, EncodeShort(v.y, 1.0f));
      } else {
        F32(normals.data, v.x);
        F32(normals.data, v.y);
      }
    }
    // Only the sign of z is kept, in a block after the x and y pairs. For a unit normal its size
    // follows from x and y: (0.6, 0, -0.8) stores 0.6, 0 and a 1.
    for (const Vec3& v : mesh.normals) U8(normals.data, v.z < 0 ? 1 : 0);
    chunks.push_back(std::move(normals));
  }

  if (!mesh.colours.empty()) {
    GeometryChunk colours{"COLR", {}};
    for (const auto& c : mesh.colours) colours.data.insert(colours.data.end(), c.begin(), c.end());
    chunks.push_back(std::move(colours));
  }

  if (!mesh.texcoords.empty()) {
    GeometryChunk texcoords{mesh.shortTexcoords ? "TXCS" : "TXCF", {}};
    for (const Vec2& t : mesh.texcoords) {
      if (mesh.shortTexcoords) {
        S16(texcoords.data, EncodeShort(t.x, texcoordRange));
        S16(texcoords.data, EncodeShort(t.y, texcoordRange));
      } else {
        F32(texcoords.data, t.x);
        F32(texcoords.data, t.y);
      }
    }
    chunks.push_back(std::move(texcoords));
  }

  if (mesh.weightsPerVertex > 0) {
    GeometryChunk weights{"WGHT", {}};
    // Weights go plane by plane, the first weight of each vertex before any second one: (1, 0) and
    // (0.5, 0.5) give 255, 128, 0, 128.
    for (int plane = 0; plane < mesh.weightsPerVertex && plane < 3; ++plane)
      for (size_t i = 0; i < n; ++i) {
        const float w = i < mesh.weights.size() ? mesh.weights[i][plane] : 0.0f;
        U8(weights.data, static_cast<uint8_t>(std::clamp(std::round(w * 255.0f), 0.0f, 255.0f)));
      }
    chunks.push_back(std::move(weights));
  }

  if (!mesh.indices.empty()) {
    GeometryChunk indices{"INDX", {}};
    for (uint16_t i : mesh.indices) U16(indices.data, i);
    chunks.push_back(std::move(indices));
  }
  return chunks;
}

std::vector<uint8_t> WriteGeometryForm(const std::vector<GeometryChunk>& chunks, const std::string& formType) {
  std::vector<uint8_t> body(formType.begin(), formType.end());
  body.resize(4, ' ');
  for (const GeometryChunk& c : chunks) {
    std::string id = c.id;
    id.resize(4, ' ');
    body.insert(body.end(), id.begin(), id.end());
    // The chunk size leaves out the pad byte, but the outer size counts it. One chunk of 5 bytes
    // makes a body of 4 + 8 + 5 + 1 = 18 bytes and a file of 26.
    U32(body, static_cast<uint32_t>(c.data.size()));
    body.insert(body.end(), c.data.begin(), c.data.end());
    if (c.data.size() & 1) body.push_back(0);
  }
  std::vector<uint8_t> out{'F', 'O', 'R', 'M'};
  U32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::vector<uint8_t> WriteGeometryFile(const GeometryFileData& mesh) { return WriteGeometryForm(GeometryChunks(mesh)); }

}  // namespace kes
