// The "Scene" effect: draws a scene of the scene list into the effect's target, optionally
// mirrored and on its own clock.
#include <string>

#include "anim/Controller1D.h"
#include "math/Vector.h"
#include "platform/Error.h"
#include "scene/SceneList.h"
#include "scene/SceneRenderer.h"
#include "timeline/Effect.h"
#include "timeline/Param.h"

namespace kes {
namespace {

// Holds its scene by name and serial: a scene that is destroyed is never touched again, and
// a scene that a new load replaced under the same name is shown in its place (the show goes
// on with the reloaded content). Without a scene of that name it draws nothing.
class BinarySceneContainer : public Effect {
 public:
  explicit BinarySceneContainer(const ParamList& p) : name_(p[0].text), camera_(p[1].asInt) {
    Scene* scene = SceneList::Current() ? SceneList::Current()->FindScene(name_) : nullptr;
    if (!scene) throw Error("Scene \"" + name_ + "\" not found");
    if (p.size() > 2) mirror_ = {p[2].asFloat, p[3].asFloat, p[4].asFloat, p[5].asFloat};
    if (p.size() > 6) {
      remapTime_ = p[6].asInt;
      timeController_.LoadText(p[7].text);
    }
    Attach(*scene);
  }

  ~BinarySceneContainer() override {
    // The scene keeps the last start time once this effect goes.
    if (Scene* scene = Held(); scene && scene->timeReference == StartReference()) {
      scene->startTime = Start();
      scene->timeReference = nullptr;
    }
  }

  void Draw(int32_t localTime) override {
    Scene* scene = Held();
    if (!scene) {
      scene = SceneList::Current() ? SceneList::Current()->FindScene(name_) : nullptr;
      if (!scene) return;
      Attach(*scene);
    }
    const int32_t sceneTime =
        remapTime_ ? TruncateToInt(static_cast<double>(timeController_.ValueAt(localTime)) * 1000.0) : localTime;
    RenderScene(sceneTime, *scene, static_cast<uint32_t>(Target()), camera_, mirror_);
  }

  void ReleaseResources() override {
    if (Scene* scene = Held()) scene->ReleaseStates();
  }

 private:
  void Attach(Scene& scene) {
    serial_ = scene.serial;
    scene.timeReference = StartReference();
  }

  // The scene this effect attached to, while the list still holds it under the name.
  Scene* Held() const {
    Scene* scene = SceneList::Current() ? SceneList::Current()->FindScene(name_) : nullptr;
    return scene && scene->serial == serial_ ? scene : nullptr;
  }

  std::string name_;
  uint64_t serial_ = 0;
  int32_t camera_ = 0;
  Plane mirror_{};
  int32_t remapTime_ = 0;
  Controller1D timeController_{0.0f};
};

const RegisterEffect<BinarySceneContainer> registration("Scene");

}  // namespace
}  // namespace kes
