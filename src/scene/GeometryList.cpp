/*
 * Keeps geometries by name and packs their meshes into shared vertex and index buffers.
 * RegisterGeometry only notes a name and its group; LoadGeometries later parses the entries that
 * still lack a buffer, sorts them and fills the buffers. The list owns the buffers, while a
 * Geometry holds plain pointers to them plus its offsets inside. Each buffer is tagged with one
 * group in a parallel vector, so a single load accepts geometries of one group only, and
 * UnloadGroup can drop geometries and buffers together.
 */
#include "scene/GeometryList.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "archive/Progress.h"
#include "gfx/Display.h"
#include "platform/DebugLog.h"
#include "platform/Result.h"

namespace kes {
namespace {

// Holds a converted mesh until packing, because a buffer's size is known only once the meshes that
// share it are known. The geometry pointer leads into the list's map, to which nothing is added
// during a load.
struct BatchEntry {
  Geometry* geometry = nullptr;  // none for the end marker
  uint32_t vertexCount = 0;
  uint32_t indexCount = 0;
  uint32_t vertexFormat = 0;
  std::vector<uint8_t> vertices;
  std::vector<uint16_t> indices;
};

// Only the software flag decides; usage without it is reported as "HW".
const char* ModeName(uint32_t usage) { return (usage & gfx::USAGE_SOFTWAREPROCESSING) ? "SW" : "HW"; }

// Appends the floats in the machine's own byte order, unlike the big-endian geometry file.
void PutFloats(std::vector<uint8_t>& out, std::initializer_list<float> values) {
  for (float v : values) {
    uint8_t raw[4];
    std::memcpy(raw, &v, 4);
    out.insert(out.end(), raw, raw + 4);
  }
}

}  // namespace

// The cap of 65535 keeps vertex numbers within 16-bit indices whatever the device reports.
uint32_t GeometryLimits::MaxVertices() const {
  return std::min({maxPrimitiveCount, maxVertexIndex, uint32_t{65535}});
}

// A rigid vertex is 8 floats, 32 bytes: position, normal, texture coordinates. A skinned one has 3
// weights after the position, 44 bytes. Missing normals, coordinates or weights still take their
// place, since every vertex of a format must have the same size. Colours are not written.
std::vector<uint8_t> BuildVertexBytes(const ParsedMesh& mesh, uint32_t vertexFormat) {
  const bool skinned = vertexFormat == kSkinnedVertexFormat;
  std::vector<uint8_t> out;
  out.reserve(mesh.positions.size() * (skinned ? 44 : 32));
  for (size_t i = 0; i < mesh.positions.size(); ++i) {
    const Vec3 p = mesh.positions[i];
    const Vec3 n = mesh.normals.empty() ? Vec3{} : mesh.normals[i];
    const Vec2 t = mesh.texcoords.empty() ? Vec2{} : mesh.texcoords[i];
    PutFloats(out, {p.x, p.y, p.z});
    if (skinned) {
      const Vec3 w = mesh.weights.empty() ? Vec3{} : mesh.weights[i];
      PutFloats(out, {w.x, w.y, w.z});
    }
    PutFloats(out, {n.x, n.y, n.z, t.x, t.y});
  }
  return out;
}

// Limits set on the list take precedence over those of the device.
GeometryLimits GeometryList::Limits() const {
  if (limits_) return *limits_;
  const gfx::Caps& caps = gfx::Display().caps;
  return {caps.maxPrimitiveCount, caps.maxVertexIndex};
}

float BoundingRadius(const ParsedMesh& mesh) {
  const Sphere s = ComputeBoundingSphere(mesh.positions);
  return s.radius + std::max({std::fabs(s.centre.x), std::fabs(s.centre.y), std::fabs(s.centre.z)});
}

// Registering a name again in the same group changes nothing, so loaded buffers are kept; another
// group is an error, as a geometry is unloaded with its one group.
void GeometryList::RegisterGeometry(const std::string& name, const std::string& group) {
  auto it = geometries_.find(name);
  if (it != geometries_.end()) {
    if (it->second.group != group)
      throw Error("Duplicate geometry name " + name + " (previously in group " + it->second.group +
                  ", now in group " + group + ")");
    return;
  }
  geometries_[name].group = group;
}

// Also finds geometries that are registered but not loaded yet, whose buffers are unset. The
// pointer ends with UnloadGroup for its group or with Clear.
const Geometry* GeometryList::FindGeometry(std::string_view name) const {
  auto it = geometries_.find(name);
  return it == geometries_.end() ? nullptr : &it->second;
}

void GeometryList::LoadGeometries(FileTable& files, int boneCount) {
  // 1. Processing modes.
  gfx::DisplayInfo& d = gfx::Display();
  // This changes the shared display settings, so the choice outlasts the call.
  if (boneCount > 2) d.vp2Usage = d.vp4Usage;
  const uint32_t blendedUsage = boneCount < 3 ? d.vp2Usage : d.vp4Usage;
  DebugOutput(std::string("Kestrane: VP ") + ModeName(d.vpUsage) + ", VP2 " + ModeName(d.vp2Usage) + ", VP4 " +
              ModeName(d.vp4Usage) + ", ShaderVP " + ModeName(d.shaderVpUsage) + ", MaxBones " +
              std::to_string(boneCount) + ", BlendedVP " + ModeName(blendedUsage) + "\r\n");
  // Masks out everything but the software flag, so comparing two formats below asks only whether
  // both are processed the same way.
  auto usageOf = [&](uint32_t format) {
    return (format == kRigidVertexFormat ? d.vpUsage : blendedUsage) & gfx::USAGE_SOFTWAREPROCESSING;
  };

  // 2. Limits.
  const GeometryLimits limits = Limits();
  const uint32_t maxVertices = limits.MaxVertices();
  const uint32_t maxIndices = limits.MaxIndices();

  // 3. Load and convert the new geometries.
  std::vector<BatchEntry> batch;
  const std::string* group = nullptr;
  size_t position = 0;
  const size_t mapSize = geometries_.size();
  for (auto& [name, geometry] : geometries_) {
    // Skipped geometries count too, so the progress reflects the place in the whole map.
    const size_t here = position++;
    // Lets the function be called again after more names are registered: only the new ones are
    // loaded, and they go into buffers of their own.
    if (geometry.vertexBuffer && geometry.indexBuffer) continue;
    if (!group) {
      group = &geometry.group;
    } else if (geometry.group != *group) {
      throw Error("Geometries come from different groups (" + *group + " and " + geometry.group + ")");
    }
    std::vector<uint8_t> bytes;
    if (!files.Take(name, bytes)) throw Error("Cannot load geometry file \"" + name + "\"");
    ParsedMesh mesh;
    try {
      mesh = ParseGeometry(bytes, true);
      Triangulate(mesh);
      // Indices are 16-bit and one mesh never spans two buffers.
      if (mesh.positions.size() > maxVertices || mesh.indices.size() > maxIndices)
        throw PanException("Damaged geometry");
    } catch (const std::exception& e) {
      // Parsing errors do not know the file, so its name is added here.
      throw Error("Geometry load error\r\n    file \"" + name + "\"\r\n    " + e.what());
    }
    BatchEntry entry;
    entry.geometry = &geometry;
    entry.vertexCount = static_cast<uint32_t>(mesh.positions.size());
    entry.indexCount = static_cast<uint32_t>(mesh.indices.size());
    entry.vertexFormat = mesh.weightsPerVertex == 0 ? kRigidVertexFormat : kSkinnedVertexFormat;
    entry.vertices = BuildVertexBytes(mesh, entry.vertexFormat);
    // The vertex limit checked above keeps every index below 65536, so narrowing to 16 bits loses
    // nothing. A triangle mesh without an index list gives none here and an index count of 0.
    entry.indices.assign(mesh.indices.begin(), mesh.indices.end());
    geometry.vertexFormat = entry.vertexFormat;
    geometry.vertexCount = entry.vertexCount;
    geometry.indexCount = entry.indexCount;
    geometry.radius = BoundingRadius(mesh);
    batch.push_back(std::move(entry));
    // Loading covers the range from 40 up to just under 100: position 12 of 30 reports 12 * 60 /
    // 30 + 40 = 64.
    if (here % 4 == 0) ReportLoadingProgress(static_cast<int>(here * 60 / mapSize + 40));
  }
  if (batch.empty()) return;

  // 4. Order by vertex format, then size; the end marker closes the last buffers.
  std::stable_sort(batch.begin(), batch.end(), [](const BatchEntry& a, const BatchEntry& b) {
    // A vertex buffer holds one format, and each change of format closes it; mixed formats would
    // split the batch into many small buffers.
    if (a.vertexFormat != b.vertexFormat) return a.vertexFormat < b.vertexFormat;
    return a.vertexCount < b.vertexCount;
  });
  // One more than the limit overfills any open buffer: with a limit of 65535 the marker counts
  // 65536 vertices. It has no geometry and no data, and is never copied, since the loops below
  // stop before entry j.
  BatchEntry end;
  end.vertexCount = maxVertices + 1;
  end.indexCount = maxIndices + 1;
  batch.push_back(std::move(end));

  // 5. Pack.
  gfx::Device* device = gfx::TheDevice();
  const std::string& batchGroup = *group;
  // 64-bit totals, so that adding a mesh to a nearly full buffer cannot wrap before the comparison
  // with the limit.
  uint64_t vertices = batch[0].vertexCount, indices = batch[0].indexCount;
  uint32_t format = batch[0].vertexFormat;
  size_t firstVertexEntry = 0, firstIndexEntry = 0;
  batch[0].geometry->baseVertex = 0;
  batch[0].geometry->startIndex = 0;
  // At the start of each pass, vertices covers the entries from firstVertexEntry to j - 1 and
  // indices those from firstIndexEntry to j - 1. These are buffers still open; they are created
  // only when entry j does not fit.
  for (size_t j = 1; j < batch.size(); ++j) {
    BatchEntry& e = batch[j];
    // With a limit of 65535 and meshes of 10000, 30000 and 30000 vertices in one format, the first
    // two share a buffer, the second at base vertex 10000. The third would make 70000, so it opens
    // a new buffer at 0.
    const bool newVertexBuffer = vertices + e.vertexCount > maxVertices || e.vertexFormat != format;
    // Index buffers close independently of vertex buffers. Indices count from each mesh's own
    // first vertex, so one index buffer may serve two vertex formats, provided both have the same
    // processing flag.
    const bool newIndexBuffer =
        indices + e.indexCount > maxIndices || (e.vertexFormat != format && usageOf(e.vertexFormat) != usageOf(format));
    // The offsets are the totals before this entry is added, so they must be taken before the
    // totals change below.
    if (e.geometry) {
      e.geometry->baseVertex = newVertexBuffer ? 0 : static_cast<uint32_t>(vertices);
      e.geometry->startIndex = newIndexBuffer ? 0 : static_cast<uint32_t>(indices);
    }
    // The buffers closed now belong to the previous entries. Their format is saved because the
    // vertex branch moves format on to the new entry before the index buffer is created.
    const uint32_t batchFormat = format;
    const uint32_t usage = gfx::USAGE_WRITEONLY | usageOf(batchFormat);
    if (newVertexBuffer) {
      // gfx::VertexSize has to agree with the bytes per vertex that BuildVertexBytes writes, or
      // the copies below would not match the buffer's length.
      const uint32_t length = static_cast<uint32_t>(gfx::VertexSize(batchFormat) * vertices);
      std::unique_ptr<gfx::VertexBuffer> vb;
      // Without a device the buffer object is made directly, so packing and offsets work the same.
      if (device) {
        const Result r = device->CreateVertexBuffer(length, usage, batchFormat, gfx::Pool::Managed, &vb);
        if (Failed(r)) {
          LogFailure("CreateVertexBuffer", ResultName(r));
          throw Error("Error creating vertex buffer");
        }
      } else {
        vb = std::make_unique<gfx::VertexBuffer>(length, usage, batchFormat, gfx::Pool::Managed);
      }
      uint8_t* data = nullptr;
      const Result lr = vb->Lock(0, 0, &data, 0);
      // A failed creation throws, but a failed lock is only logged, and the geometries are still
      // attached to the buffer.
      if (Failed(lr)) {
        LogFailure("VertexBuffer::Lock", ResultName(lr));
      } else {
        for (size_t k = firstVertexEntry; k < j; ++k) {
          std::memcpy(data, batch[k].vertices.data(), batch[k].vertices.size());
          data += batch[k].vertices.size();
        }
        vb->Unlock();
      }
      // The raw pointers must be taken before the move into the list, which leaves vb empty.
      for (size_t k = firstVertexEntry; k < j; ++k) batch[k].geometry->vertexBuffer = vb.get();
      vertexBuffers_.push_back(std::move(vb));
      vertexBufferGroups_.push_back(batchGroup);
      // Entry j did not fit, so it becomes the first entry of the next buffer and its count the
      // new total.
      vertices = e.vertexCount;
      format = e.vertexFormat;
      firstVertexEntry = j;
    } else {
      vertices += e.vertexCount;
    }
    if (newIndexBuffer) {
      // A batch of meshes without triangles still gets a (minimal) buffer.
      const uint32_t length = static_cast<uint32_t>(std::max<uint64_t>(2 * indices, 2));
      std::unique_ptr<gfx::IndexBuffer> ib;
      if (device) {
        const Result r = device->CreateIndexBuffer(length, usage, gfx::FMT_INDEX16, gfx::Pool::Managed, &ib);
        if (Failed(r)) {
          LogFailure("CreateIndexBuffer", ResultName(r));
          throw Error("Error creating index buffer");
        }
      } else {
        ib = std::make_unique<gfx::IndexBuffer>(length, usage, gfx::FMT_INDEX16, gfx::Pool::Managed);
      }
      uint8_t* data = nullptr;
      const Result lr = ib->Lock(0, 0, &data, 0);
      if (Failed(lr)) {
        LogFailure("IndexBuffer::Lock", ResultName(lr));
      } else {
        for (size_t k = firstIndexEntry; k < j; ++k) {
          const size_t n = batch[k].indices.size() * 2;
          // An empty vector may return a null pointer, which memcpy does not accept even for 0
          // bytes.
          if (n) std::memcpy(data, batch[k].indices.data(), n);
          data += n;
        }
        ib->Unlock();
      }
      for (size_t k = firstIndexEntry; k < j; ++k) batch[k].geometry->indexBuffer = ib.get();
      indexBuffers_.push_back(std::move(ib));
      indexBufferGroups_.push_back(batchGroup);
      indices = e.indexCount;
      firstIndexEntry = j;
    } else {
      indices += e.indexCount;
    }
  }
}

// Geometries go together with the buffers they point to, so no entry of the group is left with a
// dangling pointer. Their names are forgotten too and must be registered again before another
// load.
void GeometryList::UnloadGroup(const std::string& group) {
  for (auto it = geometries_.begin(); it != geometries_.end();)
    it = it->second.group == group ? geometries_.erase(it) : std::next(it);
  // Running backwards keeps the positions still to be visited unchanged by an erase. The buffer
  // and its group name are removed at the same index, since the two vectors are matched by
  // position.
  for (size_t i = vertexBuffers_.size(); i-- > 0;) {
    if (vertexBufferGroups_[i] != group) continue;
    vertexBuffers_.erase(vertexBuffers_.begin() + static_cast<ptrdiff_t>(i));
    vertexBufferGroups_.erase(vertexBufferGroups_.begin() + static_cast<ptrdiff_t>(i));
  }
  // A separate pass is needed because the numbers of vertex and index buffers can differ.
  for (size_t i = indexBuffers_.size(); i-- > 0;) {
    if (indexBufferGroups_[i] != group) continue;
    indexBuffers_.erase(indexBuffers_.begin() + static_cast<ptrdiff_t>(i));
    indexBufferGroups_.erase(indexBufferGroups_.begin() + static_cast<ptrdiff_t>(i));
  }
}

// Forgets the registrations as well, so a later load finds nothing until names are registered
// again.
void GeometryList::Clear() {
  geometries_.clear();
  vertexBuffers_.clear();
  vertexBufferGroups_.clear();
  indexBuffers_.clear();
  indexBufferGroups_.clear();
}

}  // namespace kes
