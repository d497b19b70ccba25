// Fuzz entry for geometry files: any bytes parse, triangulate, subdivide and pack into buffers
// or fail with a message, never a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "archive/FileTable.h"
#include "platform/DebugLog.h"
#include "scene/GeometryList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    kes::SetLogToStderr(false);
    return true;
  }();
  (void)quiet;
  const std::span<const uint8_t> bytes(data, size);
  for (bool subdivide : {false, true}) {
    try {
      kes::ParsedMesh mesh = kes::ParseGeometry(bytes, subdivide);
      if (!kes::IsValidMesh(mesh)) std::abort();
      if (subdivide && mesh.positions.size() > kes::kMaxMeshVertices) std::abort();
      kes::Triangulate(mesh);
      for (uint32_t i : mesh.indices)
        if (i >= mesh.positions.size()) std::abort();
      (void)kes::BuildVertexBytes(mesh, mesh.weightsPerVertex ? kes::kSkinnedVertexFormat : kes::kRigidVertexFormat);
      (void)kes::BoundingRadius(mesh);
    } catch (const kes::PanException&) {
    }
  }
  // The whole road through the geometry list, twice under different names.
  kes::FileTable files;
  files.Insert("a.geo").assign(data, data + size);
  files.Insert("b.geo").assign(data, data + size);
  kes::GeometryList list;
  list.RegisterGeometry("a.geo", "");
  list.RegisterGeometry("b.geo", "");
  try {
    list.LoadGeometries(files, 0);
    const kes::Geometry* a = list.FindGeometry("a.geo");
    if (!a || !a->vertexBuffer || !a->indexBuffer) std::abort();
    if (a->vertexCount > 65535 || a->baseVertex + a->vertexCount > 65535) std::abort();
  } catch (const std::exception&) {
  }
  return 0;
}
