// StencilWorks: stencil-buffer masking for the effects drawn after it in the frame, from the
// pixels later effects draw or from a mask texture's alpha.
#include <bit>
#include <string>

#include "effects/EffectSupport.h"
#include "gfx/Display.h"
#include "render/StateSets.h"
#include "render/TextureManager.h"
#include "timeline/Effect.h"

namespace kes::effects {
namespace {

class StencilWorks : public Effect {
 public:
  explicit StencilWorks(const ParamList& p)
      : op_(p[0].asInt), name_(p[1].text), threshold_(LoadController(p[2])) {}

  void Draw(int32_t t) override {
    const TextureEntry* entry = Find(name_);
    gfx::Texture* mask = entry ? entry->texture.get() : nullptr;
    static StencilWorksStates states;
    gfx::Device* dev = Dev();
    if (!dev) return;
    const bool withMask = mask && op_ != STENCIL_OFF;
    if (op_ == STENCIL_ADD || op_ == STENCIL_XOR || withMask) {
      const gfx::Viewport vp = Select(Target(), 2, mask != nullptr, mask == nullptr);
      if (withMask) WriteMask(states, *dev, vp, mask, t);
    }
    // Other values would apply the mask blocks for the rest of the frame.
    if (op_ < STENCIL_OFF || op_ > STENCIL_XOR) return;
    states.Apply(static_cast<size_t>(op_));
    gfx::Display().stencilActive = op_ != STENCIL_OFF;
  }

 private:
  // Stencil bit 0 becomes 0 where the mask's alpha reaches the threshold and 1 elsewhere.
  void WriteMask(StencilWorksStates& states, gfx::Device& dev, const gfx::Viewport& vp, gfx::Texture* mask,
                 int32_t t) {
    states.Apply(6);
    dev.SetRenderState(gfx::RenderState::AlphaRef,
                       static_cast<uint32_t>(Alpha255(Opacity(threshold_, t))));
    dev.SetTexture(0, mask);
    DrawViewQuad(vp, 0.5f, 2.0f, 1.0f, 1.0f);
    states.Apply(7);
    dev.SetTexture(0, nullptr);
    DrawViewQuad(vp, 0xFFFF0000, 0.75f, std::bit_cast<float>(0x3FAAAAAAu));
    states.Apply(8);
  }

  int32_t op_;
  std::string name_;
  Controller1D threshold_;
};

const RegisterEffect<StencilWorks> kStencilWorks("StencilWorks");

}  // namespace
}  // namespace kes::effects
