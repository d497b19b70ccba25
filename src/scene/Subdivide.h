#pragma once
// Catmull–Clark smoothing of a parsed mesh: faces of 3 or 4 corners in, quadrilaterals out.
// Positions and weights are smoothed; normals, colours and texture coordinates are
// interpolated per face corner. The valence in the vertex rule is never below 4.
#include "scene/Geometry.h"

namespace kes {

// Level 0 does nothing; below 0 or above 10 throws "Invalid subdivision level"; an invalid
// mesh throws "Damaged geometry". The result has face size 4, no index list and four vertices
// per quadrilateral.
void Subdivide(ParsedMesh& mesh, int level);

// Vertices the mesh will have after level subdivisions (faces × corners × 4^level).
uint64_t SubdividedVertexCount(const ParsedMesh& mesh, int level);

}  // namespace kes
