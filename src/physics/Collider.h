#pragma once
// 2D colliders in the scene's x-y plane: balls (circles), polygons that follow their objects
// and palettes (one-edge polygons that bend the ball's way out). Lengths in scene units,
// times in ms, velocities in units per ms, angles in radians.
#include <cstdint>
#include <string>
#include <vector>

#include "anim/Controller3D.h"
#include "math/Matrix.h"
#include "math/Quaternion.h"
#include "math/Vector.h"
#include "physics/SafePtr.h"

namespace kes {

class Object;
class CircleCollider;

struct CircleMotion {
  float x = 0, y = 0, vx = 0, vy = 0, radius = 0;
};

struct SweptBox {
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  // Touching boxes overlap.
  bool Overlaps(const SweptBox& o) const {
    return minX <= o.maxX && o.minX <= maxX && minY <= o.maxY && o.minY <= maxY;
  }
};

class Collider : public SafePointee {
 public:
  ~Collider() override = default;

  virtual void ComputeSweptBox(float step) = 0;
  // The earliest contact of ball with this collider before limit: its time and point.
  virtual bool TimeOfImpact(const CircleMotion& ball, float limit, float& time, Vec2& contact) = 0;
  // Catches up with the object's motion over a frame of the given length; true when it moved.
  virtual bool FollowObject(float frame) = 0;
  virtual void Advance(float step) = 0;
  virtual CircleMotion* Motion() = 0;
  // Non-null exactly for circles.
  virtual CircleCollider* AsCircle() = 0;
  virtual void SetVelocity(float vx, float vy) {}
  virtual Vec2 Velocity() const = 0;
  virtual Vec2 ZeroVector() const { return {}; }
  virtual void SetTwister(float curvature, float gain, float maxDegreesPerSecond, float decaySeconds) {}
  virtual void SetFlatRotator(float rollFactor) {}
  // Bounce off contact; others = the sum of the touched colliders' velocities.
  virtual void Respond(Vec2 contact, Vec2 others, bool allStatic, float deflection, bool preserveEnergy) {}
  virtual float DeflectionAngle(Vec2 contact) const { return 0; }
  virtual void CaptureObject() {}

  std::string name;
  Object* object = nullptr;
  int32_t type = 0;
  size_t listPosition = 0;
  int32_t pinCount = 0;
  SweptBox box;
};

class CircleCollider : public Collider {
 public:
  // Turn of one step when the flight is too flat: 10 degrees per second.
  static constexpr float kAntiFlatTurn = 0.17453294f * 0.001f;
  static constexpr float kFlatSlope = 0.176f;
  static constexpr float kFlatTime = 10000.0f;
  static constexpr double kMinimumSpin = 0.017453292519943295;

  CircleCollider(const CircleMotion& start, bool antiFlatOn) : motion(start), antiFlat(antiFlatOn) {}

  void ComputeSweptBox(float step) override;
  bool TimeOfImpact(const CircleMotion& ball, float limit, float& time, Vec2& contact) override;
  bool FollowObject(float) override { return false; }
  void Advance(float step) override;
  CircleMotion* Motion() override { return &motion; }
  CircleCollider* AsCircle() override { return this; }
  // Ends a boost.
  void SetVelocity(float vx, float vy) override;
  Vec2 Velocity() const override { return {motion.vx, motion.vy}; }
  void SetTwister(float curvature, float gain, float maxDegreesPerSecond, float decaySeconds) override;
  void SetFlatRotator(float rollFactor) override;
  void Respond(Vec2 contact, Vec2 others, bool allStatic, float deflection, bool preserveEnergy) override;

  // Gives the object a constant rotation again and clears rotating and rolling.
  void RemoveRotation();

  CircleMotion motion;
  bool rotating = false;
  bool rolling = false;
  float spinAngle = 0;
  float curvature = 0;
  double spin = 0;
  double maxSpin = 0;
  double spinDecayRate = 0;
  double spinGain = 0;
  float baseSpeed = 0;
  float speedExcess = 0;
  float boostTimer = 0;
  Vec2 gravity;
  float rollFactor = 0;
  Quat orientation = QuatIdentity();
  float flatTimer = 0;
  bool antiFlat = false;

 private:
  void Boost(float speedBefore, float newSpeed);
};

struct Edge {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0, length = 0, inverseLengthSq = 0;
};

class PolyCollider : public Collider {
 public:
  PolyCollider(std::vector<Vec2> vertices, bool closed);

  void ComputeSweptBox(float) override {}
  bool TimeOfImpact(const CircleMotion& ball, float limit, float& time, Vec2& contact) override;
  bool FollowObject(float frame) override;
  void Advance(float step) override { timeToTarget -= step; }
  CircleMotion* Motion() override { return nullptr; }
  CircleCollider* AsCircle() override { return nullptr; }
  Vec2 Velocity() const override { return velocity; }
  void CaptureObject() override;

  std::vector<Edge> edges;
  std::vector<Vec2> vertices;
  bool closed = true;
  Vec2 velocity;
  float timeToTarget = 0;
  Mat4 attachInverse;
  Mat4 lastMatrix;
  SweptBox vertexBox;

 protected:
  // Edges and vertex box from points (the vertices moved to where the object is).
  void BuildEdges(const std::vector<Vec2>& points);
};

class PaletteCollider : public PolyCollider {
 public:
  // maxAngle and edgeAngle in radians, speedLimit in units per ms.
  PaletteCollider(Vec2 p0, Vec2 p1, float maxAngle, float edgeAngle, float speedLimit);

  float DeflectionAngle(Vec2 contact) const override;

  float halfLength = 0;
  float anglePerUnit = 0;
  float edgeAngle = 0;
  float speedLimit = 0;
};

// The object's turn about z by the ball's accumulated spin.
class CircleRotation : public Controller3DBase {
 public:
  static constexpr ControllerTag kTag = {'t', 'o', 'r', 'a'};
  explicit CircleRotation(CircleCollider* circle) : Controller3DBase(kTag), circle_(circle) {}
  void Evaluate(int32_t time, Vec3& value) override;
  bool HasQuaternion() const override { return false; }
  bool IsConstant() const override;
  std::unique_ptr<Controller3DBase> Clone() const override { return nullptr; }

 private:
  SafePtr<CircleCollider> circle_;
};

// The object's orientation from the ball's rolling.
class CircleAxisRotation : public Controller3DBase {
 public:
  static constexpr ControllerTag kTag = {'t', 'r', 'x', 'a'};
  explicit CircleAxisRotation(CircleCollider* circle) : Controller3DBase(kTag), circle_(circle) {}
  void EvaluateRotation(int32_t time, Quat& rotation) override;
  void Evaluate(int32_t time, Vec3& value) override { value = {}; }
  bool HasQuaternion() const override { return true; }
  bool IsConstant() const override;
  std::unique_ptr<Controller3DBase> Clone() const override { return nullptr; }

 private:
  SafePtr<CircleCollider> circle_;
};

// The point-and-circle equation a·t² + 2·b·t + c = 0; false without real roots (or a = 0).
bool SolveQuadratic(double a, double b, double c, double& t1, double& t2);

}  // namespace kes
