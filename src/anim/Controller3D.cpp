/*
 * Computes three floats for a time, from one track of vector keys or from a scalar controller per
 * axis, with joint_ choosing the form. SetConst and ReadStream can switch the form and empty the
 * storage of the other one, while AddKey, SetStartTime and SetAxisController act only in their own
 * form. Joint evaluation wraps the time, holds the end values, searches for the segment and reuses
 * cached cubic coefficients. The separate form hands the time to each axis that is present.
 */
#include "anim/Controller3D.h"

#include "platform/Error.h"

namespace kes {

void Controller3DBase::EvaluateRotation(int32_t, Quat& rotation) { rotation = QuatIdentity(); }
bool Controller3DBase::HasQuaternion() const { return false; }

Controller3D::Controller3D(Vec3 defaultValue, bool joint) : Controller3DBase(kTag) {
  SetConst(defaultValue, joint);
}

// Written out because axis_ holds unique_ptrs, which have to be cloned. lifetime_ is not listed,
// so the copy starts without a token and watches on other do not follow it.
Controller3D::Controller3D(const Controller3D& other)
    : Controller3DBase(other),
      times_(other.times_),
      cachedSegment_(other.cachedSegment_),
      searchStart_(other.searchStart_),
      sorted_(other.sorted_),
      joint_(other.joint_),
      loop_(other.loop_),
      keys_(other.keys_) {
  // cachedSegment_ was copied, so the coefficients must be too, or the copy would evaluate that
  // segment with zeros.
  std::copy(&other.coeff_[0][0], &other.coeff_[0][0] + 16, &coeff_[0][0]);
  for (int a = 0; a < 3; ++a)
    if (other.axis_[a]) axis_[a] = other.axis_[a]->Clone();
}

Controller3D& Controller3D::operator=(const Controller3D& other) {
  if (this != &other) {
    // Cloning finishes before anything is moved, so a throw leaves this object intact. Its
    // lifetime token survives the move, since assigning a token does nothing.
    Controller3D copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void Controller3D::KeysChanged() {
  cachedSegment_ = -1;
  searchStart_ = -1;
  sorted_ = keytrack::IsSorted(times_);
}

void Controller3D::SetConst(Vec3 value, bool joint) {
  times_.clear();
  keys_.clear();
  joint_ = joint;
  // Enough before the single key is pushed: one key is in order and has no segment.
  KeysChanged();
  if (joint) {
    times_.push_back(0);
    keys_.push_back(Key3D{STEP, value, {}, {}});
    for (auto& a : axis_) a.reset();
  } else {
    for (int a = 0; a < 3; ++a) axis_[a] = std::make_unique<Controller1D>(value[a]);
  }
}

bool Controller3D::AddKey(int32_t time, const Key3D& key) {
  if (!joint_) return false;
  size_t i = 0;
  while (i < times_.size() && times_[i] < time) ++i;
  times_.insert(times_.begin() + static_cast<ptrdiff_t>(i), time);
  keys_.insert(keys_.begin() + static_cast<ptrdiff_t>(i), key);
  KeysChanged();
  return true;
}

void Controller3D::SetStartTime(int32_t time) {
  if (joint_) {
    keytrack::ShiftTimes(times_, time);
    // Values and indices stay put, so cached coefficients remain valid, but a time that wraps can
    // break the order.
    sorted_ = keytrack::IsSorted(times_);
  }
}

// Joint evaluation reads loop_, but keyframed axis controllers use their own flag. Controllers
// installed later are not reached, so call this again after SetConst or SetAxisController.
void Controller3D::SetLoop(bool loop) {
  if (!joint_)
    for (auto& a : axis_)
      if (auto* keyed = dynamic_cast<Controller1D*>(a.get())) keyed->SetLoop(loop);
  loop_ = loop;
}

void Controller3D::DeleteAllKeys() {
  times_.clear();
  keys_.clear();
  KeysChanged();
  for (auto& a : axis_) a.reset();
}

bool Controller3D::SetAxisController(int axis, std::unique_ptr<Controller1DBase>& controller) {
  if (joint_ || axis < 0 || axis > 2) return false;
  axis_[axis] = std::move(controller);
  return true;
}

void Controller3D::ComputeCoefficients(int segment, uint8_t basisType) {
  const auto& b = keytrack::BasisFor(basisType);
  const Key3D& k0 = keys_[static_cast<size_t>(segment)];
  const Vec3 p[4] = {k0.value, k0.value1, k0.value2, keys_[static_cast<size_t>(segment) + 1].value};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c)
      coeff_[r][c] = b[r][0] * p[0][c] + b[r][1] * p[1][c] + b[r][2] * p[2][c] + b[r][3] * p[3][c];
    coeff_[r][3] = 0;
  }
}

void Controller3D::EvaluateJoint(int32_t time, Vec3& value) {
  const int n = static_cast<int>(keys_.size());
  // Reached after DeleteAllKeys; front() and back() below need a key.
  if (n == 0) {
    value = {};
    return;
  }
  const int32_t t = keytrack::Wrap(time, times_.front(), times_.back(), loop_);
  if (t <= times_.front()) {
    value = keys_.front().value;
    return;
  }
  if (t >= times_.back()) {
    value = keys_.back().value;
    return;
  }
  // Here first < t < last, so key i + 1 exists and the segment found is longer than 0.
  const int i = sorted_ ? keytrack::FindSegmentSorted(times_, t, searchStart_)
                        : keytrack::FindSegment(times_, t, cachedSegment_);
  searchStart_ = i;
  const Key3D& k = keys_[static_cast<size_t>(i)];
  if (k.type == STEP) {
    value = k.value;
    return;
  }
  const float g = keytrack::Fraction(t, times_[static_cast<size_t>(i)], times_[static_cast<size_t>(i) + 1]);
  if (k.type == LINEAR) {
    const Vec3& next = keys_[static_cast<size_t>(i) + 1].value;
    value = {(1 - g) * k.value.x + g * next.x, (1 - g) * k.value.y + g * next.y,
             (1 - g) * k.value.z + g * next.z};
    return;
  }
  if (i != cachedSegment_) {
    cachedSegment_ = i;
    ComputeCoefficients(i, k.type);
  }
  const float g2 = g * g, g3 = g2 * g;
  for (int c = 0; c < 3; ++c)
    value[c] = g3 * coeff_[0][c] + g2 * coeff_[1][c] + g * coeff_[2][c] + coeff_[3][c];
}

void Controller3D::Evaluate(int32_t time, Vec3& value) {
  if (joint_) {
    EvaluateJoint(time, value);
    return;
  }
  // Cleared first because an absent axis writes nothing and has to read as 0.
  value = {};
  for (int a = 0; a < 3; ++a)
    if (axis_[a]) axis_[a]->Evaluate(time, value[a]);
}

std::unique_ptr<Controller3DBase> Controller3D::Clone() const {
  return std::make_unique<Controller3D>(*this);
}

bool Controller3D::IsConstant() const {
  if (joint_) return keys_.size() < 2;
  for (const auto& a : axis_)
    if (a && !a->IsConstant()) return false;
  return true;
}

namespace {

Vec3 ReadVec3(ByteReader& reader) {
  Vec3 v;
  // Separate statements fix the order x, y, z; as function arguments the reads could run in any
  // order.
  v.x = reader.Get<float>();
  v.y = reader.Get<float>();
  v.z = reader.Get<float>();
  return v;
}

}  // namespace

uint8_t Controller3D::ReadStream(ByteReader& reader, Vec3 defaultValue) {
  const uint8_t flags = reader.Get<uint8_t>();
  // Flags of 0x35 mean kind 1 with the loop bit set, and the upper four bits return 3.
  const uint8_t kind = flags & 3;
  if (kind == 0) throw Error("Invalid 3D controller");
  if (kind == 1) {
    const uint16_t count = reader.Get<uint16_t>();
    std::vector<int32_t> times(count);
    for (int32_t& t : times) t = reader.Get<int32_t>();
    std::vector<Key3D> keys(count);
    for (Key3D& k : keys) {
      k.type = reader.Get<uint8_t>();
      k.value = ReadVec3(reader);
      k.value1 = ReadVec3(reader);
      k.value2 = ReadVec3(reader);
    }
    if (count == 0) {
      SetConst(defaultValue, true);
      loop_ = false;
    } else {
      joint_ = true;
      for (auto& a : axis_) a.reset();
      times_ = std::move(times);
      keys_ = std::move(keys);
      loop_ = (flags & 4) != 0;
      KeysChanged();
      if (count >= 2) {
        ComputeCoefficients(0, keys_[0].type);
        cachedSegment_ = 0;
      }
    }
  } else {
    // Held apart until all three streams are read, so a failure in the third leaves the present
    // axes untouched.
    std::unique_ptr<Controller1D> axes[3];
    for (int a = 0; a < 3; ++a) {
      axes[a] = std::make_unique<Controller1D>();
      axes[a]->ReadStream(reader, defaultValue[a]);
    }
    times_.clear();
    keys_.clear();
    KeysChanged();
    joint_ = false;
    // Each scalar stream has put its loop flag in its own controller.
    loop_ = false;
    for (int a = 0; a < 3; ++a) axis_[a] = std::move(axes[a]);
  }
  return static_cast<uint8_t>(flags >> 4);
}

}  // namespace kes
