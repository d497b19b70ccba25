/*
 * Builds and normalises planes and fits a bounding sphere around points, without keeping state.
 */
#include "math/Vector.h"

namespace kes {

Plane PlaneNormalize(const Plane& p) {
  float len = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
  if (!(len > 0)) return p;
  float s = 1.0f / len;
  // d is scaled with the normal so that the plane keeps its points: (0, 2, 0, -6) becomes (0, 1,
  // 0, -3), still y = 3.
  return {p.a * s, p.b * s, p.c * s, p.d * s};
}

Plane PlaneFromPointNormal(Vec3 point, Vec3 normal) {
  return {normal.x, normal.y, normal.z, -Dot(point, normal)};
}

Plane PlaneFromPoints(Vec3 p1, Vec3 p2, Vec3 p3) {
  Vec3 n = Normalize(Cross(p2 - p1, p3 - p1));
  return PlaneFromPointNormal(p1, n);
}

Sphere ComputeBoundingSphere(std::span<const Vec3> points) {
  Sphere s;
  if (points.empty()) return s;
  Vec3 sum;
  for (const Vec3& p : points) sum += p;
  s.centre = sum * (1.0f / static_cast<float>(points.size()));
  float r2 = 0;
  for (const Vec3& p : points) {
    // Squared distances are compared, so one root at the end is enough.
    float d2 = LengthSq(p - s.centre);
    if (d2 > r2) r2 = d2;
  }
  s.radius = std::sqrt(r2);
  return s;
}

}  // namespace kes
