#pragma once
// Recorded device states and the collision detector's link to objects.
#include <cstdint>
#include <functional>
#include <string>

namespace kes {

// A recorded device state block: the handle is meaningful only while valid is set.
struct StateBlockHandle {
  uint32_t handle = 0xFFFFFFFFu;
  bool valid = false;
};

// Deletes a valid block from the display device (when there is one) and marks it invalid.
void ReleaseStateBlock(StateBlockHandle& block);

// The collision detector's side of an object: the detector in which a collider is registered
// under the object's name. Held by counted reference; told when the object goes away.
class ObjectDetector {
 public:
  virtual ~ObjectDetector() = default;
  virtual void ForgetObject(const std::string& name) = 0;
  // Moves everything through elapsed ms; the scene's frame update calls it when time passed.
  virtual void DetectCollisions(int32_t elapsed) {}
};

// Runs a script statement for the scene layer (a particle system's delete statement). The shell
// installs it once the script host runs; until then statements do nothing.
using SceneScriptHook = std::function<void(const std::string& statement)>;
void SetSceneScriptHook(SceneScriptHook hook);
void RunSceneScript(const std::string& statement);

}  // namespace kes
