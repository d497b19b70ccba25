/*
 * Smooths a mesh by Catmull-Clark subdivision, turning every face into quadrilaterals. Subdivide
 * checks the input, has Prepare weld equal vertices into shared points, runs SubdivideOnce once
 * per level and then expands the result into plain vertex arrays without indices. Positions and
 * weights live in the shared points and are smoothed; normals, colours and texture coordinates
 * stay with each face corner and are only averaged, so seams in them survive the welding.
 */
#include "scene/Subdivide.h"

#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <utility>

namespace kes {
namespace {

// Position and weights: the values that are smoothed and that weld vertices.
struct Point {
  Vec3 position;
  Vec3 weights;
};
Point operator+(const Point& a, const Point& b) { return {a.position + b.position, a.weights + b.weights}; }
Point operator*(const Point& a, float s) { return {a.position * s, a.weights * s}; }

// Per-corner values that are interpolated, not smoothed.
struct Attributes {
  Vec3 normal;
  Vec4 colour;
  Vec2 texcoord;
};
Attributes operator+(const Attributes& a, const Attributes& b) {
  return {a.normal + b.normal, a.colour + b.colour, a.texcoord + b.texcoord};
}
Attributes operator*(const Attributes& a, float s) { return {a.normal * s, a.colour * s, a.texcoord * s}; }

// Corners that meet at one welded point share the index but keep attributes of their own, which
// lets two faces disagree on a normal or texture coordinate there.
struct Corner {
  Attributes attributes;
  uint32_t point;
};

// Faces as runs of corners: face f has the corners start[f] .. start[f + 1] - 1.
struct Polygons {
  std::vector<Point> points;
  std::vector<Corner> corners;
  // Starts with a 0 so that the end of one face is the start of the next: two triangles give {0,
  // 3, 6}, and an empty mesh has zero faces.
  std::vector<uint32_t> start{0};
  size_t FaceCount() const { return start.size() - 1; }
};

// Weld key: the six values' bits, with -0 read as 0 so that equal values weld.
using PointKey = std::array<uint32_t, 6>;
// The match is exact, with no tolerance: positions that differ in the last bit stay apart, and so
// do equal positions with different weights. Edges between such points are not shared, so the
// surface is smoothed as if it were open there.
PointKey KeyOf(const Point& p) {
  const float v[6] = {p.position.x, p.position.y, p.position.z, p.weights.x, p.weights.y, p.weights.z};
  PointKey k;
  for (int i = 0; i < 6; ++i) k[i] = v[i] == 0.0f ? 0u : std::bit_cast<uint32_t>(v[i]);
  return k;
}

// Does no range checks on indices or face size itself; Subdivide calls IsValidMesh before it.
Polygons Prepare(const ParsedMesh& mesh) {
  Polygons poly;
  const size_t f = static_cast<size_t>(mesh.faceSize);
  // Without indices the vertices are taken in order and an incomplete last face is dropped: 8
  // positions of triangles give 8 / 3 * 3 = 6 corners.
  const size_t cornerCount = mesh.indices.empty() ? mesh.positions.size() / f * f : mesh.indices.size();
  std::map<PointKey, uint32_t> welded;
  poly.corners.reserve(cornerCount);
  poly.start.reserve(cornerCount / f + 1);
  for (size_t c = 0; c < cornerCount; ++c) {
    const uint32_t v = mesh.indices.empty() ? static_cast<uint32_t>(c) : mesh.indices[c];
    const Point p{mesh.positions[v], mesh.weights.empty() ? Vec3{} : mesh.weights[v]};
    // The index offered is the one the point will have if it is new, so the push must follow
    // directly when the key was added. Otherwise the earlier point's index is used.
    auto [it, added] = welded.try_emplace(KeyOf(p), static_cast<uint32_t>(poly.points.size()));
    if (added) poly.points.push_back(p);
    Corner corner;
    corner.point = it->second;
    if (!mesh.normals.empty()) corner.attributes.normal = mesh.normals[v];
    if (!mesh.colours.empty()) corner.attributes.colour = mesh.colours[v];
    if (!mesh.texcoords.empty()) corner.attributes.texcoord = mesh.texcoords[v];
    poly.corners.push_back(corner);
    if ((c + 1) % f == 0) poly.start.push_back(static_cast<uint32_t>(c + 1));
  }
  return poly;
}

Polygons SubdivideOnce(const Polygons& in) {
  const size_t pointCount = in.points.size();
  const size_t faceCount = in.FaceCount();

  // 1. Face points and mean corner attributes; each point's adjacent faces.
  std::vector<Point> facePoint(faceCount);
  std::vector<Attributes> faceAttributes(faceCount);
  std::vector<uint32_t> adjacentFaces(pointCount, 0);
  std::vector<Point> adjacentFaceSum(pointCount);
  for (size_t f = 0; f < faceCount; ++f) {
    const uint32_t s = in.start[f], e = in.start[f + 1];
    Point p{};
    Attributes a{};
    for (uint32_t c = s; c < e; ++c) {
      p = p + in.points[in.corners[c].point];
      a = a + in.corners[c].attributes;
    }
    const float inv = 1.0f / static_cast<float>(e - s);
    facePoint[f] = p * inv;
    faceAttributes[f] = a * inv;
    // A second pass over the corners, because the face point is known only after all of them are
    // summed.
    for (uint32_t c = s; c < e; ++c) {
      const uint32_t pt = in.corners[c].point;
      ++adjacentFaces[pt];
      adjacentFaceSum[pt] = adjacentFaceSum[pt] + facePoint[f];
    }
  }

  // 2. Edges by their point pair; each point's neighbours.
  struct Edge {
    uint32_t a, b;
    uint32_t faces = 0;
    Point faceSum{};
  };
  std::vector<Edge> edges;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> edgeIndex;
  std::vector<uint32_t> cornerEdge(in.corners.size());  // edge from corner l to corner l + 1
  std::vector<uint32_t> neighbours(pointCount, 0);
  std::vector<Point> neighbourSum(pointCount);
  for (size_t f = 0; f < faceCount; ++f) {
    const uint32_t s = in.start[f], e = in.start[f + 1];
    for (uint32_t c = s; c < e; ++c) {
      const uint32_t a = in.corners[c].point;
      const uint32_t b = in.corners[c + 1 < e ? c + 1 : s].point;
      // Neighbouring faces usually run along a shared edge in opposite directions; sorting the
      // pair makes both find the same entry.
      const auto key = std::minmax(a, b);
      auto [it, added] = edgeIndex.try_emplace({key.first, key.second}, static_cast<uint32_t>(edges.size()));
      if (added) {
        edges.push_back({key.first, key.second});
        // Done only when the edge is new, so a neighbour counts once however many faces share the
        // edge.
        ++neighbours[a];
        neighbourSum[a] = neighbourSum[a] + in.points[b];
        ++neighbours[b];
        neighbourSum[b] = neighbourSum[b] + in.points[a];
      }
      // Taken after the push_back above, which may move the vector's storage.
      Edge& edge = edges[it->second];
      ++edge.faces;
      edge.faceSum = edge.faceSum + facePoint[f];
      cornerEdge[c] = it->second;
    }
  }

  // New points: vertex points, then edge points, then face points.
  Polygons out;
  // Vertex points come first so that old point i is also new point i; the corners built below rely
  // on this when they reuse cc.point.
  out.points.reserve(pointCount + edges.size() + faceCount);
  // 4. Vertex points.
  for (size_t p = 0; p < pointCount; ++p) {
    const Point& old = in.points[p];
    // The usual weights for a point with c faces, with c held to at least 4. The old position gets
    // (c - 2) / c and the two means 1 / c each: 1/2, 1/4, 1/4 for four faces, and the same for
    // three or fewer.
    const float c = static_cast<float>(std::max<uint32_t>(adjacentFaces[p], 4));
    const Point faceMean = adjacentFaceSum[p] * (1.0f / static_cast<float>(std::max<uint32_t>(adjacentFaces[p], 1)));
    const Point neighbourMean =
        neighbours[p] ? neighbourSum[p] * (1.0f / static_cast<float>(neighbours[p])) : old;
    out.points.push_back((old * (c - 3.0f) + faceMean + neighbourMean + old) * (1.0f / c));
  }
  // 3. Edge points.
  const uint32_t firstEdgePoint = static_cast<uint32_t>(out.points.size());
  // The mean of both ends and the adjacent face points: a quarter each for an edge between two
  // faces, a third each for a border edge with one.
  for (const Edge& e : edges)
    out.points.push_back((in.points[e.a] + in.points[e.b] + e.faceSum) * (1.0f / static_cast<float>(e.faces + 2)));
  const uint32_t firstFacePoint = static_cast<uint32_t>(out.points.size());
  out.points.insert(out.points.end(), facePoint.begin(), facePoint.end());

  // 5. Every face of n corners becomes n quadrilaterals.
  out.corners.reserve(in.corners.size() * 4);
  out.start.reserve(in.corners.size() + 1);
  for (size_t f = 0; f < faceCount; ++f) {
    const uint32_t s = in.start[f], e = in.start[f + 1];
    const uint32_t n = e - s;
    for (uint32_t l = 0; l < n; ++l) {
      // Adding n before subtracting 1 keeps the unsigned value from wrapping at l = 0, where prev
      // is the last corner of the face.
      const uint32_t prev = s + (l + n - 1) % n, cur = s + l, next = s + (l + 1) % n;
      const Corner& cp = in.corners[prev];
      const Corner& cc = in.corners[cur];
      const Corner& cn = in.corners[next];
      // The order face point, edge before, corner, edge after keeps the winding of the input face.
      out.corners.push_back({faceAttributes[f], firstFacePoint + static_cast<uint32_t>(f)});
      out.corners.push_back({(cp.attributes + cc.attributes) * 0.5f, firstEdgePoint + cornerEdge[prev]});
      out.corners.push_back({cc.attributes, cc.point});
      out.corners.push_back({(cc.attributes + cn.attributes) * 0.5f, firstEdgePoint + cornerEdge[cur]});
      out.start.push_back(static_cast<uint32_t>(out.corners.size()));
    }
  }
  return out;
}

}  // namespace

uint64_t SubdividedVertexCount(const ParsedMesh& mesh, int level) {
  // Level 0 leaves the mesh as it is, indices included, so its count is the stored vertices and
  // not the corners.
  if (level <= 0 || mesh.faceSize <= 0) return mesh.positions.size();
  const uint64_t f = static_cast<uint64_t>(mesh.faceSize);
  uint64_t count = mesh.indices.empty() ? mesh.positions.size() / f * f : mesh.indices.size();
  // Each corner becomes a quadrilateral, so each level multiplies by 4: 36 indices at level 2 give
  // 576. The loop stops once the count reaches 2^40, which prevents overflow but makes the result
  // a lower bound from there on.
  for (int i = 0; i < level && count < (uint64_t{1} << 40); ++i) count *= 4;
  return count;
}

void Subdivide(ParsedMesh& mesh, int level) {
  if (level < 0 || level > 10) throw PanException("Invalid subdivision level");
  // Returns before the validity test, so level 0 never throws for a damaged mesh.
  if (level == 0) return;
  if (!IsValidMesh(mesh)) throw PanException("Damaged geometry");

  const size_t finalCount = static_cast<size_t>(SubdividedVertexCount(mesh, level));
  Polygons poly = Prepare(mesh);
  for (int i = 0; i < level; ++i) poly = SubdivideOnce(poly);

  // Streams missing from the input stay empty in the output, although the corners carry default
  // values for them.
  const bool hasWeights = !mesh.weights.empty(), hasNormals = !mesh.normals.empty(),
             hasColours = !mesh.colours.empty(), hasTexcoords = !mesh.texcoords.empty();
  ParsedMesh out;
  out.name = std::move(mesh.name);
  out.weightsPerVertex = mesh.weightsPerVertex;
  out.subdivisionLevel = mesh.subdivisionLevel;
  // At least one level has run here, so all faces are quadrilaterals whatever the input face size
  // was. No indices are written: every four vertices in a row form a face, and shared points are
  // repeated.
  out.faceSize = 4;
  out.positions.reserve(finalCount);
  if (hasWeights) out.weights.reserve(finalCount);
  if (hasNormals) out.normals.reserve(finalCount);
  if (hasColours) out.colours.reserve(finalCount);
  if (hasTexcoords) out.texcoords.reserve(finalCount);
  for (const Corner& c : poly.corners) {
    const Point& p = poly.points[c.point];
    out.positions.push_back(p.position);
    if (hasWeights) out.weights.push_back(p.weights);
    if (hasNormals) out.normals.push_back(c.attributes.normal);
    if (hasColours) out.colours.push_back(c.attributes.colour);
    if (hasTexcoords) out.texcoords.push_back(c.attributes.texcoord);
  }
  mesh = std::move(out);
}

}  // namespace kes
