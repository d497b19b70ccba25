#pragma once
// What the scenes need from higher layers, installed by them at start-up. Without a hook the
// scenes behave as if nothing were recorded or attached.
#include <cstdint>
#include <functional>
#include <string>

namespace kes {

// A recorded device state block: the handle is meaningful only while valid is set.
struct StateBlockHandle {
  uint32_t handle = 0xFFFFFFFFu;
  bool valid = false;
};

// Deletes a recorded state block of the device; installed by the renderer.
void SetStateBlockDeleter(std::function<void(uint32_t handle)> deleter);
// Deletes the block through the installed deleter (when valid) and marks it invalid.
void ReleaseStateBlock(StateBlockHandle& block);

// The collision detector's side of an object: the detector in which a collider is registered
// under the object's name. Held by counted reference; told when the object goes away.
class ObjectDetector {
 public:
  virtual ~ObjectDetector() = default;
  virtual void ForgetObject(const std::string& name) = 0;
};

}  // namespace kes
