#pragma once
// Scene objects: a tree of named nodes, each with its own transform controller. Parents own
// their children; every other reference between objects (targets, bones, emitters, forces) is
// a plain pointer into the same scene's tree.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "anim/Controller1D.h"
#include "anim/Controller3D.h"
#include "anim/TMController.h"
#include "math/Matrix.h"
#include "math/MatrixStack.h"
#include "math/MotherOfAll.h"
#include "scene/Hooks.h"
#include "scene/Params.h"

namespace kes {

class Material;
class RenderableObject;
struct SceneView;
class GeometryList;
struct Geometry;

// The object types of the scene file.
enum class ObjectKind : uint8_t {
  Group = 0,
  Mesh = 2,
  Skinned = 3,
  Billboard = 4,
  Camera = 5,
  OmniLight = 6,
  MappedLight = 7,
  SpotLight = 8,
  DirectionalLight = 9,
  Force = 10,
  Particles = 11,
};

class Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  // Destroys the children first, then tells the detector to forget this object's name.
  virtual ~Object();

  // Multiplies this object's local transform at time onto the stack's top.
  virtual void ApplyTransform(int32_t time, MatrixStack& stack);
  // An unattached copy for cloning, or none for classes that cannot be cloned.
  virtual std::unique_ptr<Object> Clone() const { return nullptr; }
  // The object this one looks at; ignored by classes without a target.
  virtual void SetLookAtTarget(Object* target) {}

  virtual ObjectKind Kind() const { return ObjectKind::Group; }
  virtual RenderableObject* AsRenderable() { return nullptr; }
  const RenderableObject* AsRenderable() const { return const_cast<Object*>(this)->AsRenderable(); }

  // The translation row of the world matrix.
  Vec3 WorldPosition() const { return {world.m[3][0], world.m[3][1], world.m[3][2]}; }
  // This object is other or lies below it.
  bool IsWithin(const Object* other) const;

  std::string name;
  // Clones and objects made at run time; only these may be deleted.
  bool isClone = false;
  Object* parent = nullptr;
  std::shared_ptr<ObjectDetector> detector;
  std::vector<std::unique_ptr<Object>> children;
  Mat4 world;
  TMController tm;

 protected:
  // The copy a clone starts from: isClone set, parent, world and transform controller copied;
  // no children, no detector.
  Object(const Object& source, bool /*cloning*/);
};

// A drawn object: it has a material and render flags.
class RenderableObject : public Object {
 public:
  static constexpr uint32_t kInitialFlags = 0x80000000u;
  static constexpr uint32_t kShadowCaster = 2;
  static constexpr uint32_t kShadowReceiver = 4;

  RenderableObject* AsRenderable() override { return this; }
  // Resolves the object's geometry by name; nothing for objects without one.
  virtual void BindGeometry(const GeometryList& geometries) {}
  // Whether the object may be seen with view and projection; depth receives its sort depth
  // (view-space). The plain form: the origin's depth, always visible.
  virtual bool CullAndDepth(const Mat4& view, const Mat4& projection, float* depth) const;
  // Draws the object with its material applied.
  virtual void Render(const SceneView& view) {}

  // A missing material counts as opaque.
  bool IsOpaque() const;

  Material* material = nullptr;
  uint32_t renderFlags = kInitialFlags;

 protected:
  RenderableObject() = default;
  RenderableObject(const RenderableObject& source, bool cloning);
};

class GeomObject : public RenderableObject {
 public:
  GeomObject() = default;
  ObjectKind Kind() const override { return ObjectKind::Mesh; }
  std::unique_ptr<Object> Clone() const override;
  // geometry = the list's entry of geometryName (or none); marks the material as drawn by
  // rigid meshes.
  void BindGeometry(const GeometryList& geometries) override;
  bool CullAndDepth(const Mat4& view, const Mat4& projection, float* depth) const override;
  void Render(const SceneView& view) override;

  std::string geometryName;
  const Geometry* geometry = nullptr;

