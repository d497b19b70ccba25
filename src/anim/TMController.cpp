/*
 * Builds a local transform on a matrix stack from optional position, rotation and scale
 * controllers and an optional pivot matrix. rotationMode_ decides which call fits: Apply serves
 * animated and constant rotation, ApplyRoll serves roll and constant rotation, and each throws for
 * the mode it cannot serve. The setters take ownership of the controllers, and copying clones
 * them.
 */
#include "anim/TMController.h"

#include "platform/Error.h"

namespace kes {

namespace {
std::unique_ptr<Controller3DBase> CloneOf(const std::unique_ptr<Controller3DBase>& c) {
  return c ? c->Clone() : nullptr;
}
}  // namespace

TMController::TMController(const TMController& other)
    : position_(CloneOf(other.position_)),
      rotation_(CloneOf(other.rotation_)),
      scale_(CloneOf(other.scale_)),
      roll_(other.roll_),
      hasPivot_(other.hasPivot_),
      pivot_(other.pivot_),
      eulerOrder_(other.eulerOrder_),
      constRotation_(other.constRotation_),
      constRoll_(other.constRoll_),
      rotationMode_(other.rotationMode_) {}

TMController& TMController::operator=(const TMController& other) {
  if (this != &other) {
    TMController copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void TMController::SetPosition(std::unique_ptr<Controller3DBase> controller) {
  position_ = std::move(controller);
}

void TMController::SetScale(std::unique_ptr<Controller3DBase> controller) {
  scale_ = std::move(controller);
}

// Overwrites the mode, so SetRotationMode has to come after this. Without a controller,
// constRotation_ is kept and is what Apply uses.
void TMController::SetRotation(std::unique_ptr<Controller3DBase> controller) {
  rotation_ = std::move(controller);
  if (rotation_) {
    rotationMode_ = kAnimatedRotation;
  } else {
    rotationMode_ = kConstantRotation;
    constRoll_ = 0;
  }
}

void TMController::SetRotationMode(int32_t mode) {
  if (mode >= kAnimatedRotation && mode <= kConstantRotation) rotationMode_ = mode;
}

// Apply uses the order as an index into kEulerAxes, so a value outside 0..8 becomes 0.
void TMController::SetEulerOrder(int32_t order) { eulerOrder_ = order >= 0 && order <= 8 ? order : 0; }

// The sequence position, rotation, scale, pivot matters, as matrix products do not commute.
void TMController::Apply(int32_t time, MatrixStack& stack) {
  if (position_) {
    const Vec3 p = position_->ValueAt(time);
    stack.TranslateLocal(p.x, p.y, p.z);
  }
  if (rotationMode_ == kRollRotation)
    throw Error("TM controller cannot apply roll rotation because it is improperly used");
  if (rotationMode_ == kConstantRotation) {
    stack.MultMatrixLocal(constRotation_);
  } else if (rotation_) {
    if (rotation_->HasQuaternion()) {
      Quat q;
      rotation_->EvaluateRotation(time, q);
      stack.MultMatrixLocal(RotationQuaternion(q));
    } else {
      const Vec3 e = rotation_->ValueAt(time);
      // Three zero angles would leave the stack unchanged, so building the matrices is skipped.
      if (!(e.x == 0 && e.y == 0 && e.z == 0)) {
        const Mat4 axes[3] = {RotationX(e.x), RotationY(e.y), RotationZ(e.z)};
        for (int axis : kEulerAxes[eulerOrder_]) stack.MultMatrixLocal(axes[axis]);
      }
    }
  }
  if (scale_) {
    const Vec3 s = scale_->ValueAt(time);
    stack.ScaleLocal(s.x, s.y, s.z);
  }
  if (hasPivot_) stack.MultMatrixLocal(pivot_);
}

// Puts only the position on the stack. The roll goes back to the caller as a number, and scale and
// pivot are not applied.
float TMController::ApplyRoll(int32_t time, MatrixStack& stack) {
  if (position_) {
    const Vec3 p = position_->ValueAt(time);
    stack.TranslateLocal(p.x, p.y, p.z);
  }
  if (rotationMode_ == kAnimatedRotation)
    throw Error("TM controller cannot apply euler rotation because it is improperly used");
  if (rotationMode_ == kConstantRotation) return constRoll_;
  return roll_.ValueAt(time);
}

bool TMController::IsStatic() const {
  // An absent controller adds no change over time, so it counts as constant.
  auto constant = [](const std::unique_ptr<Controller3DBase>& c) { return !c || c->IsConstant(); };
  switch (rotationMode_) {
    case kRollRotation:
      return constant(position_);
    case kConstantRotation:
      // rotation_ may still be set, but Apply does not read it in this mode.
      return constant(position_) && constant(scale_);
    default:
      return constant(position_) && constant(rotation_) && constant(scale_);
  }
}

}  // namespace kes
