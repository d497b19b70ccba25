#pragma once
// Effects: things that draw into one render target for a span of time, created by name
// from a ParamList through the effect registry and shown on the timeline's channels.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/DeviceReset.h"
#include "timeline/Cloner.h"
#include "timeline/Param.h"

namespace kes {

class Timeline;

class Effect {
 public:
  Effect() = default;
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;
  // Clears every channel that shows this effect and leaves the set of live effects.
  virtual ~Effect();

  // Draws at localTime = frame time - Start().
  virtual void Draw(int32_t localTime) = 0;
  // A value from a SetValue command; nothing by default.
  virtual void SetValue(int32_t index, int32_t value) {}
  // Releases what depends on the display device; rebuilt on the next Draw.
  virtual void ReleaseResources() {}

  int32_t Start() const { return start_; }
  // The start field itself, for holders that read it later (it is set after construction).
  const int32_t* StartReference() const { return &start_; }
  int32_t End() const { return end_; }
  int32_t Target() const { return target_; }
  void SetTimes(int32_t start, int32_t end) {
    start_ = start;
    end_ = end;
  }
  void SetTarget(int32_t target) { target_ = target; }

 private:
  friend class Timeline;
  int32_t start_ = 0;
  int32_t end_ = 0;
  int32_t target_ = 0;
  // The timeline whose channels point at this effect, and how many do.
  Timeline* shownOn_ = nullptr;
  int channelRefs_ = 0;
};

// Effect kinds by name and every effect created through it and not yet destroyed.
class EffectRegistry {
 public:
  EffectRegistry() = default;
  EffectRegistry(const EffectRegistry&) = delete;
  EffectRegistry& operator=(const EffectRegistry&) = delete;

  // The newest registration of a name is the one used; unregistering it brings back the
  // one before.
  void Register(const std::string& name, Cloner<Effect>* kind);
  void Unregister(const std::string& name, const Cloner<Effect>* kind);
  bool Knows(const std::string& name) const { return kinds_.count(name) != 0; }

  // Creates the effect of kind name (exact, case-sensitive) from params with the given
  // times and target and adds it to the live set; none when the name is unknown or its
  // kind yields none. A kind's constructor may throw its own message.
  std::unique_ptr<Effect> CreateEffect(const std::string& name, int32_t start, int32_t end,
                                       int32_t target, const ParamList& params);

  // ReleaseResources of every live effect (before the display device is reset).
  void ReleaseAll();

  size_t LiveCount() const { return live_.size(); }
  bool IsLive(const Effect* effect) const { return live_.count(const_cast<Effect*>(effect)) != 0; }

 private:
  friend class Effect;
  void Forget(Effect* effect) { live_.erase(effect); }

  std::map<std::string, std::vector<Cloner<Effect>*>> kinds_;  // newest last
  std::unordered_set<Effect*> live_;
  DeviceResetHook resetHook_{[this] { ReleaseAll(); }};
};

// The one registry, created on first use (static registrations use it before main).
EffectRegistry& TheEffectRegistry();

// A static object of this type registers effect class T under a name; T is built from
// a `const ParamList&`.
template <class T>
class RegisterEffect : public Cloner<Effect> {
 public:
  explicit RegisterEffect(std::string name) : name_(std::move(name)) {
    TheEffectRegistry().Register(name_, this);
  }
  ~RegisterEffect() override { TheEffectRegistry().Unregister(name_, this); }
  RegisterEffect(const RegisterEffect&) = delete;
  RegisterEffect& operator=(const RegisterEffect&) = delete;

  std::unique_ptr<Effect> Create(int32_t, const ParamList& params) override {
    return std::make_unique<T>(params);
  }

 private:
  std::string name_;
};

}  // namespace kes
