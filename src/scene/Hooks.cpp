/*
 * Resets the handle even without a device, so a second release does nothing.
 */
#include "scene/Hooks.h"

#include "gfx/Display.h"

namespace kes {

void ReleaseStateBlock(StateBlockHandle& block) {
  if (block.valid) {
    if (gfx::Device* device = gfx::TheDevice()) device->DeleteStateBlock(block.handle);
  }
  block = StateBlockHandle{};
}

}  // namespace kes
