#pragma once
// Writer of geometry files: a big-endian "FORM" of type "GEOM" with the mesh's chunks.
// Used by the content tool and by tests.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "math/Vector.h"

namespace kes {

struct GeometryFileData {
  std::string name;
  int faceSize = 3;
  int weightsPerVertex = 0;
  int subdivisionLevel = 0;
  std::vector<Vec3> positions;
  std::vector<Vec3> normals;                      // optional
  std::vector<std::array<uint8_t, 3>> colours;    // optional
  std::vector<Vec2> texcoords;                    // optional
  std::vector<Vec3> weights;                      // weightsPerVertex components used
  std::vector<uint16_t> indices;                  // optional: faceSize per face
  // Compact 16-bit encodings ("VTXS", "NRMS", "TXCS"). A range of 0 takes the largest
  // magnitude of the values (1 when all are 0).
  bool shortPositions = false;
  float positionRange = 0;
  bool shortNormals = false;
  bool shortTexcoords = false;
  float texcoordRange = 0;
};

struct GeometryChunk {
  std::string id;  // four characters
  std::vector<uint8_t> data;
};

// The chunks of a mesh, "HEAD" first. Throws "Too many vertices" or "Too many faces" beyond
// 65535 and "Name too long" beyond 65535 bytes.
std::vector<GeometryChunk> GeometryChunks(const GeometryFileData& mesh);
// A "FORM" of formType holding the chunks in order, each odd-sized one padded.
std::vector<uint8_t> WriteGeometryForm(const std::vector<GeometryChunk>& chunks, const std::string& formType = "GEOM");
std::vector<uint8_t> WriteGeometryFile(const GeometryFileData& mesh);

// 16-bit encoding of v in [-range, range]: v × 32767 / range rounded, clamped to ±32767.
int16_t EncodeShort(float v, float range);

}  // namespace kes
