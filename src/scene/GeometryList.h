#pragma once
// The meshes named by the loaded scenes, packed into shared vertex and index buffers by
// vertex format and size, one group (container) per buffer.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/FileTable.h"
#include "archive/Records.h"
#include "gfx/Device.h"
#include "scene/Geometry.h"

namespace kes {

// Position, normal, one texture coordinate (32 bytes).
inline constexpr uint32_t kRigidVertexFormat = 274;
// Position, three blend weights, normal, one texture coordinate (44 bytes).
inline constexpr uint32_t kSkinnedVertexFormat = 282;

struct Geometry {
  gfx::VertexBuffer* vertexBuffer = nullptr;  // shared; owned by the list
  gfx::IndexBuffer* indexBuffer = nullptr;    // shared, 16-bit indices
  uint32_t vertexFormat = 0;
  uint32_t baseVertex = 0;
  uint32_t vertexCount = 0;
  uint32_t startIndex = 0;
  uint32_t indexCount = 0;  // a multiple of 3; indices are relative to baseVertex
  float radius = 0;         // bounding radius about the object's origin
  std::string group;        // container whose scenes first named it
};

// The device limits that bound one buffer.
struct GeometryLimits {
  uint32_t maxPrimitiveCount = 0xFFFFFF;
  uint32_t maxVertexIndex = 0xFFFFFF;
  // The smallest of the primitive count, the vertex index limit and 65535.
  uint32_t MaxVertices() const;
  uint32_t MaxIndices() const { return maxPrimitiveCount / 3; }
};

class GeometryList {
 public:
  GeometryList() = default;
  GeometryList(const GeometryList&) = delete;
  GeometryList& operator=(const GeometryList&) = delete;

  // Adds an empty entry for name in group. Throws "Duplicate geometry name ..." when the name
  // is known in another group.
  void RegisterGeometry(const std::string& name, const std::string& group);

  // Loads every registered geometry without buffers from files, converts it to its vertex
  // format and packs it into new buffers. boneCount is the largest bone count of the scenes
  // (above 1, else 0); it picks the processing mode of skinned meshes and is logged.
  void LoadGeometries(FileTable& files, int boneCount);

  const Geometry* FindGeometry(std::string_view name) const;

  // Forgets every geometry of group and releases that group's buffers.
  void UnloadGroup(const std::string& group);
  // Forgets everything and releases every buffer.
  void Clear();

  // The display device's limits (its capabilities), unless SetLimits gave others.
  GeometryLimits Limits() const;
  void SetLimits(const GeometryLimits& limits) { limits_ = limits; }

  const std::map<std::string, Geometry, ByteLess>& Geometries() const { return geometries_; }
  size_t VertexBufferCount() const { return vertexBuffers_.size(); }
  size_t IndexBufferCount() const { return indexBuffers_.size(); }
  const gfx::VertexBuffer* VertexBufferAt(size_t i) const { return vertexBuffers_[i].get(); }
  const gfx::IndexBuffer* IndexBufferAt(size_t i) const { return indexBuffers_[i].get(); }
  const std::string& VertexBufferGroup(size_t i) const { return vertexBufferGroups_[i]; }
  const std::string& IndexBufferGroup(size_t i) const { return indexBufferGroups_[i]; }

 private:
  std::map<std::string, Geometry, ByteLess> geometries_;
  std::vector<std::unique_ptr<gfx::VertexBuffer>> vertexBuffers_;
  std::vector<std::string> vertexBufferGroups_;
  std::vector<std::unique_ptr<gfx::IndexBuffer>> indexBuffers_;
  std::vector<std::string> indexBufferGroups_;
  std::optional<GeometryLimits> limits_;
};

// The vertex bytes of a triangulated mesh in format 274 or 282 (missing normals and texture
// coordinates are zeros) and the bounding radius: sphere radius + the largest centre component.
std::vector<uint8_t> BuildVertexBytes(const ParsedMesh& mesh, uint32_t vertexFormat);
float BoundingRadius(const ParsedMesh& mesh);

}  // namespace kes
