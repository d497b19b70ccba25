#pragma once
// A stack of matrices whose top is changed in place. The plain operations multiply on the right
// (top = top × M); the "Local" ones multiply on the left (top = M × top), so with row vectors the
// last local operation is the first one applied to a vertex.
#include <vector>

#include "math/Matrix.h"

namespace kes {

class MatrixStack {
 public:
  MatrixStack() : stack_(1) {}

  const Mat4& Top() const { return stack_.back(); }
  size_t Depth() const { return stack_.size(); }

  // Push duplicates the top. Pop removes it; the last entry is never removed (returns false).
  void Push() { stack_.push_back(stack_.back()); }
  bool Pop();

  void LoadIdentity() { stack_.back() = Mat4{}; }
  void LoadMatrix(const Mat4& m) { stack_.back() = m; }
  void MultMatrix(const Mat4& m) { stack_.back() = Multiply(stack_.back(), m); }
  void MultMatrixLocal(const Mat4& m) { stack_.back() = Multiply(m, stack_.back()); }

  void Translate(float x, float y, float z) { MultMatrix(Translation(x, y, z)); }
  void TranslateLocal(float x, float y, float z) { MultMatrixLocal(Translation(x, y, z)); }
  void Scale(float x, float y, float z) { MultMatrix(Scaling(x, y, z)); }
  void ScaleLocal(float x, float y, float z) { MultMatrixLocal(Scaling(x, y, z)); }
  void RotateAxis(Vec3 axis, float angle) { MultMatrix(RotationAxis(axis, angle)); }
  void RotateAxisLocal(Vec3 axis, float angle) { MultMatrixLocal(RotationAxis(axis, angle)); }
  void RotateYawPitchRoll(float yaw, float pitch, float roll) {
    MultMatrix(RotationYawPitchRoll(yaw, pitch, roll));
  }
  void RotateYawPitchRollLocal(float yaw, float pitch, float roll) {
    MultMatrixLocal(RotationYawPitchRoll(yaw, pitch, roll));
  }

 private:
  std::vector<Mat4> stack_;
};

}  // namespace kes
