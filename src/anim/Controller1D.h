#pragma once
// Scalar controllers: a float for a time in ms.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "anim/Keys.h"
#include "archive/ByteReader.h"
#include "archive/Records.h"

namespace kes {

class Controller1DBase : public SELFPACKING {
 public:
  // Text record of the controller; the base has none (empty text) and ignores LoadText.
  std::string SaveText() const override;
  void LoadText(std::string_view text) override;
  ~Controller1DBase() override = default;

  virtual void Evaluate(int32_t time, float& value) = 0;
  virtual std::unique_ptr<Controller1DBase> Clone() const = 0;
  // The value never changes.
  virtual bool IsConstant() const;

  float ValueAt(int32_t time) {
    float v = 0;
    Evaluate(time, v);
    return v;
  }

 protected:
  Controller1DBase() = default;
  Controller1DBase(const Controller1DBase&) = default;
  Controller1DBase& operator=(const Controller1DBase&) = default;
};

// Keyframed scalar controller. Always holds at least one key; key times ascend (equal times
// allowed). The cubic coefficients of one segment are cached.
class Controller1D : public Controller1DBase, public Controller {
 public:
  static constexpr std::string_view kRecordType = "Controller1D";

  // One STEP key at time 0 with defaultValue.
  explicit Controller1D(float defaultValue = 0);
  // Exactly the listed keys, added in order with AddKey; an empty list gives the constant 0.
  explicit Controller1D(std::span<const TimedKey1D> keys);
  Controller1D(const Controller1D&) = default;
  Controller1D& operator=(const Controller1D&) = default;

  // Record "Type" = "Controller1D" with the keys as records "0", "1", ... ("time", "type",
  // "value", "value1", "value2" as binary fields). The loop flag is not part of it.
  std::string SaveText() const override;
  // Replaces the keys by those of the record, in record order. Any other record (wrong type,
  // no keys) makes the controller the constant 0. The loop flag is kept.
  void LoadText(std::string_view text) override;

  void Evaluate(int32_t time, float& value) override;
  std::unique_ptr<Controller1DBase> Clone() const override;
  // Fewer than two keys.
  bool IsConstant() const override;

  // Inserts before the first key whose time is >= time.
  void AddKey(int32_t time, const Key1D& key);
  // Moves the keys so that the first is at time.
  void SetStartTime(int32_t time);
  void SetLoop(bool loop) { loop_ = loop; }
  bool Loop() const { return loop_; }
  // One STEP key at time 0 with value.
  void SetConstant(float value);

  // Binary stream form: flags u8 (bits 0-1 kind, must be 0: "Invalid 1D controller"; bit 2
  // loop), count u16, count × i32 times, count × 13-byte keys. A count of 0 gives the constant
  // defaultValue. A short stream throws "Damaged data" and leaves the controller unchanged.
  void ReadStream(ByteReader& reader, float defaultValue);

  size_t KeyCount() const { return keys_.size(); }
  int32_t KeyTime(size_t i) const { return times_[i]; }
  const Key1D& GetKey(size_t i) const { return keys_[i]; }
  // Segment whose coefficients are cached, -1 for none.
  int CachedSegment() const { return cachedSegment_; }

 private:
  void KeysChanged();
  void ComputeCoefficients(int segment, uint8_t basisType);

  std::vector<int32_t> times_;
  int cachedSegment_ = -1;
  int searchStart_ = -1;  // last segment found: the hint for ascending keys
  bool sorted_ = true;    // key times ascend (keys read from text or a stream may not)
  std::vector<Key1D> keys_;
  float coeff_[4] = {};
  bool loop_ = false;
};

// Cosine with an exponentially decaying amplitude, starting at start.
class Controller1DDecay : public Controller1DBase {
 public:
  // omega = 2π / period, phase = 2π · phaseTime / period, decayRate = ln(0.01) / decayTime:
  // the amplitude falls to 1 % after decayTime ms.
  Controller1DDecay(int32_t start, float amplitude, float period, float phaseTime, float decayTime);

  // amplitude before start; then amplitude · cos(d · omega + phase) · exp(d · decayRate).
  void Evaluate(int32_t time, float& value) override;
  std::unique_ptr<Controller1DBase> Clone() const override;

  int32_t Start() const { return start_; }
  float Amplitude() const { return amplitude_; }
  float Omega() const { return omega_; }
  float Phase() const { return phase_; }
  float DecayRate() const { return decayRate_; }

 private:
  int32_t start_;
  float amplitude_, omega_, phase_, decayRate_;
};

// Random walk between min and max, moving by at most step per evaluation. Every evaluation
// advances the walk with the program's shared generator; the time is not used.
class Controller1DRandom : public Controller1DBase {
 public:
  Controller1DRandom(float min, float max, float step);

  void Evaluate(int32_t time, float& value) override;
  std::unique_ptr<Controller1DBase> Clone() const override;

  float Current() const { return current_; }
  float Min() const { return min_; }
  float Max() const { return max_; }
  float Step() const { return step_; }

 private:
  float current_, min_, max_, step_;
};

}  // namespace kes
