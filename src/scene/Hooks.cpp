#include "scene/Hooks.h"

#include "gfx/Display.h"

namespace kes {

namespace {
SceneScriptHook& ScriptHook() {
  static SceneScriptHook hook;
  return hook;
}
}  // namespace

void SetSceneScriptHook(SceneScriptHook hook) { ScriptHook() = std::move(hook); }

void RunSceneScript(const std::string& statement) {
  // A copy: the statement may replace the hook while it runs.
  if (SceneScriptHook hook = ScriptHook()) hook(statement);
}

void ReleaseStateBlock(StateBlockHandle& block) {
  if (block.valid) {
    if (gfx::Device* device = gfx::TheDevice()) device->DeleteStateBlock(block.handle);
  }
  block = StateBlockHandle{};
}

}  // namespace kes
