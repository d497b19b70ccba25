#include "scene/Hooks.h"

#include <utility>

namespace kes {
namespace {
std::function<void(uint32_t)>& Deleter() {
  static std::function<void(uint32_t)> deleter;
  return deleter;
}
}  // namespace

void SetStateBlockDeleter(std::function<void(uint32_t)> deleter) { Deleter() = std::move(deleter); }

void ReleaseStateBlock(StateBlockHandle& block) {
  if (block.valid && Deleter()) Deleter()(block.handle);
  block = StateBlockHandle{};
}

}  // namespace kes
