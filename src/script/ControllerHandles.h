#pragma once
// Integer handles of keyframed 3D controllers for scripts. A handle names a table slot and the
// slot's generation; it stops working when its controller is destroyed (replaced, its object
// deleted, its scene unloaded), and a slot that is used again gets a new generation, so a stale
// or forged handle never reaches anything but a live controller.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "anim/Controller3D.h"
#include "platform/Error.h"

namespace kes {

class ControllerHandleTable {
 public:
  // Handles are positive: the slot index + 1 in the low bits, the generation above.
  static constexpr int kIndexBits = 20;
  static constexpr uint32_t kMaxSlots = (1u << kIndexBits) - 1;
  static constexpr uint32_t kGenerationMask = (1u << (31 - kIndexBits)) - 1;

  // The handle of a live controller; the same one for as long as the controller lives.
  // Throws "Too many controller handles" when every slot holds a live controller.
  int HandleOf(const Controller3D& controller);
  // The controller of handle while it lives; none for 0, a stale or a forged handle.
  Controller3D* Find(int handle);

 private:
  struct Slot {
    Controller3D* controller = nullptr;
    std::weak_ptr<const void> alive;
    uint32_t generation = 0;
  };

  static int Encode(uint32_t index, uint32_t generation);
  // Frees the slot: forgets its controller and moves to the next generation.
  void Release(uint32_t index);
  // Frees every slot whose controller is gone.
  void Sweep();

  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;
  std::unordered_map<const Controller3D*, uint32_t> byController_;
  size_t sweepAt_ = 64;
};

inline int ControllerHandleTable::Encode(uint32_t index, uint32_t generation) {
  return static_cast<int>(((generation & kGenerationMask) << kIndexBits) | (index + 1));
}

inline void ControllerHandleTable::Release(uint32_t index) {
  Slot& slot = slots_[index];
  auto it = byController_.find(slot.controller);
  if (it != byController_.end() && it->second == index) byController_.erase(it);
  slot.controller = nullptr;
  slot.alive.reset();
  slot.generation = (slot.generation + 1) & kGenerationMask;
  free_.push_back(index);
}

inline void ControllerHandleTable::Sweep() {
  size_t live = 0;
  for (uint32_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i].controller) continue;
    if (slots_[i].alive.expired())
      Release(i);
    else
      ++live;
  }
  // The next sweep once the table has grown well past what is alive now, so that sweeps cost
  // a constant amount per handle handed out.
  sweepAt_ = std::max<size_t>(64, 2 * live);
}

inline int ControllerHandleTable::HandleOf(const Controller3D& controller) {
  auto it = byController_.find(&controller);
  if (it != byController_.end()) {
    const Slot& slot = slots_[it->second];
    // A controller gone and another one made at the same address gets a new handle.
    if (!slot.alive.expired()) return Encode(it->second, slot.generation);
    Release(it->second);
  }
  if (free_.empty() && slots_.size() >= sweepAt_) Sweep();
  uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    if (slots_.size() >= kMaxSlots) throw Error("Too many controller handles");
    index = static_cast<uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Slot& slot = slots_[index];
  slot.controller = const_cast<Controller3D*>(&controller);
  slot.alive = controller.LifetimeWatch();
  byController_[&controller] = index;
  return Encode(index, slot.generation);
}

inline Controller3D* ControllerHandleTable::Find(int handle) {
  if (handle <= 0) return nullptr;
  const uint32_t bits = static_cast<uint32_t>(handle);
  const uint32_t low = bits & ((1u << kIndexBits) - 1);
  if (low == 0 || low > slots_.size()) return nullptr;
  const uint32_t index = low - 1;
  Slot& slot = slots_[index];
  if (!slot.controller || slot.generation != (bits >> kIndexBits)) return nullptr;
  if (slot.alive.expired()) {
    Release(index);
    return nullptr;
  }
  return slot.controller;
}

inline ControllerHandleTable& ControllerHandles() {
  static ControllerHandleTable table;
  return table;
}

}  // namespace kes
