#pragma once
// Texture-stage set-ups written once for the painter, the state sets and the material types:
// a stage's colour and alpha operations with their arguments, and its filters. Each call sets
// the device's states directly, so it may be recorded into a state block.
#include <cstdint>
#include <optional>

#include "gfx/Device.h"

namespace kes {

// The operations and arguments of one stage; fields left empty keep the device's value.
struct StageOps {
  std::optional<uint32_t> colourOp = {}, colourArg1 = {}, colourArg2 = {}, colourArg0 = {};
  std::optional<uint32_t> alphaOp = {}, alphaArg1 = {}, alphaArg2 = {};
};

// Colour = texture × arg2 (alpha untouched).
inline StageOps ModulateTexture(uint32_t arg2) {
  return {.colourOp = gfx::TOP_MODULATE, .colourArg1 = gfx::TA_TEXTURE, .colourArg2 = arg2};
}
// Colour = texture × arg2, alpha = alphaArg1.
inline StageOps ModulateTexture(uint32_t arg2, uint32_t alphaArg1) {
  StageOps ops = ModulateTexture(arg2);
  ops.alphaOp = gfx::TOP_SELECTARG1;
  ops.alphaArg1 = alphaArg1;
  return ops;
}
// Colour and alpha off: this stage and every later one.
inline StageOps DisabledStage() { return {.colourOp = gfx::TOP_DISABLE, .alphaOp = gfx::TOP_DISABLE}; }

void SetStage(gfx::Device& dev, uint32_t stage, const StageOps& ops);

// Magnification, minification and mip filters of a stage.
void SetStageFilters(gfx::Device& dev, uint32_t stage, uint32_t mag, uint32_t min, uint32_t mip);

}  // namespace kes
