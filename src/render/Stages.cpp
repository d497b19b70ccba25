/*
 * Forwards texture-stage set-ups to the device one state at a time, leaving the device's value
 * wherever a StageOps field is empty.
 */
#include "render/Stages.h"

namespace kes {

void SetStage(gfx::Device& dev, uint32_t stage, const StageOps& ops) {
  using TSS = gfx::TextureStageState;
  // The table refers to the fields of ops instead of copying them; a new StageOps member needs a
  // row here or it is ignored.
  const struct {
    const std::optional<uint32_t>& value;
    TSS state;
  } fields[] = {{ops.colourArg1, TSS::ColorArg1}, {ops.colourArg2, TSS::ColorArg2}, {ops.colourArg0, TSS::ColorArg0},
                {ops.colourOp, TSS::ColorOp},     {ops.alphaArg1, TSS::AlphaArg1},  {ops.alphaArg2, TSS::AlphaArg2},
                {ops.alphaOp, TSS::AlphaOp}};
  for (const auto& f : fields)
    if (f.value) dev.SetTextureStageState(stage, f.state, *f.value);
}

void SetStageFilters(gfx::Device& dev, uint32_t stage, uint32_t mag, uint32_t min, uint32_t mip) {
  using TSS = gfx::TextureStageState;
  dev.SetTextureStageState(stage, TSS::MagFilter, mag);
  dev.SetTextureStageState(stage, TSS::MinFilter, min);
  dev.SetTextureStageState(stage, TSS::MipFilter, mip);
}

}  // namespace kes
