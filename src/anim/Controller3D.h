#pragma once
// Three-component controllers: a position, Euler angles, a scale or a colour for a time in ms.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "anim/Controller1D.h"
#include "anim/Keys.h"
#include "anim/Lifetime.h"
#include "archive/ByteReader.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

namespace kes {

// Four bytes naming a controller's kind, in memory order.
using ControllerTag = std::array<char, 4>;

class Controller3DBase {
 public:
  virtual ~Controller3DBase() = default;
  // Rotation as a quaternion; the base gives the identity.
  virtual void EvaluateRotation(int32_t time, Quat& rotation);
  virtual void Evaluate(int32_t time, Vec3& value) = 0;
  // The rotation comes from EvaluateRotation rather than as Euler angles from Evaluate.
  virtual bool HasQuaternion() const;
  virtual bool IsConstant() const = 0;
  virtual std::unique_ptr<Controller3DBase> Clone() const = 0;

  const ControllerTag& Tag() const { return tag_; }
  bool HasTag(const ControllerTag& tag) const { return tag_ == tag; }

  Vec3 ValueAt(int32_t time) {
    Vec3 v;
    Evaluate(time, v);
    return v;
  }

 protected:
  explicit Controller3DBase(const ControllerTag& tag) : tag_(tag) {}
  Controller3DBase(const Controller3DBase&) = default;
  Controller3DBase& operator=(const Controller3DBase&) = default;

 private:
  ControllerTag tag_;
};

// Keyframed three-component controller: either one track of Key3D keys ("joint") or three
// independent scalar controllers, one per axis, each of which may be absent.
class Controller3D : public Controller3DBase, public Controller {
 public:
  static constexpr ControllerTag kTag = {'m', 'i', 'n', 'a'};

  explicit Controller3D(Vec3 defaultValue = {}, bool joint = true);
  Controller3D(const Controller3D& other);
  Controller3D& operator=(const Controller3D& other);
  Controller3D(Controller3D&&) noexcept = default;
  Controller3D& operator=(Controller3D&&) noexcept = default;

  // Joint: one STEP key at time 0 with value. Separate: a constant Controller1D per axis.
  // The loop flag is kept.
  void SetConst(Vec3 value, bool joint);
  // Joint only (returns false otherwise): inserts before the first key whose time is >= time.
  bool AddKey(int32_t time, const Key3D& key);
  // Joint only: moves the keys so that the first is at time.
  void SetStartTime(int32_t time);
  // Separate axes: also sets the loop of every axis that is a keyframed Controller1D.
  void SetLoop(bool loop);
  // No keys and no axis controllers: evaluates to (0, 0, 0). The joint flag stays.
  void DeleteAllKeys();
  // Separate axes and axis 0..2 only: replaces that axis controller with the given one (which
  // may be empty), taking it out of controller, and returns true. Otherwise returns false and
  // leaves controller with the caller.
  bool SetAxisController(int axis, std::unique_ptr<Controller1DBase>& controller);
  // Same, for a controller that the caller gives up either way.
  bool SetAxisController(int axis, std::unique_ptr<Controller1DBase>&& controller) {
    return SetAxisController(axis, controller);
  }

  // Binary stream form: flags u8 (bits 0-1 kind: 0 "Invalid 3D controller", 1 joint, 2 or 3
  // separate; bit 2 loop for joint; bits 4-7 returned), then for joint count u16, count × i32
  // times and count × 37-byte keys, or for separate axes three scalar streams read with the
  // default's x, y and z. A short stream throws "Damaged data" and leaves the controller as it was.
  uint8_t ReadStream(ByteReader& reader, Vec3 defaultValue);

  void Evaluate(int32_t time, Vec3& value) override;
  std::unique_ptr<Controller3DBase> Clone() const override;
  // Joint: fewer than two keys. Separate: every present axis controller is constant.
  bool IsConstant() const override;

  bool IsJoint() const { return joint_; }
  bool Loop() const { return loop_; }
  size_t KeyCount() const { return keys_.size(); }
  int32_t KeyTime(size_t i) const { return times_[i]; }
  const Key3D& GetKey(size_t i) const { return keys_[i]; }
  Controller1DBase* AxisController(int axis) const {
    return axis >= 0 && axis < 3 ? axis_[axis].get() : nullptr;
  }
  int CachedSegment() const { return cachedSegment_; }

  // Expires when this controller is destroyed (not shared with copies).
  std::weak_ptr<const void> LifetimeWatch() const { return lifetime_.Watch(); }

 private:
  void KeysChanged();
  void ComputeCoefficients(int segment, uint8_t basisType);
  void EvaluateJoint(int32_t time, Vec3& value);

  std::vector<int32_t> times_;
  int cachedSegment_ = -1;
  int searchStart_ = -1;  // last segment found: the hint for ascending keys
  bool sorted_ = true;    // key times ascend (keys read from text or a stream may not)
  bool joint_ = true;
  bool loop_ = false;
  std::vector<Key3D> keys_;
  float coeff_[4][4] = {};
  std::unique_ptr<Controller1DBase> axis_[3];
  LifetimeToken lifetime_;
};

}  // namespace kes
