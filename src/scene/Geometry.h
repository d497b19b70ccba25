#pragma once
// Geometry files: one mesh per file in big-endian IFF chunks (a "FORM" of type "GEOM" holding
// "HEAD", positions, normals, colours, texture coordinates, weights and indices), parsed into a
// mesh that the geometry list triangulates and packs into shared buffers.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "math/Vector.h"
#include "platform/Error.h"

namespace kes {

// Every failure of parsing, triangulating or subdividing a mesh.
class PanException : public Error {
 public:
  using Error::Error;
};

struct ParsedMesh {
  std::string name;
  int weightsPerVertex = 0;
  int faceSize = 3;
  // Asked for by the file; 0 when subdivision was not allowed.
  int subdivisionLevel = 0;
  std::vector<Vec3> positions;
  std::vector<Vec3> normals;
  std::vector<Vec4> colours;  // r, g, b, a in 0..1
  std::vector<Vec2> texcoords;
  std::vector<Vec3> weights;  // unused components 0
  std::vector<uint32_t> indices;
};

// Checks the mesh's counts: positions present, face size 3 or 4, whole faces, at most three
// weights per vertex, weights present exactly when weightsPerVertex > 0, optional arrays of
// one entry per position, indices below the vertex count.
bool IsValidMesh(const ParsedMesh& mesh);

// Largest vertex count that 16-bit indices can address.
inline constexpr size_t kMaxMeshVertices = 65536;

// Parses a geometry file. With allowSubdivision the mesh is subdivided as its "HEAD" asks;
// a subdivision that would give more vertices than 16-bit indices address fails with
// "Damaged geometry" before any work is done. Throws PanException with the chunk messages.
ParsedMesh ParseGeometry(std::span<const uint8_t> bytes, bool allowSubdivision);

// Splits faces of 4 into the triangles (v0, v1, v2), (v0, v2, v3), taking consecutive
// vertices when there is no index list; a triangle mesh without indices stays as it is.
// Throws "Damaged geometry" for an invalid mesh.
void Triangulate(ParsedMesh& mesh);

}  // namespace kes