 protected:
  GeomObject(const GeomObject& source, bool cloning);
  // A plain GeomObject copy of this object's mesh part.
  std::unique_ptr<Object> CloneAsGeomObject() const;
};

class SkinnedObject : public GeomObject {
 public:
  struct Bone {
    Object* bone = nullptr;
    Mat4 offset;  // bind-pose matrix
  };

  ObjectKind Kind() const override { return ObjectKind::Skinned; }
  // A plain GeomObject that shares the geometry.
  std::unique_ptr<Object> Clone() const override;
  // Also marks the material as drawn by skinned meshes with this many bones.
  void BindGeometry(const GeometryList& geometries) override;
  bool CullAndDepth(const Mat4& view, const Mat4& projection, float* depth) const override;
  // Draws with the first four bones.
  void Render(const SceneView& view) override;

  std::vector<Bone> bones;
};

class Billboard : public RenderableObject {
 public:
  Billboard() = default;
  ObjectKind Kind() const override { return ObjectKind::Billboard; }
  std::unique_ptr<Object> Clone() const override;
  void Render(const SceneView& view) override;

  float halfWidth = 0, halfHeight = 0;

 protected:
  Billboard(const Billboard& source, bool cloning);
};

class Force;

class Particles : public RenderableObject {
 public:
  struct Particle {
    Vec3 position;
    Vec3 velocity;  // units per second
    float angle = 0;
    int32_t life = 0;  // ms left; 0 is a free slot
    int32_t initialLife = 0;
  };
  // One camera-facing quad: corners in strip order (-R-D, R-D, -R+D, R+D), the alpha of the
  // texture factor, and t = the part of its life the particle has lived.
  struct Quad {
    Vec3 corners[4];
    uint8_t alpha = 255;
    float t = 0;
    Vec3 position;
  };

  // createdAtRunTime marks the system as deletable (a clone).
  explicit Particles(bool createdAtRunTime = false) { isClone = createdAtRunTime; }
  ObjectKind Kind() const override { return ObjectKind::Particles; }
  // Applies the transform and records the time for the next simulation step.
  void ApplyTransform(int32_t time, MatrixStack& stack) override;

  // Moves, ages and gives birth to particles over the time since the last step, once per
  // ApplyTransform; random values come from random. True, once, when the system has died and
  // its last particle is gone: the caller then runs DeleteStatement() through RunSceneScript
  // when nothing it holds can be freed by it (after drawing).
  bool Step(MotherOfAll& random);
  // No more births: the system dies when its last particle has gone.
  void InitiateDeath();
  // The quads of the live particles facing a camera with right R, down D and back B.
  void BuildQuads(Vec3 right, Vec3 down, Vec3 back, std::vector<Quad>& quads) const;
  // The statement that deletes this system, "kx.DeleteObject( 'name' )".
  std::string DeleteStatement() const;
  // Steps, then draws the live particles facing the camera in one draw; a system that has
  // died leaves its delete statement to PendingSceneScripts.
  void Render(const SceneView& view) override;

  PARTICLESPARAMS params;
  std::vector<Particle> pool;
  int32_t liveCount = 0;
  bool stepPending = false;
  std::vector<Force*> directionalForces;
  std::vector<Force*> pointForces;
  // The first linked object; its force vector (when it is a Force) aims the emission.
  Object* emitter = nullptr;
  int32_t previousTime = -1, currentTime = -1;
  int32_t birthAccumulator = 0;
  int32_t loopLength = 0;
  bool dying = false;
  bool deleteRequested = false;
};

// Shared by objects that look at a target and build their own view.
class TargetMaster {
 public:
  Object* target = nullptr;
  Mat4 view;
  Mat4 projection;
};

class MappedLight : public RenderableObject, public TargetMaster {
 public:
  ObjectKind Kind() const override { return ObjectKind::MappedLight; }
  // Translation and roll, then the colour as a byte colour.
  void ApplyTransform(int32_t time, MatrixStack& stack) override;
  void SetLookAtTarget(Object* t) override { target = t; }
  // Light type 3 draws its visible beam; the projector kinds draw in their own passes.
  void Render(const SceneView& camera) override;

