/*
 * Creates effects by name and keeps track of those still alive. CreateEffect adds each new effect
 * to the live set, and ~Effect first leaves the channels that show it and then the set.
 */
#include "timeline/Effect.h"

#include <algorithm>
#include <vector>

#include "timeline/Timeline.h"

namespace kes {

Effect::~Effect() {
  if (channelRefs_ > 0 && shownOn_) shownOn_->ForgetEffect(this);
  TheEffectRegistry().Forget(this);
}

void EffectRegistry::Register(const std::string& name, Cloner<Effect>* kind) {
  kinds_[name].push_back(kind);
}

void EffectRegistry::Unregister(const std::string& name, const Cloner<Effect>* kind) {
  auto it = kinds_.find(name);
  if (it == kinds_.end()) return;
  std::erase(it->second, kind);
  // Dropping the empty list keeps back() valid in CreateEffect and makes Knows return false.
  if (it->second.empty()) kinds_.erase(it);
}

std::unique_ptr<Effect> EffectRegistry::CreateEffect(const std::string& name, int32_t start,
                                                     int32_t end, int32_t target,
                                                     const ParamList& params) {
  auto it = kinds_.find(name);
  if (it == kinds_.end()) return nullptr;
  // RegisterEffect ignores the time argument, so 0 is passed; the real times follow below.
  std::unique_ptr<Effect> effect = it->second.back()->Create(0, params);
  if (!effect) return nullptr;
  effect->SetTimes(start, end);
  effect->SetTarget(target);
  live_.insert(effect.get());
  return effect;
}

void EffectRegistry::ReleaseAll() {
  // A copy is walked because ReleaseResources is virtual and may destroy other effects; the count
  // check skips those already gone.
  const std::vector<Effect*> live(live_.begin(), live_.end());
  for (Effect* e : live) {
    if (live_.count(e)) e->ReleaseResources();
  }
}

EffectRegistry& TheEffectRegistry() {
  static EffectRegistry registry;
  return registry;
}

}  // namespace kes
