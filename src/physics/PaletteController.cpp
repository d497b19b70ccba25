/*
 * Keeps the shared state of named palettes and moves them within their limits. Mouse counts arrive
 * through DispatchPaletteInput and MovePalette, constant motion through
 * PaletteController::Evaluate, and both end in SetParam, which clamps the value and runs the
 * boundary action. That action may destroy or replace palettes, so the code on these paths works
 * on its own references to the state, not on the registry or the controller. The scalar
 * controllers at the end turn a palette's parameter into an animated number, finding the palette
 * by name each time.
 */
#include "physics/PaletteController.h"

#include <algorithm>
#include <cmath>

#include "input/InputEvent.h"
#include "platform/DebugLog.h"
#include "timeline/Hooks.h"

namespace kes {
namespace {

// Every live palette by name; the last of a list answers to the name.
std::map<std::string, std::vector<std::shared_ptr<PaletteState>>>& Registry() {
  // Being local, the map is built on first use, whichever caller comes first.
  static std::map<std::string, std::vector<std::shared_ptr<PaletteState>>> registry;
  return registry;
}

class PaletteHandler : public InputEvent {
 public:
  void OnEvent() override { DispatchPaletteInput(inputData); }
};

const RegisterInputEvent<PaletteHandler> registerPalette("palette");

}  // namespace

void SetParam(const std::shared_ptr<PaletteState>& palette, float v) {
  const std::shared_ptr<PaletteState> state = palette;  // the action may drop the caller's reference
  // Written as a negated comparison so that a NaN also ends up at the minimum. With limits -5 and
  // 5, 7 becomes 5.
  const float p = !(v >= state->minimum) ? state->minimum : v > state->maximum ? state->maximum : v;
  state->parameter = p;
  state->position[std::clamp(state->axis, 0, 2)] = p;
  // Exact comparison works because a clamped p is a copy of the limit itself. A move that ends
  // where the palette already stood at a limit counts too.
  if (p != state->minimum && p != state->maximum) return;
  // A nested call has still moved the palette by now; it just does not start the action again.
  if (state->running) return;
  // The local reference keeps the action alive while it runs, even if it sets up the palette anew
  // or destroys the controller, both of which replace or clear boundaryAction.
  const std::shared_ptr<Snippet> action = state->boundaryAction;
  state->running = true;
  if (action) action->Run();
  state->running = false;
}

void MovePalette(const std::shared_ptr<PaletteState>& state, int32_t counts) {
  // lastStep holds the step asked for, not the one travelled: 10 counts at sensitivity 0.5 store
  // 5, even if the limit is 2 away.
  state->lastStep = static_cast<float>(counts) * state->sensitivity;
  SetParam(state, state->parameter + state->lastStep);
}

PaletteController::PaletteController(const std::string& name)
    : Controller3DBase(kTag), state_(std::make_shared<PaletteState>()) {
  state_->name = name;
  Registry()[name].push_back(state_);
}

PaletteController::~PaletteController() {
  if (state_->running)
    DebugOutput("WARNING! Deleting PaletteController while its boundary_action is executing!\n");
  // Snapshots may still hold this state; the flag tells DispatchPaletteInput to pass over it.
  state_->destroyed = true;
  auto it = Registry().find(state_->name);
  if (it != Registry().end()) {
    // Pointers are compared, not names, so other palettes of the same name stay registered.
    std::erase(it->second, state_);
    if (it->second.empty()) Registry().erase(it);
  }
  // A running action keeps itself alive through SetParam's own reference.
  state_->boundaryAction.reset();
}

void PaletteController::Evaluate(int32_t time, Vec3& value) {
  // The action run by SetParam may destroy this controller and state_ with it, so the lines after
  // the call use this copy.
  const std::shared_ptr<PaletteState> state = state_;
  // Repeated evaluation at the same time moves nothing, and a step back in time just resets
  // lastTime. Velocity 0.01 over 16 ms moves 0.16. The difference is taken in 64 bits so that it
  // cannot overflow.
  if (time > state->lastTime && state->velocity != 0)
    SetParam(state, state->parameter + state->velocity * static_cast<float>(int64_t(time) - state->lastTime));
  state->lastTime = time;
  value = state->position;
}

std::unique_ptr<Controller3DBase> PaletteController::Clone() const {
  // The constructor registers the copy, so from here on the copy answers to the name instead of
  // the original.
  auto copy = std::make_unique<PaletteController>(state_->name);
  PaletteState& to = *copy->state_;
  const PaletteState& from = *state_;
  to.sensitivity = from.sensitivity;
  to.minimum = from.minimum;
  to.maximum = from.maximum;
  to.parameter = from.parameter;
  to.lastStep = from.lastStep;
  to.axis = from.axis;
  to.position = from.position;
  return copy;
}

std::shared_ptr<PaletteState> FindPalette(const std::string& name) {
  auto it = Registry().find(name);
  return it == Registry().end() || it->second.empty() ? nullptr : it->second.back();
}

// The list holds its own references, so it stays valid while actions add or remove palettes.
std::vector<std::shared_ptr<PaletteState>> PaletteSnapshot() {
  std::vector<std::shared_ptr<PaletteState>> all;
  for (const auto& [name, list] : Registry())
    if (!list.empty()) all.push_back(list.back());
  return all;
}

void SetupPalette(const std::string& name, Vec3 position, int32_t axis, float sensitivity, float limitA,
                  float limitB, std::shared_ptr<Snippet> action) {
  if (axis < 0 || axis > 2) axis = 0;
  const std::shared_ptr<PaletteState> state = FindPalette(name);
  if (!state) return;
  state->position = position;
  state->sensitivity = sensitivity;
  state->minimum = std::min(limitA, limitB);
  state->maximum = std::max(limitA, limitB);
  state->axis = axis;
  // The parameter is set directly, without SetParam: no action runs, and a position outside the
  // limits stays until the next move clamps it.
  state->parameter = position[axis];
  state->lastStep = 0;
  state->boundaryAction = std::move(action);
}

void DispatchPaletteInput(int32_t counts) {
  // An action run for one palette may destroy another that comes later in this list, so each is
  // checked just before its move.
  for (const std::shared_ptr<PaletteState>& state : PaletteSnapshot())
    if (!state->destroyed) MovePalette(state, counts);
}

// ---- Scalar controllers ----

void PaletteXformCtrl::Evaluate(int32_t, float& value) {
  const std::shared_ptr<PaletteState> state = FindPalette(palette_);
  value = state ? state->parameter * multiplier_ : 0.0f;
}

// The logarithm lets Evaluate raise the factor to any time step: dampingFactor is the share of
// velocity kept per second, so 0.25 keeps half over 0.5 s. It must be above zero. Taking the
// present parameter as the last one avoids a jump on the first evaluation.
PaletteXformDecayCtrl::PaletteXformDecayCtrl(std::string palette, float palMultiplier, float baseValue,
                                             float maxDelta, float forceFactor, float dampingFactor)
    : palette_(std::move(palette)),
      palMultiplier_(palMultiplier),
      baseValue_(baseValue),
      maxDelta_(maxDelta),
      forceFactor_(forceFactor),
      logDamping_(std::log(dampingFactor)),
      value_(baseValue) {
  const std::shared_ptr<PaletteState> state = FindPalette(palette_);
  lastParameter_ = state ? state->parameter : 0.0f;
}

void PaletteXformDecayCtrl::Evaluate(int32_t time, float& value) {
  const std::shared_ptr<PaletteState> state = FindPalette(palette_);
  if (!state) {
    value = 0;
    return;
  }
  const float p = state->parameter;
  const float h = static_cast<float>(int64_t(time) - lastTime_) * 0.001f;
  // The velocity is updated first and the value then moves with the new one, which keeps the
  // spring steadier than the reverse order. From rest at 1 above the base, with force 10, no
  // damping and h = 0.1, the velocity becomes -1 and the value falls by 0.1.
  velocity_ = std::exp(h * logDamping_) * (velocity_ - h * forceFactor_ * (value_ - baseValue_));
  // The palette's travel since the last evaluation pushes the value the opposite way for a
  // positive multiplier: a move of 2 at 0.5 takes off 1.
  value_ = value_ + h * velocity_ - (p - lastParameter_) * palMultiplier_;
  lastTime_ = time;
  lastParameter_ = p;
  value_ = std::clamp(value_, baseValue_ - maxDelta_, baseValue_ + maxDelta_);
  value = value_;
}

void PaletteXformSinCtrl::Evaluate(int32_t, float& value) {
  const std::shared_ptr<PaletteState> state = FindPalette(palette_);
  // The sine's range of -1..1 is stretched onto min_..max_: for 2 and 6, the value swings by 2
  // around 4.
  value = state ? std::sin(state->parameter * frequency_ + phase_) * (max_ - min_) / 2 + (max_ + min_) / 2 : 0.0f;
}

std::unique_ptr<Controller1DBase> CreatePaletteScalarController(int kind, const std::string& palette,
                                                                std::span<const float> v) {
  // The count is checked before the numbers are read, so a wrong count yields no controller.
  if (kind == 3 && v.size() == 1) return std::make_unique<PaletteXformCtrl>(palette, v[0]);
  if (kind == 4 && v.size() == 5) return std::make_unique<PaletteXformDecayCtrl>(palette, v[0], v[1], v[2], v[3], v[4]);
  if (kind == 5 && v.size() == 4) return std::make_unique<PaletteXformSinCtrl>(palette, v[0], v[1], v[2], v[3]);
  return nullptr;
}

}  // namespace kes
