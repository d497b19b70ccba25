/*
 * Computes a float for a time from a keyframe track, a decaying cosine or a bounded random walk.
 * The track keeps times_ and keys_ as parallel vectors, and adding, replacing or loading keys goes
 * through KeysChanged so that no cached index outlives the keys it was found in. Evaluate wraps
 * the time, holds the end values outside the track, finds the segment and interpolates by the type
 * of its first key. Evaluation also updates search hints, coefficients or the walk's position, so
 * it is not const.
 */
#include "anim/Controller1D.h"

#include <cmath>

#include "math/MotherOfAll.h"
#include "platform/Error.h"

namespace kes {

std::string Controller1DBase::SaveText() const { return {}; }
void Controller1DBase::LoadText(std::string_view) {}
bool Controller1DBase::IsConstant() const { return false; }

// ---- Controller1D ----

Controller1D::Controller1D(float defaultValue) { SetConstant(defaultValue); }

Controller1D::Controller1D(std::span<const TimedKey1D> keys) {
  // Equal times end up in reverse of the list order, since AddKey puts a new key before those
  // already at its time.
  for (const TimedKey1D& k : keys) AddKey(k.time, k.key);
  if (keys_.empty()) SetConstant(0);
}

void Controller1D::KeysChanged() {
  cachedSegment_ = -1;
  searchStart_ = -1;
  sorted_ = keytrack::IsSorted(times_);
}

void Controller1D::SetConstant(float value) {
  times_.assign(1, 0);
  keys_.assign(1, Key1D{STEP, value, 0, 0});
  KeysChanged();
}

void Controller1D::AddKey(int32_t time, const Key1D& key) {
  size_t i = 0;
  while (i < times_.size() && times_[i] < time) ++i;
  times_.insert(times_.begin() + static_cast<ptrdiff_t>(i), time);
  keys_.insert(keys_.begin() + static_cast<ptrdiff_t>(i), key);
  KeysChanged();
}

void Controller1D::SetStartTime(int32_t time) {
  keytrack::ShiftTimes(times_, time);
  // The coefficients depend on key values alone and no index moves, so the cache survives a shift.
  // Order is tested again because ShiftTimes wraps on overflow, which can turn a late key
  // negative.
  sorted_ = keytrack::IsSorted(times_);
}

bool Controller1D::IsConstant() const { return keys_.size() < 2; }

std::unique_ptr<Controller1DBase> Controller1D::Clone() const {
  return std::make_unique<Controller1D>(*this);
}

// Needs segment + 1 to be a valid key. Fills coeff_ from the cubic term down to the constant and
// leaves cachedSegment_ to the caller.
void Controller1D::ComputeCoefficients(int segment, uint8_t basisType) {
  const auto& m = keytrack::BasisFor(basisType);
  const Key1D& k0 = keys_[static_cast<size_t>(segment)];
  const float p[4] = {k0.value, k0.value1, k0.value2, keys_[static_cast<size_t>(segment) + 1].value};
  for (int r = 0; r < 4; ++r) coeff_[r] = p[0] * m[r][0] + p[1] * m[r][1] + p[2] * m[r][2] + p[3] * m[r][3];
}

void Controller1D::Evaluate(int32_t time, float& value) {
  const int n = static_cast<int>(keys_.size());
  if (n == 0) {
    value = 0;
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
  // The end tests above leave first < t < last, so there are at least two keys and key i + 1
  // exists. Unsorted times need the stepwise search, as a binary search relies on ascending order.
  const int i = sorted_ ? keytrack::FindSegmentSorted(times_, t, searchStart_)
                        : keytrack::FindSegment(times_, t, cachedSegment_);
  searchStart_ = i;
  const Key1D& k = keys_[static_cast<size_t>(i)];
  if (k.type == STEP) {
    value = k.value;
    return;
  }
  const float g = keytrack::Fraction(t, times_[static_cast<size_t>(i)], times_[static_cast<size_t>(i) + 1]);
  if (k.type == LINEAR) {
    value = (1 - g) * k.value + g * keys_[static_cast<size_t>(i) + 1].value;
    return;
  }
  // STEP and LINEAR have returned by now, so the cache changes only for cubic segments. A BEZIER
  // segment with the values 0, 0, 1, 1 gives the coefficients -2, 3, 0, 0, so g = 0.25 yields
  // 0.15625.
  if (i != cachedSegment_) {
    ComputeCoefficients(i, k.type);
    cachedSegment_ = i;
  }
  const float g2 = g * g, g3 = g2 * g;
  value = coeff_[0] * g3 + coeff_[1] * g2 + coeff_[2] * g + coeff_[3];
}

namespace {

Key1D ReadKey1D(ByteReader& reader) {
  Key1D k;
  k.type = reader.Get<uint8_t>();
  k.value = reader.Get<float>();
  k.value1 = reader.Get<float>();
  k.value2 = reader.Get<float>();
  return k;
}

}  // namespace

void Controller1D::ReadStream(ByteReader& reader, float defaultValue) {
  const uint8_t flags = reader.Get<uint8_t>();
  const uint16_t count = reader.Get<uint16_t>();
  if (flags & 3) throw Error("Invalid 1D controller");
  if (count == 0) {
    SetConstant(defaultValue);
    loop_ = (flags & 4) != 0;
    return;
  }
  std::vector<int32_t> times(count);
  for (int32_t& t : times) t = reader.Get<int32_t>();
  std::vector<Key1D> keys(count);
  for (Key1D& k : keys) k = ReadKey1D(reader);
  // Assigned only once all reads have succeeded, so a throw above leaves the old keys in place.
  times_ = std::move(times);
  keys_ = std::move(keys);
  loop_ = (flags & 4) != 0;
  KeysChanged();
  // Has to follow KeysChanged, which clears the index. A STEP or LINEAR first key gets HERMITE
  // coefficients here, but Evaluate returns before using them.
  if (count >= 2) {
    ComputeCoefficients(0, keys_[0].type);
    cachedSegment_ = 0;
  }
}

std::string Controller1D::SaveText() const {
  FieldMap map = NewRecord(kRecordType);
  for (size_t i = 0; i < keys_.size(); ++i) {
    FieldMap key;
    SetInt32(key, "time", times_[i]);
    SetUInt8(key, "type", keys_[i].type);
    SetFloat(key, "value", keys_[i].value);
    SetFloat(key, "value1", keys_[i].value1);
    SetFloat(key, "value2", keys_[i].value2);
    SetItem(map, static_cast<int>(i), FormatRecord(key));
  }
  return FormatRecord(map);
}

void Controller1D::LoadText(std::string_view text) {
  const FieldMap map = ParseRecord(text);
  times_.clear();
  keys_.clear();
  if (IsRecordType(map, kRecordType)) {
    for (int i = 0;; ++i) {
      const std::string item = GetItem(map, i);
      // Numbering must have no gaps: records 0, 1 and 3 load as two keys.
      if (item.empty()) break;
      const FieldMap key = ParseRecord(item);
      times_.push_back(GetInt32(key, "time"));
      keys_.push_back({GetUInt8(key, "type"), GetFloat(key, "value"), GetFloat(key, "value1"),
                       GetFloat(key, "value2")});
    }
  }
  if (keys_.empty()) SetConstant(0);
  KeysChanged();
}

// ---- Controller1DDecay ----

namespace {
constexpr float kTwoPi = 6.2831855f;
}

// period and decayTime are divisors and must not be 0. With period 500 and phaseTime 125 the phase
// is π/2, so the curve starts at 0; with decayTime 1000 the rate is about -0.0046 per ms.
Controller1DDecay::Controller1DDecay(int32_t start, float amplitude, float period, float phaseTime,
                                     float decayTime)
    : start_(start),
      amplitude_(amplitude),
      omega_(kTwoPi / period),
      phase_(kTwoPi * phaseTime / period),
      decayRate_(std::log(0.01f) / decayTime) {}

void Controller1DDecay::Evaluate(int32_t time, float& value) {
  if (time < start_) {
    value = amplitude_;
    return;
  }
  // Subtracted in 64 bits because time and start can differ by more than an int32_t holds.
  const float d = static_cast<float>(int64_t{time} - start_);
  value = amplitude_ * std::cos(d * omega_ + phase_) * std::exp(d * decayRate_);
}

std::unique_ptr<Controller1DBase> Controller1DDecay::Clone() const {
  return std::make_unique<Controller1DDecay>(*this);
}

// ---- Controller1DRandom ----

Controller1DRandom::Controller1DRandom(float min, float max, float step)
    : current_((min + max) * 0.5f), min_(min), max_(max), step_(step) {}

void Controller1DRandom::Evaluate(int32_t, float& value) {
  const float r = MotherOfAll::Global().NextFloat();
  // Turns r from 0..1 into a move of -step_..step_: r = 0.75 with a step of 2 adds 1.
  current_ = current_ + step_ * (2 * r - 1);
  if (current_ < min_) current_ = min_;
  if (current_ > max_) current_ = max_;
  value = current_;
}

std::unique_ptr<Controller1DBase> Controller1DRandom::Clone() const {
  return std::make_unique<Controller1DRandom>(*this);
}

}  // namespace kes