  MAPPEDLIGHTPARAMS params;
  Controller3D colour{Vec3{1, 1, 1}};
  uint32_t colourValue = 0xFFFFFF;
  float roll = 0;
  uint32_t lightBit = 0;
  int32_t shadowSlot = -1;
  float halfAngleTangent = 0;
};

struct ColorValue {
  float r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const ColorValue&, const ColorValue&) = default;
};

// A fixed-function light as the device takes it.
struct LightRecord {
  static constexpr int32_t kPoint = 1, kSpot = 2, kDirectional = 3;
  int32_t type = kPoint;
  ColorValue diffuse{1, 1, 1, 0};
  ColorValue specular{1, 1, 1, 0};
  ColorValue ambient;
  Vec3 position;
  Vec3 direction;
  float range = 1.8446743e19f;
  float falloff = 0;
  float attenuation0 = 1, attenuation1 = 0, attenuation2 = 0;
  float theta = 0, phi = 0;
};

class Light : public Object {
 public:
  // The transform, then diffuse = colour × intensity (1 without an intensity controller).
  void ApplyTransform(int32_t time, MatrixStack& stack) override;
  // Fills the light's position (and direction) from the world matrices of the last update.
  virtual void UpdateLightRecord() = 0;

  LightRecord light;
  Controller3D colour{Vec3{1, 1, 1}};
  std::unique_ptr<Controller1DBase> intensity;

 protected:
  Light() = default;
};

class OmniLight : public Light {
 public:
  OmniLight() { light.type = LightRecord::kPoint; }
  ObjectKind Kind() const override { return ObjectKind::OmniLight; }
  void UpdateLightRecord() override;
};

class DirectionalLight : public Light {
 public:
  DirectionalLight() { light.type = LightRecord::kDirectional; }
  ObjectKind Kind() const override { return ObjectKind::DirectionalLight; }
  void SetLookAtTarget(Object* t) override { target = t; }
  // Direction = target's world position − own (not normalised); none without a target.
  void UpdateLightRecord() override;

  Object* target = nullptr;
};

class SpotLight : public DirectionalLight {
 public:
  SpotLight() {
    light.type = LightRecord::kSpot;
    light.falloff = 1;
  }
  ObjectKind Kind() const override { return ObjectKind::SpotLight; }
};

class Camera : public Object, public TargetMaster {
 public:
  ObjectKind Kind() const override { return ObjectKind::Camera; }
  // Translation and roll, then the field of view.
  void ApplyTransform(int32_t time, MatrixStack& stack) override;
  void SetLookAtTarget(Object* t) override { target = t; }

  static constexpr float kNearPlane = 1.0f;
  float fieldOfView = 0;
  float roll = 0;
  Controller1D fieldOfViewController{0.0f};
  float farPlane = 0;
  bool orthographic = false;
  float orthoWidth = 1, orthoHeight = 1;
};

class Force : public Object {
 public:
  ObjectKind Kind() const override { return ObjectKind::Force; }
  // origin = the parent frame's position, vector = own position − origin.
  void ApplyTransform(int32_t time, MatrixStack& stack) override;

  bool isDirectional = true;
  Vec3 origin;
  Vec3 vector;
  float strength = 0;
};

// Updates object and its subtree at time: push, ApplyTransform, world = top, children, pop.
void UpdateTransforms(Object& object, int32_t time, MatrixStack& stack);
// Recomputes one object's world matrix from its ancestors' transforms at time, without
// touching the subtree.
void ComputeWorldMatrix(Object& object, int32_t time);
// Moves object to position (relative to its parent's world position): the world translation
// changes at once, and the position controller becomes a joint constant there (a keyframed
// Controller3D is changed in place; any other controller is replaced).
void SetObjectPosition(Object& object, Vec3 position);

}  // namespace kes
