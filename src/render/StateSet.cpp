/*
 * Records device states into state blocks and replays a whole block with one call. Apply asks the
 * derived Record for the blocks when there are none; Record brackets its state calls with
 * BeginBlock and EndBlock, and the position of each pair becomes the number Apply takes. Sets
 * register themselves in one shared list, through which DeleteAllStateBlocks empties them.
 */
#include "render/StateSet.h"

#include <algorithm>

#include "gfx/Display.h"
#include "platform/Result.h"
#include "render/Stages.h"

namespace kes {
namespace {

// The list is created before the first set finishes construction, so it also outlives sets of
// static lifetime, which unregister in their destructors.
std::vector<StateSetBase*>& AllSets() {
  static std::vector<StateSetBase*> sets;
  return sets;
}

}  // namespace

StateSetBase::StateSetBase() { AllSets().push_back(this); }

StateSetBase::~StateSetBase() {
  std::vector<StateSetBase*>& sets = AllSets();
  sets.erase(std::remove(sets.begin(), sets.end(), this), sets.end());
  DeleteBlocks();
}

void StateSetBase::Apply(size_t i) {
  gfx::Device* dev = gfx::TheDevice();
  if (!dev) return;
  if (blocks_.empty()) Record();
  if (i < blocks_.size() && blocks_[i].valid) dev->ApplyStateBlock(blocks_[i].handle);
}

void StateSetBase::DeleteBlocks() {
  gfx::Device* dev = gfx::TheDevice();
  if (dev)
    for (const Recorded& b : blocks_)
      if (b.valid) dev->DeleteStateBlock(b.handle);
  // Cleared even without a device, because an empty list is what makes the next Apply record
  // again.
  blocks_.clear();
}

void StateSetBase::BeginBlock() {
  blocks_.push_back(Recorded{});
  if (gfx::Device* dev = gfx::TheDevice()) dev->BeginStateBlock();
}

void StateSetBase::EndBlock() {
  gfx::Device* dev = gfx::TheDevice();
  if (!dev || blocks_.empty()) return;
  Recorded& b = blocks_.back();
  uint32_t handle = 0;
  const Result r = dev->EndStateBlock(&handle);
  if (Failed(r)) {
    // The block stays in the list as invalid, so blocks recorded after it keep their numbers.
    LogFailure("EndStateBlock", ResultName(r));
    return;
  }
  b.handle = handle;
  b.valid = true;
}

void DeleteAllStateBlocks() {
  for (StateSetBase* set : AllSets()) set->DeleteBlocks();
}

void SetBestFiltering(uint32_t stage, bool cube) {
  gfx::DisplayInfo& d = gfx::Display();
  gfx::Device* dev = d.device;
  if (!dev) return;
  using TSS = gfx::TextureStageState;
  const uint32_t caps = cube ? d.caps.cubeTextureFilterCaps : d.caps.textureFilterCaps;
  // Takes the strongest filter the caps offer: with the linear and point bits but no anisotropic
  // one the result is TEXF_LINEAR. The mip filter passes 0 as aniso, which never matches.
  auto pick = [caps](uint32_t aniso, uint32_t linear, uint32_t point) -> uint32_t {
    if (caps & aniso) return gfx::TEXF_ANISOTROPIC;
    if (caps & linear) return gfx::TEXF_LINEAR;
    if (caps & point) return gfx::TEXF_POINT;
    return gfx::TEXF_NONE;
  };
  SetStageFilters(*dev, stage,
                  pick(gfx::FILTERCAPS_MAGFANISOTROPIC, gfx::FILTERCAPS_MAGFLINEAR, gfx::FILTERCAPS_MAGFPOINT),
                  pick(gfx::FILTERCAPS_MINFANISOTROPIC, gfx::FILTERCAPS_MINFLINEAR, gfx::FILTERCAPS_MINFPOINT),
                  pick(0, gfx::FILTERCAPS_MIPFLINEAR, gfx::FILTERCAPS_MIPFPOINT));
  if (d.caps.maxAnisotropy >= 2) dev->SetTextureStageState(stage, TSS::MaxAnisotropy, d.caps.maxAnisotropy);
}

void DefaultStates::Record() {
  gfx::Device* dev = gfx::TheDevice();
  using RS = gfx::RenderState;
  BeginBlock();
  dev->SetRenderState(RS::DitherEnable, 1);
  dev->SetRenderState(RS::AlphaFunc, gfx::CMP_GREATEREQUAL);
  dev->SetRenderState(RS::StencilEnable, 0);
  dev->SetRenderState(RS::StencilPass, gfx::STENCILOP_KEEP);
  dev->SetRenderState(RS::StencilMask, 0xFFFFFFFF);
  dev->SetRenderState(RS::StencilWriteMask, 0xFFFFFFFF);
  dev->SetRenderState(RS::StencilFunc, gfx::CMP_ALWAYS);
  dev->SetRenderState(RS::StencilRef, 0);
  // Called while the block is open, so the filters chosen from the caps are recorded with it.
  for (uint32_t s = 0; s < 3; ++s) SetBestFiltering(s, false);
  EndBlock();
}

}  // namespace kes
