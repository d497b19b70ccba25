// Noise: a tiled noise picture at a new random offset every frame.
#include <string>

#include "effects/EffectSupport.h"
#include "math/MotherOfAll.h"
#include "render/TextureManager.h"
#include "timeline/Effect.h"

namespace kes::effects {
namespace {

class Noise : public Effect {
 public:
  explicit Noise(const ParamList& p)
      : name_(p[0].text), blend_(p[1].asInt), opacity_(LoadController(p[2])), density_(p[3].asInt) {}

  void Draw(int32_t t) override {
    // A blended picture selects its target in mode 1, an unblended one in mode 0; alpha follows
    // the same split, with -1 in place of an opacity.
    const gfx::Viewport vp = Select(Target(), blend_ != BLENDMODE_NONE ? 1 : 0);
    const TextureEntry* entry = Find(name_);
    const int32_t alpha = blend_ == BLENDMODE_NONE ? -1 : Alpha255(Opacity(opacity_, t));
    // Each draw takes two numbers from the global generator, so it also advances the sequence for
    // its other users.
    const float r1 = MotherOfAll::Global().NextFloat();
    const float r2 = MotherOfAll::Global().NextFloat();
    const auto d = static_cast<float>(density_);
    const float aspect = vp.height ? static_cast<float>(vp.width) / static_cast<float>(vp.height) : 1.0f;
    // density_ is the number of repeats down the height. Scaling by the aspect keeps tiles square:
    // density 4 on 640 × 320 gives 8 by 4 tiles of 80 pixels.
    DrawTexturedRect(blend_, {r1, r2, r1 + d * aspect, r2 + d}, ViewRect(vp), entry ? entry->texture.get() : nullptr,
                     entry ? entry->params.testing_threshold : 0, alpha, 1);
  }

 private:
  std::string name_;
  int32_t blend_;
  Controller1D opacity_;
  int32_t density_;
};

const RegisterEffect<Noise> kNoise("Noise");

}  // namespace
}  // namespace kes::effects
