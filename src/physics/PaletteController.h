#pragma once
// Palettes: objects that slide along one axis between two limits, moved by the mouse (the
// "palette" input handler), by scripts or at a constant velocity, running a snippet whenever
// they end a move at a limit. Registered by their object's name; main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "anim/Controller1D.h"
#include "anim/Controller3D.h"

namespace kes {

class Snippet;

// A palette's state. It outlives its controller while its boundary action runs, so that an
// action that destroys the controller returns into live state.
struct PaletteState {
  std::string name;
  float sensitivity = 0;
  float minimum = 0, maximum = 0;
  float parameter = 0;
  float lastStep = 0;
  float velocity = 0;  // units per ms
  int32_t axis = 0;
  Vec3 position;
  std::shared_ptr<Snippet> boundaryAction;
  bool running = false;
  int32_t lastTime = 0;
  bool destroyed = false;  // its controller is gone
};

// Clamps v into the limits and moves the palette there; at a limit runs the boundary action,
// unless that action is already running (an action that moves the palette to the limit again
// would recurse without end).
void SetParam(const std::shared_ptr<PaletteState>& state, float v);
// last step = counts × sensitivity, then SetParam(parameter + last step).
void MovePalette(const std::shared_ptr<PaletteState>& state, int32_t counts);

class PaletteController : public Controller3DBase {
 public:
  static constexpr ControllerTag kTag = {'l', 'a', 'p', 'a'};

  // Enters the registry under name, in front of any controller of that name.
  explicit PaletteController(const std::string& name);
  // Leaves the registry; the controller that entered before it under the same name, if still
  // alive, answers to the name again.
  ~PaletteController() override;
  PaletteController& operator=(const PaletteController&) = delete;

  void Evaluate(int32_t time, Vec3& value) override;
  bool HasQuaternion() const override { return false; }
  bool IsConstant() const override { return false; }
  // Name, sensitivity, limits, parameter, last step, axis and position; no velocity, no action.
  std::unique_ptr<Controller3DBase> Clone() const override;

  const std::shared_ptr<PaletteState>& State() const { return state_; }

 private:
  std::shared_ptr<PaletteState> state_;
};

// The palette answering to name, or none.
std::shared_ptr<PaletteState> FindPalette(const std::string& name);
// The palette of every name, in name order.
std::vector<std::shared_ptr<PaletteState>> PaletteSnapshot();

// SetupPalette: an axis outside 0..2 drives x; the limits in either order. Nothing for an
// unknown name. action may be empty (no action).
void SetupPalette(const std::string& name, Vec3 position, int32_t axis, float sensitivity, float limitA,
                  float limitB, std::shared_ptr<Snippet> action);

// The input handler "palette": moves every palette by inputData counts.
void DispatchPaletteInput(int32_t counts);

// Scalar controllers of a palette's parameter p, looked up by name at every evaluation (0 when
// the palette is missing).
class PaletteXformCtrl : public Controller1DBase {
 public:
  PaletteXformCtrl(std::string palette, float multiplier) : palette_(std::move(palette)), multiplier_(multiplier) {}
  void Evaluate(int32_t time, float& value) override;  // p × multiplier
  std::unique_ptr<Controller1DBase> Clone() const override { return std::make_unique<PaletteXformCtrl>(*this); }
  bool IsConstant() const override { return false; }

 private:
  std::string palette_;
  float multiplier_;
};

class PaletteXformDecayCtrl : public Controller1DBase {
 public:
  PaletteXformDecayCtrl(std::string palette, float palMultiplier, float baseValue, float maxDelta, float forceFactor,
                        float dampingFactor);
  // A damped spring around the base value, pushed by the palette's motion.
  void Evaluate(int32_t time, float& value) override;
  std::unique_ptr<Controller1DBase> Clone() const override { return std::make_unique<PaletteXformDecayCtrl>(*this); }
  bool IsConstant() const override { return false; }

 private:
  std::string palette_;
  float palMultiplier_, baseValue_, maxDelta_, forceFactor_, logDamping_;
  float velocity_ = 0;
  float value_;
  float lastParameter_ = 0;
  int32_t lastTime_ = 0;
};

class PaletteXformSinCtrl : public Controller1DBase {
 public:
  PaletteXformSinCtrl(std::string palette, float minVal, float maxVal, float frequencyMult, float phaseShift)
      : palette_(std::move(palette)), min_(minVal), max_(maxVal), frequency_(frequencyMult), phase_(phaseShift) {}
  void Evaluate(int32_t time, float& value) override;
  std::unique_ptr<Controller1DBase> Clone() const override { return std::make_unique<PaletteXformSinCtrl>(*this); }
  bool IsConstant() const override { return false; }

 private:
  std::string palette_;
  float min_, max_, frequency_, phase_;
};

// Kind 3 (multiplier), 4 (pal_multiplier, base_value, max_delta, force_factor, damping_factor)
// or 5 (min_val, max_val, frequency_mult, phase_shift); none for other kinds or counts.
std::unique_ptr<Controller1DBase> CreatePaletteScalarController(int kind, const std::string& palette,
                                                                std::span<const float> numbers);

}  // namespace kes
