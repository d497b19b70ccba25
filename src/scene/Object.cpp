/*
 * Moves scene objects through time and keeps their derived state. UpdateTransforms walks a
 * subtree, lets each ApplyTransform multiply onto the shared stack, and stores the result in
 * world. WorldPosition and the light records read that stored matrix, so they are current only
 * after an update. Clones are built by the protected copying constructors, and BindGeometry links
 * meshes to the geometry list by name.
 */
#include "scene/Object.h"

#include <utility>

#include "scene/GeometryList.h"
#include "scene/Material.h"

namespace kes {

// The parent pointer is copied, but the clone is not put among the parent's children; the caller
// owns it until it is attached.
Object::Object(const Object& source, bool)
    : name(source.name), isClone(true), parent(source.parent), world(source.world), tm(source.tm) {}

Object::~Object() {
  // Children go first, bottom up, without recursing as deep as the tree.
  std::vector<std::unique_ptr<Object>> pending = std::move(children);
  children.clear();
  // An object is deleted only once it has no children, so its own destructor finds nothing to
  // descend into. For B with child C, the list goes from [B] to [B, C], then C is deleted before
  // B.
  while (!pending.empty()) {
    Object* top = pending.back().get();
    if (top->children.empty()) {
      pending.pop_back();
      continue;
    }
    std::vector<std::unique_ptr<Object>> below = std::move(top->children);
    top->children.clear();
    for (auto& c : below) pending.push_back(std::move(c));
  }
  if (detector) {
    detector->ForgetObject(name);
    detector.reset();
  }
}

void Object::ApplyTransform(int32_t time, MatrixStack& stack) { tm.Apply(time, stack); }

bool Object::IsWithin(const Object* other) const {
  for (const Object* o = this; o; o = o->parent)
    if (o == other) return true;
  return false;
}

RenderableObject::RenderableObject(const RenderableObject& source, bool cloning)
    : Object(source, cloning), material(source.material), renderFlags(source.renderFlags) {}

bool RenderableObject::IsOpaque() const { return !material || material->IsOpaque(); }

GeomObject::GeomObject(const GeomObject& source, bool cloning)
    : RenderableObject(source, cloning), geometryName(source.geometryName), geometry(source.geometry) {}

std::unique_ptr<Object> GeomObject::CloneAsGeomObject() const {
  // The constructor is protected, which rules out make_unique.
  return std::unique_ptr<Object>(new GeomObject(*this, true));
}

std::unique_ptr<Object> GeomObject::Clone() const { return CloneAsGeomObject(); }

void GeomObject::BindGeometry(const GeometryList& geometries) {
  geometry = geometries.FindGeometry(geometryName);
  if (material) material->meshKindMask |= 1u;
}

std::unique_ptr<Object> SkinnedObject::Clone() const { return CloneAsGeomObject(); }

void SkinnedObject::BindGeometry(const GeometryList& geometries) {
  GeomObject::BindGeometry(geometries);
  // The base call has already set bit 0, so 4 bones contribute 0x11. Counts of 32 and above are
  // skipped because such a shift of a 32-bit value is undefined.
  if (material && bones.size() < 32) material->meshKindMask |= 1u << bones.size();
}

Billboard::Billboard(const Billboard& source, bool cloning)
    : RenderableObject(source, cloning), halfWidth(source.halfWidth), halfHeight(source.halfHeight) {}

std::unique_ptr<Object> Billboard::Clone() const {
  return std::unique_ptr<Object>(new Billboard(*this, true));
}

void Particles::ApplyTransform(int32_t time, MatrixStack& stack) {
  tm.Apply(time, stack);
  stepPending = true;
  // -1 means no time yet, so the first step spans nothing: calls at 100 and 140 record (100, 100),
  // then (100, 140).
  previousTime = currentTime == -1 ? time : currentTime;
  currentTime = time;
}

void MappedLight::ApplyTransform(int32_t time, MatrixStack& stack) {
  roll = tm.ApplyRoll(time, stack);
  const Vec3 c = colour.ValueAt(time);
  colourValue = (static_cast<uint32_t>(ColorByte(c.x)) << 16) | (static_cast<uint32_t>(ColorByte(c.y)) << 8) |
                ColorByte(c.z);
}

void Light::ApplyTransform(int32_t time, MatrixStack& stack) {
  tm.Apply(time, stack);
  const Vec3 c = colour.ValueAt(time);
  const float multiplier = intensity ? intensity->ValueAt(time) : 1.0f;
  // The product is not clamped: 0.8 at intensity 2 gives 1.6.
  light.diffuse = {c.x * multiplier, c.y * multiplier, c.z * multiplier, 0};
}

void OmniLight::UpdateLightRecord() { light.position = WorldPosition(); }

void DirectionalLight::UpdateLightRecord() {
  light.position = WorldPosition();
  // The target's world matrix must be current too, and the target may come later in the tree, so
  // this belongs after the whole update. Without a target the previous direction stays.
  if (target) light.direction = target->WorldPosition() - light.position;
}

void Camera::ApplyTransform(int32_t time, MatrixStack& stack) {
  roll = tm.ApplyRoll(time, stack);
  fieldOfView = fieldOfViewController.ValueAt(time);
}

void Force::ApplyTransform(int32_t time, MatrixStack& stack) {
  const Mat4& before = stack.Top();
  // Copied out before Apply, because the reference follows the stack's top. A parent at (10, 0, 0)
  // and a force at (10, 5, 0) give the vector (0, 5, 0), and strength 5 if not directional.
  origin = {before.m[3][0], before.m[3][1], before.m[3][2]};
  tm.Apply(time, stack);
  const Mat4& after = stack.Top();
  vector = Vec3{after.m[3][0], after.m[3][1], after.m[3][2]} - origin;
  if (!isDirectional) strength = Length(vector);
}

void UpdateTransforms(Object& object, int32_t time, MatrixStack& stack) {
  // Depth-first in child order with an explicit path, so that deep trees cannot exhaust the
  // call stack. Each entry is an object and the next child to visit.
  struct Step {
    Object* object;
    size_t next;
  };
  std::vector<Step> path;
  stack.Push();
  object.ApplyTransform(time, stack);
  object.world = stack.Top();
  path.push_back({&object, 0});
  while (!path.empty()) {
    Step& s = path.back();
    if (s.next < s.object->children.size()) {
      // The index advances before the push_back below, which may reallocate path and leave s
      // dangling.
      Object* child = s.object->children[s.next++].get();
      stack.Push();
      child->ApplyTransform(time, stack);
      child->world = stack.Top();
      path.push_back({child, 0});
    } else {
      path.pop_back();
      stack.Pop();
    }
  }
}

void ComputeWorldMatrix(Object& object, int32_t time) {
  std::vector<Object*> ancestors;
  for (Object* p = object.parent; p; p = p->parent) ancestors.push_back(p);
  MatrixStack stack;
  // The list runs from parent to root, so it is applied in reverse. Ancestors keep their world
  // matrices, but their ApplyTransform side effects still happen, such as the recorded times of
  // Particles.
  for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) (*it)->ApplyTransform(time, stack);
  object.ApplyTransform(time, stack);
  object.world = stack.Top();
}

void SetObjectPosition(Object& object, Vec3 position) {
  // Only the parent's translation is added: a parent at (10, 0, 0) and position (1, 2, 3) give
  // (11, 2, 3). Children keep their old world matrices until the next update.
  const Vec3 world = object.parent ? position + object.parent->WorldPosition() : position;
  object.world.m[3][0] = world.x;
  object.world.m[3][1] = world.y;
  object.world.m[3][2] = world.z;
  Controller3DBase* current = object.tm.Position();
  auto* keyframed = current && current->HasTag(Controller3D::kTag) ? dynamic_cast<Controller3D*>(current) : nullptr;
  if (keyframed)
    keyframed->SetConst(position, true);
  else
    object.tm.SetPosition(std::make_unique<Controller3D>(position, true));
}

}  // namespace kes
