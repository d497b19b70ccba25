#pragma once
// An object's local transform: translation, rotation (animated Euler angles, an animated
// quaternion, a roll angle or a constant matrix), scale and pivot, multiplied onto a matrix stack.
#include <cstdint>
#include <memory>

#include "anim/Controller1D.h"
#include "anim/Controller3D.h"
#include "math/Matrix.h"
#include "math/MatrixStack.h"

namespace kes {

class TMController {
 public:
  enum RotationMode : int32_t { kAnimatedRotation = 0, kRollRotation = 1, kConstantRotation = 2 };

  // Axes of the three rotations (0 X, 1 Y, 2 Z) for each Euler order, in the order they are
  // multiplied onto the stack (so a vertex is rotated by the last one first).
  static constexpr int kEulerAxes[9][3] = {
      {1, 2, 0}, {2, 1, 0}, {0, 1, 2}, {1, 0, 2}, {2, 0, 1},
      {0, 2, 1}, {0, 2, 0}, {2, 1, 2}, {1, 0, 1},
  };

  // No controllers, animated rotation mode, Euler order 0, no pivot, constant roll 0, identity
  // matrices, a roll controller with the constant 0.
  TMController() = default;
  // Copies clone the controllers.
  TMController(const TMController& other);
  TMController& operator=(const TMController& other);
  TMController(TMController&&) noexcept = default;
  TMController& operator=(TMController&&) noexcept = default;

  // Replace (and own) the controller; each may be empty.
  void SetPosition(std::unique_ptr<Controller3DBase> controller);
  void SetScale(std::unique_ptr<Controller3DBase> controller);
  // Also sets the rotation mode: animated with a controller, otherwise constant with roll 0.
  void SetRotation(std::unique_ptr<Controller3DBase> controller);

  Controller3DBase* Position() const { return position_.get(); }
  Controller3DBase* Rotation() const { return rotation_.get(); }
  Controller3DBase* Scale() const { return scale_.get(); }
  Controller1D& Roll() { return roll_; }
  const Controller1D& Roll() const { return roll_; }

  // Modes outside 0..2 are ignored.
  void SetRotationMode(int32_t mode);
  int32_t GetRotationMode() const { return rotationMode_; }
  // Orders outside 0..8 select order 0.
  void SetEulerOrder(int32_t order);
  int32_t EulerOrder() const { return eulerOrder_; }
  void SetConstRotation(const Mat4& m) { constRotation_ = m; }
  const Mat4& ConstRotation() const { return constRotation_; }
  void SetConstRoll(float roll) { constRoll_ = roll; }
  float ConstRoll() const { return constRoll_; }
  void SetPivot(const Mat4& pivot) {
    pivot_ = pivot;
    hasPivot_ = true;
  }
  void ClearPivot() {
    pivot_ = Mat4{};
    hasPivot_ = false;
  }
  bool HasPivot() const { return hasPivot_; }
  const Mat4& Pivot() const { return pivot_; }

  // Multiplies, as local operations, the translation, the rotation, the scale and the pivot.
  // Throws "TM controller cannot apply roll rotation because it is improperly used" in roll mode.
  void Apply(int32_t time, MatrixStack& stack);
  // Multiplies the translation and returns the roll angle (radians). Throws "TM controller
  // cannot apply euler rotation because it is improperly used" in animated-rotation mode.
  float ApplyRoll(int32_t time, MatrixStack& stack);

  // The transform never changes: every controller that the mode uses is constant.
  bool IsStatic() const;

 private:
  std::unique_ptr<Controller3DBase> position_;
  std::unique_ptr<Controller3DBase> rotation_;
  std::unique_ptr<Controller3DBase> scale_;
  Controller1D roll_{0.0f};
  bool hasPivot_ = false;
  Mat4 pivot_;
  int32_t eulerOrder_ = 0;
  Mat4 constRotation_;
  float constRoll_ = 0;
  int32_t rotationMode_ = kAnimatedRotation;
};

}  // namespace kes
