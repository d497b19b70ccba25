/*
 * Finds when and where a moving ball meets circles and polygon edges, and works out how the ball
 * flies on afterwards. A polygon first takes its object's new place and velocity for the frame in
 * FollowObject, which relies on the matrices stored by CaptureObject; TimeOfImpact then reads
 * edges that already stand at the end of the frame and shifts them back by timeToTarget. Advance
 * must therefore take the same steps on balls and polygons, or the two drift apart in time.
 * Respond changes a ball's velocity, spin and boost, and later Advance calls wear the boost and
 * spin off.
 */
#include "physics/Collider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/DebugLog.h"
#include "scene/Object.h"

namespace kes {
namespace {

constexpr double kPi = 3.14159265358979323846;

// v turned counter-clockwise by angle.
void Turn(float& x, float& y, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  // Both results are formed from the old x and y before either is written back.
  const double nx = x * c - y * s, ny = x * s + y * c;
  x = static_cast<float>(nx);
  y = static_cast<float>(ny);
}

// Gives the vector the length speed and keeps its direction; a zero vector has no direction and
// stays as it is.
void ScaleTo(float& x, float& y, double speed) {
  const double s = std::hypot(double(x), double(y));
  if (s <= 0) return;
  x = static_cast<float>(x * speed / s);
  y = static_cast<float>(y * speed / s);
}

std::string FormatFixed(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// The ball C, V, r seen from edge A→B moving with W: C − A as p, the edge as d, the relative
// velocity as v; s0 and sv place the foot of the centre on the edge and its rate; q and u are
// the centre's and the velocity's parts across the edge.
struct EdgeFrame {
  EdgeFrame(double ax, double ay, double bx, double by, double wx, double wy, const CircleMotion& ball)
      : px(ball.x - ax), py(ball.y - ay), dx(bx - ax), dy(by - ay), vx(ball.vx - wx), vy(ball.vy - wy),
        dd(dx * dx + dy * dy), s0((dx * px + dy * py) / dd), sv((vx * dx + vy * dy) / dd), qx(px - dx * s0),
        qy(py - dy * s0), ux(vx - dx * sv), uy(vy - dy * sv) {}
  // Members are initialised in this order, and later ones are computed from earlier ones: dd needs
  // dx and dy, s0 and sv need dd, and the q and u parts need s0 and sv. The edge must have a
  // length, since dd is a divisor.
  double px, py, dx, dy, vx, vy, dd, s0, sv, qx, qy, ux, uy;
};

// Edge A→B against the ball: time and parameter u of the contact.
bool SweptEdgeTest(const EdgeFrame& f, double bx, double by, const CircleMotion& ball, double& time, double& u) {
  const double r = ball.radius;
  const double speed = std::hypot(double(ball.vx), double(ball.vy));
  // A contact may lie in the past by at most the time the ball needs to travel half its radius:
  // radius 2 at speed 0.5 gives -2 ms.
  const double tmin = -0.5 * r / speed;  // -inf for a ball at rest: any past contact is accepted
  const double px = f.px, py = f.py, vx = f.vx, vy = f.vy, s0 = f.s0, sv = f.sv;
  const double qx = f.qx, qy = f.qy, ux = f.ux, uy = f.uy;
  double t1, t2;
  // Only the motion across the edge counts here, so the edge is treated as an endless line. A
  // negative t2 means that the ball has already left that line.
  if (!SolveQuadratic(ux * ux + uy * uy, ux * qx + uy * qy, qx * qx + qy * qy - r * r, t1, t2) || t2 < 0) return false;
  u = t1 * sv + s0;
  if (u > 0 && u < 1) {
    time = t1;
    return t1 >= tmin;
  }
  // The line is met beyond the edge's ends, so the ball can only touch an end point: each end is
  // tested as a point against the ball's circle.
  const double a = vx * vx + vy * vy;
  double ta1, ta2, tb1, tb2;
  const bool hitA = SolveQuadratic(a, vx * px + vy * py, px * px + py * py - r * r, ta1, ta2) && ta2 >= 0;
  const double cbx = ball.x - bx, cby = ball.y - by;
  const bool hitB = SolveQuadratic(a, vx * cbx + vy * cby, cbx * cbx + cby * cby - r * r, tb1, tb2) && tb2 >= 0;
  if (!hitA) {
    if (!hitB) return false;
    u = 1;
    time = tb1;
    return tb1 >= tmin;
  }
  if (!hitB) {
    u = 0;
    time = ta1;
    return ta1 >= tmin;
  }
  // With both ends in reach, the earlier contact that is not in the past wins: 3 and 5 give end A
  // at 3. If one lies in the past, as with ta1 = 5 and tb1 = -1, the other is taken. Only when
  // both are past does tmin decide, with end A asked first.
  if (ta1 < tb1 && ta1 >= 0) {
    u = 0, time = ta1;
  } else if (tb1 <= ta1 && tb1 >= 0) {
    u = 1, time = tb1;
  } else if (ta1 >= tmin) {
    u = 0, time = ta1;
  } else if (tb1 < tmin) {
    return false;
  } else {
    u = 1, time = tb1;
  }
  return true;
}

// A ball that already overlaps the inside of the edge and still moves into it touches it now.
// The swept test misses this when the ball grazes the edge: with little speed across the
// edge, the contact it finds lies further in the past than it accepts, and the ball would
// slide on into the edge. The contact point is the foot of the ball's centre one pin step
// ahead, so that it lies ahead of the ball.
bool OverlapTest(const EdgeFrame& f, const CircleMotion& ball, double& time, double& u) {
  constexpr double kStep = 0.001;
  const double r = ball.radius;
  // The squared distance of the centre from the line must be under the squared radius, and the
  // velocity across the edge must point towards it; a ball that is leaving is not held back.
  if (f.qx * f.qx + f.qy * f.qy >= r * r || f.ux * f.qx + f.uy * f.qy >= 0) return false;
  const double ahead = f.s0 + kStep * f.sv;
  if (!(ahead > 0 && ahead < 1)) return false;
  time = 0;
  u = ahead;
  return true;
}

// The overlap test runs only after the swept test has failed. A failed swept test may already have
// written u, so time and u mean something only when the answer is true.
bool EdgeTest(double ax, double ay, double bx, double by, double wx, double wy, const CircleMotion& ball,
              double& time, double& u) {
  const EdgeFrame f(ax, ay, bx, by, wx, wy, ball);
  return SweptEdgeTest(f, bx, by, ball, time, u) || OverlapTest(f, ball, time, u);
}

}  // namespace

// b is half the usual linear coefficient, which removes the factors 2 and 4: a = 1, b = -5, c = 9
// gives d = 16 and the roots 1 and 9. t1 is the earlier root only for positive a, which the
// callers ensure by passing a sum of squares. On false the roots are left unset.
bool SolveQuadratic(double a, double b, double c, double& t1, double& t2) {
  if (a == 0) return false;
  const double d = b * b - a * c;
  if (d < 0) return false;
  const double root = std::sqrt(d);
  t1 = (-b - root) / a;
  t2 = (-b + root) / a;
  return true;
}

// ---- CircleCollider ----

void CircleCollider::ComputeSweptBox(float step) {
  const float x1 = motion.x + motion.vx * step, y1 = motion.y + motion.vy * step;
  // A hair wider than the ball, so that a ball just touching a collider is still a candidate.
  constexpr float kBoxMargin = 1.01f;
  // With x = 10, vx = 0.5, step = 16 and radius 2 the box runs from 7.98 to 20.02 in x.
  const float widen = kBoxMargin * motion.radius;
  box.minX = std::min(motion.x, x1) - widen;
  box.maxX = std::max(motion.x, x1) + widen;
  box.minY = std::min(motion.y, y1) - widen;
  box.maxY = std::max(motion.y, y1) + widen;
}

bool CircleCollider::TimeOfImpact(const CircleMotion& ball, float limit, float& time, Vec2& contact) {
  // this is the other circle B, ball is A.
  const double px = double(ball.x) - motion.x, py = double(ball.y) - motion.y;
  // Two circles touch when their centres are the sum of the radii apart, so A can be treated as a
  // point against a circle of that radius.
  const double r = double(ball.radius) + motion.radius;
  // Balls that already overlap by more than a rounding error report no contact; the small
  // tolerance keeps balls that just touch in the test.
  if (px * px + py * py < 0.9999 * r * r) return false;
  const double vx = double(ball.vx) - motion.vx, vy = double(ball.vy) - motion.vy;
  double t1, t2;
  if (!SolveQuadratic(vx * vx + vy * vy, vx * px + vy * py, px * px + py * py - r * r, t1, t2) || t2 < 0) return false;
  const double t = t1 < 0 ? t2 : t1;
  if (!(t < limit && t > -0.001)) return false;
  const double bx = motion.x + motion.vx * t, by = motion.y + motion.vy * t;
  const double ax = ball.x + ball.vx * t, ay = ball.y + ball.vy * t;
  // The contact divides the line between the centres in the ratio of the radii: with radius 1 for
  // B and 3 for A, k is 0.25 and the point lies 1 unit from B.
  const double k = motion.radius / r;
  time = static_cast<float>(t);
  contact = {static_cast<float>(bx + k * (ax - bx)), static_cast<float>(by + k * (ay - by))};
  return true;
}

// The position moves with the velocity the step began with, the same straight path that
// ComputeSweptBox and TimeOfImpact assume. Turns, boost and gravity change the velocity only
// afterwards, so they take effect from the next step.
void CircleCollider::Advance(float t) {
  motion.x += motion.vx * t;
  motion.y += motion.vy * t;
  if (object) SetObjectPosition(*object, {motion.x, motion.y, object->world.m[3][2]});

  // Anti-flat: a flight too close to horizontal turns after a while.
  if (!antiFlat || std::fabs(motion.vy) >= kFlatSlope * std::fabs(motion.vx)) {
    flatTimer = 0;
  } else {
    flatTimer += t;
    // The timer is not reset by the turn, so each further step turns the flight again until it is
    // steep enough.
    if (flatTimer > kFlatTime) Turn(motion.vx, motion.vy, double(t) * kAntiFlatTurn);
  }

  if (boostTimer > 0) {
    boostTimer -= t;
    if (boostTimer > 0) {
      const double s = std::hypot(double(motion.vx), double(motion.vy));
      // The speed falls in a straight line with the remaining time: baseSpeed 0.5, speedExcess 0.5
      // and 0.75 ms left give 0.875. A speed over 20 times baseSpeed is halved each step instead.
      const double speed = s / baseSpeed > 20 ? s * 0.5 : double(boostTimer) * speedExcess + baseSpeed;
      ScaleTo(motion.vx, motion.vy, speed);
    } else {
      ScaleTo(motion.vx, motion.vy, baseSpeed);
      boostTimer = 0;
    }
  }

  if (rotating) {
    if (!rolling) {
      // spin is in radians per second and t in ms, hence the factor 0.001.
      spinAngle += static_cast<float>(t * spin * 0.001);
      Turn(motion.vx, motion.vy, curvature * t * spin * -0.001);
      spin *= std::exp(t * spinDecayRate);
      // Exponential decay alone never reaches zero; the cut-off lets CircleRotation report a
      // constant rotation again.
      if (std::fabs(spin) < kMinimumSpin) spin = 0;
    } else {
      const double speed = std::hypot(double(motion.vx), double(motion.vy));
      if (speed > 0 && motion.radius > 0) {
        const double dx = motion.vx / speed, dy = motion.vy / speed;
        // The angle is the distance covered divided by the radius, times rollFactor: 8 ms at speed
        // 0.5 with radius 2 and factor 1 gives 2 radians. The axis lies in the plane, at right
        // angles to the flight.
        const double angle = rollFactor / motion.radius * speed * t;
        const double s = std::sin(angle / 2);
        const Quat turn{static_cast<float>(dy * s), static_cast<float>(-dx * s), 0.0f,
                        static_cast<float>(std::cos(angle / 2))};
        orientation = Multiply(orientation, turn);
      }
    }
  }

  motion.vx += t * gravity.x;
  motion.vy += t * gravity.y;
}

void CircleCollider::SetVelocity(float vx, float vy) {
  motion.vx = vx;
  motion.vy = vy;
  // A boost left running would make the next Advance scale the new velocity to the old boost's
  // speed.
  boostTimer = 0;
}

void CircleCollider::SetTwister(float curve, float gain, float maxDegreesPerSecond, float decaySeconds) {
  curvature = curve;
  spinGain = gain;
  maxSpin = maxDegreesPerSecond * kPi / 180;
  // The rate is chosen so that one hundredth of the spin is left after decaySeconds.
  spinDecayRate = std::log(0.01) / (double(decaySeconds) * 1000);
  spin = std::clamp(spin, -maxSpin, maxSpin);
  if (!object) return;
  // Set before the branch because RemoveRotation does nothing unless rotating is set.
  rotating = true;
  rolling = false;
  if (maxSpin <= 0)
    RemoveRotation();
  else
    object->tm.SetRotation(std::make_unique<CircleRotation>(this));
}

void CircleCollider::SetFlatRotator(float factor) {
  if (!object) return;
  rotating = true;
  rolling = true;
  rollFactor = factor;
  object->tm.SetRotation(std::make_unique<CircleAxisRotation>(this));
}

void CircleCollider::RemoveRotation() {
  if (!rotating || !object) return;
  object->tm.SetRotation(std::make_unique<Controller3D>(Vec3{}, true));
  rotating = false;
  rolling = false;
}

void CircleCollider::Boost(float speedBefore, float newSpeed) {
  // A second hit during a boost keeps the first baseSpeed; otherwise the ball would settle at a
  // speed that was itself boosted.
  if (boostTimer <= 0) baseSpeed = speedBefore;
  boostTimer = 1.0f;
  speedExcess = newSpeed - baseSpeed;
}

void CircleCollider::Respond(Vec2 contact, Vec2 w, bool allStatic, float deflection, bool preserveEnergy) {
  const double nx = double(motion.x) - contact.x, ny = double(motion.y) - contact.y;
  const double d = std::hypot(nx, ny);
  // k is positive when the touched colliders move towards the ball's centre.
  const double k = nx * w.x + ny * w.y;

  if (!rolling && d > 0) {
    // What remains of w without its part along the normal is the sliding along the surface; only
    // this adds spin, so a straight push adds none.
    const double ax = w.x - nx * k / (d * d), ay = w.y - ny * k / (d * d);
    spin += std::hypot(ax, ay) * spinGain / d;
    if (spin > maxSpin) spin = maxSpin;
    if (nx * w.y - ny * w.x > 0) spin = -spin;
  }

  const double s = std::hypot(double(motion.vx), double(motion.vy));
  const bool moving = w.x != 0 || w.y != 0;
  // Mirror on the normal. The normal's own length, not the radius: a contact found slightly in
  // the past lies nearer than the radius, and dividing by the radius would then keep part of
  // the motion into the surface.
  auto reflect = [&] {
    // For normal (0, 2) and velocity (3, -4), r2 is 4 and f is -4, which gives (3, 4).
    const double r2 = d > 0 ? d * d : double(motion.radius) * motion.radius;
    const double f = 2 * (motion.vx * nx + motion.vy * ny) / r2;
    motion.vx = static_cast<float>(motion.vx - nx * f);
    motion.vy = static_cast<float>(motion.vy - ny * f);
  };
  if (deflection == 0) {
    // After touching a moving ball the ball takes over the velocity w, while resting colliders
    // mirror it.
    if (!allStatic || !moving) {
      if (moving) {
        motion.vx = w.x;
        motion.vy = w.y;
      } else {
        reflect();
      }
    } else if (k < 0.0001) {
      reflect();
    } else {
      // The velocity relative to the collider is reversed: w = (0, 1) and a ball at (0, -0.5) give
      // (0, 2.5), so the approach at 1.5 becomes a departure at 1.5. Boost then brings the speed
      // back to its value before the hit.
      motion.vx = 2 * w.x - motion.vx;
      motion.vy = 2 * w.y - motion.vy;
      Boost(static_cast<float>(s), std::hypot(motion.vx, motion.vy));
    }
  } else {
    float dx = static_cast<float>(nx), dy = static_cast<float>(ny);
    // The way out is the contact normal turned by deflection, whatever the way in was; only the
    // speed s is carried over.
    Turn(dx, dy, deflection);
    const double len = std::hypot(double(dx), double(dy));
    const double ex = len > 0 ? dx / len : 0, ey = len > 0 ? dy / len : 0;
    motion.vx = static_cast<float>(ex * s);
    motion.vy = static_cast<float>(ey * s);
    const double wl = std::hypot(double(w.x), double(w.y));
    const double along = wl > 0 ? (w.x * ex + w.y * ey) / wl : 0;
    if (k > 0.0001 && along > 0) {
      // Raises the speed until its part along w equals the collider's own speed, so that the
      // collider does not overtake the ball: wl = 1, along = 0.5 and s = 0.8 give f = 2.5, a speed
      // of 2 and a part of 1.
      const double f = wl / (s * along);
      if (f > 1) {
        motion.vx = static_cast<float>(motion.vx * f);
        motion.vy = static_cast<float>(motion.vy * f);
        Boost(static_cast<float>(s), std::hypot(motion.vx, motion.vy));
      }
    }
  }
  if (preserveEnergy) ScaleTo(motion.vx, motion.vy, s);
}

// ---- PolyCollider ----

PolyCollider::PolyCollider(std::vector<Vec2> points, bool isClosed) : vertices(std::move(points)), closed(isClosed) {
  // Reads the member, since the parameter has been moved from. Polygons have no work in
  // ComputeSweptBox, so box must be set here and in FollowObject.
  BuildEdges(vertices);
  box = vertexBox;
}

void PolyCollider::BuildEdges(const std::vector<Vec2>& points) {
  edges.clear();
  const size_t n = points.size();
  // A closed outline has one edge more, from the last point back to the first through the modulo
  // below.
  const size_t count = closed ? n : (n > 0 ? n - 1 : 0);
  for (size_t i = 0; i < count; ++i) {
    const Vec2 a = points[i], b = points[(i + 1) % n];
    Edge e{a.x, a.y, b.x, b.y, 0, 0};
    e.length = std::hypot(b.x - a.x, b.y - a.y);
    e.inverseLengthSq = 1.0f / (e.length * e.length);
    edges.push_back(e);
  }
  if (points.empty()) return;
  vertexBox = {points[0].x, points[0].y, points[0].x, points[0].y};
  for (const Vec2& p : points) {
    vertexBox.minX = std::min(vertexBox.minX, p.x);
    vertexBox.minY = std::min(vertexBox.minY, p.y);
    vertexBox.maxX = std::max(vertexBox.maxX, p.x);
    vertexBox.maxY = std::max(vertexBox.maxY, p.y);
  }
}

bool PolyCollider::TimeOfImpact(const CircleMotion& ball, float limit, float& time, Vec2& contact) {
  const double wx = velocity.x, wy = velocity.y, back = timeToTarget;
  double best = limit, bestU = 0;
  const Edge* found = nullptr;
  for (const Edge& e : edges) {
    if (e.length == 0) continue;  // a repeated vertex has no edge to hit
    double t, u;
    // The edges stand where the frame ends. With 12 ms left and a velocity of 0.5 they are tested
    // 6 units short of that place.
    if (!EdgeTest(e.x0 - back * wx, e.y0 - back * wy, e.x1 - back * wx, e.y1 - back * wy, wx, wy, ball, t, u)) continue;
    // best starts at limit, so a contact exactly at limit is not reported, and of equal times the
    // first edge wins.
    if (t < best) {
      best = t;
      bestU = u;
      found = &e;
    }
  }
  if (!found) return false;
  // The contact is placed on the edge as it stands at the moment of impact, not at the start of
  // the step.
  const double shift = back - best;
  contact = {static_cast<float>(found->x0 - shift * wx + bestU * (found->x1 - found->x0)),
             static_cast<float>(found->y0 - shift * wy + bestU * (found->y1 - found->y0))};
  time = static_cast<float>(best);
  if (time < 0) DebugOutput("Moving object back with t=" + FormatFixed("%.4f", time) + "\n");
  return true;
}

void PolyCollider::CaptureObject() {
  if (!object) return;
  lastMatrix = object->world;
  attachInverse = Inverse(lastMatrix).value_or(Mat4{});
}

bool PolyCollider::FollowObject(float frame) {
  if (!object || object->tm.IsStatic()) return false;
  timeToTarget = frame;
  if (std::memcmp(&object->world, &lastMatrix, sizeof(Mat4)) == 0) {
    velocity = {};
    return false;
  }
  // Only the shift of the object counts as velocity, so a pure turn moves the edges but gives
  // none. frame must not be zero.
  velocity = {(object->world.m[3][0] - lastMatrix.m[3][0]) / frame,
              (object->world.m[3][1] - lastMatrix.m[3][1]) / frame};
  // The vertices are kept as they were at attachment: the inverse takes them into the object's own
  // space, and the current matrix takes them out again. Starting from the originals each time
  // keeps rounding errors from adding up.
  const Mat4 m = attachInverse * object->world;
  std::vector<Vec2> moved;
  moved.reserve(vertices.size());
  for (const Vec2& v : vertices) {
    const Vec3 p = TransformCoord({v.x, v.y, 0}, m);
    moved.push_back({p.x, p.y});
  }
  const SweptBox previous = vertexBox;
  BuildEdges(moved);
  // The box covers both the old and the new place, because the edges travel between them during
  // the frame.
  box = {std::min(previous.minX, vertexBox.minX), std::min(previous.minY, vertexBox.minY),
         std::max(previous.maxX, vertexBox.maxX), std::max(previous.maxY, vertexBox.maxY)};
  lastMatrix = object->world;
  return true;
}

// ---- PaletteCollider ----

PaletteCollider::PaletteCollider(Vec2 p0, Vec2 p1, float maxAngle, float edge, float limit)
    : PolyCollider({p0, p1}, false), speedLimit(limit) {
  halfLength = std::hypot(p1.x - p0.x, p1.y - p0.y) / 2;
  // A contact at either end of the palette gives the full maxAngle, so the two points must differ.
  anglePerUnit = maxAngle / halfLength;
  edgeAngle = maxAngle > 0 ? std::fabs(edge) : -std::fabs(edge);
}

float PaletteCollider::DeflectionAngle(Vec2 c) const {
  if (edges.empty()) return 0;
  const Edge& e = edges[0];
  const float ax = e.x0 - timeToTarget * velocity.x, ay = e.y0 - timeToTarget * velocity.y;
  // The distance from p0 less half the length is zero in the middle and negative towards p0: with
  // halfLength 10 and maxAngle 1, a contact 15 from p0 gives 0.5.
  const float m = (std::hypot(c.x - ax, c.y - ay) - halfLength) * anglePerUnit;
  const float speed = std::hypot(velocity.x, velocity.y);
  const float u = std::min(speedLimit, speed);
  // Covers a resting palette and also a speedLimit of zero, which would otherwise be a divisor
  // below.
  if (!(u > 0)) return m;
  const float along = (e.x1 - e.x0) * velocity.x + (e.y1 - e.y0) * velocity.y;
  const float target = along > 0 ? edgeAngle : -edgeAngle;
  // The faster the palette, the closer the angle comes to edgeAngle on the side it moves to: m =
  // 0.5, target 0.9 and half of speedLimit give 0.7.
  return m + (target - m) * u / speedLimit;
}

// ---- Rotation controllers ----

void CircleRotation::Evaluate(int32_t, Vec3& value) { value = {0, 0, circle_->spinAngle}; }

bool CircleRotation::IsConstant() const { return !circle_->rolling && circle_->spin == 0; }

void CircleAxisRotation::EvaluateRotation(int32_t, Quat& rotation) { rotation = circle_->orientation; }

bool CircleAxisRotation::IsConstant() const { return !circle_->rolling && circle_->spin == 0; }

}  // namespace kes
