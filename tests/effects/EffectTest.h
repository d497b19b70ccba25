#pragma once
// Shared fixture of the effect tests: a headless device with the render targets of a
// "targets.bin" and the textures of a "textures.bin" built in memory, effects created by name
// through the registry, and controller texts.
#include <memory>
#include <string>
#include <vector>

#include "../render/RenderTest.h"
#include "anim/Controller1D.h"
#include "archive/FileTable.h"
#include "render/Target.h"
#include "render/TextureManager.h"
#include "timeline/Effect.h"

namespace kes::testing {

// Controller texts for effect parameters.
inline Param Constant(float v) { return Param::FromText(Controller1D(v).SaveText()); }
// Linear from v0 at time 0 to v1 at time t1.
inline Param Linear(float v0, int32_t t1, float v1) {
  const TimedKey1D keys[2] = {{0, {LINEAR, v0, 0, 0}}, {t1, {LINEAR, v1, 0, 0}}};
  return Param::FromText(Controller1D(keys).SaveText());
}
inline Param I(int32_t v) { return Param::FromInt(v); }
inline Param F(float v) { return Param::FromFloat(v); }
inline Param T(std::string s) { return Param::FromText(std::move(s)); }

struct TexturePicture {
  std::string name;  // the file name, which names the texture
  uint32_t width, height;
  std::vector<uint32_t> argb;  // rows from the top
  int32_t threshold = 0;
  int32_t mipmaps = 1;  // 0: one level
};

class EffectTest : public RenderTest {
 protected:
  void TearDown() override {
    effects_.clear();
    textures_.reset();
    target_.reset();
    RenderTest::TearDown();
  }

  // A screen of w × h, targets 1..4 with the given type codes, and the pictures as textures.
  void Stage(uint32_t w, uint32_t h, const std::vector<int32_t>& types = {},
             const std::vector<TexturePicture>& pictures = {}, int32_t cinemascope = 0) {
    effects_.clear();
    textures_.reset();
    target_.reset();
    Create(w, h);
    FileTable files;
    std::vector<int32_t> all = {5};
    all.insert(all.end(), types.begin(), types.end());
    const std::string rec = WriteTargetsRecord(cinemascope, 0, 0, all);
    files.Insert("targets.bin").assign(rec.begin(), rec.end());
    std::vector<TEXTUREPARAMS> list;
    for (const TexturePicture& p : pictures) {
      files.Insert(LowerCaseName(p.name)) = MakeArgbDds(p.width, p.height, p.argb);
      TEXTUREPARAMS params;
      params.filename = p.name;
      params.texture_format = 1;
      params.compression = 0;
      params.testing_threshold = p.threshold;
      params.mipmaps = p.mipmaps;
      list.push_back(params);
    }
    const std::string texRec = WriteTextureList(list);
    files.Insert("textures.bin").assign(texRec.begin(), texRec.end());
    target_ = std::make_unique<kes::Target>(&files);
    textures_ = std::make_unique<TextureManager>(&files);
  }

  // A new frame: every target's pending clear, the frame's default states.
  void BeginFrame() {
    target_->BeginFrame();
    static DefaultStates defaults;
    defaults.Apply(0);
    gfx::Display().stencilActive = false;
  }

  Effect* Make(const std::string& name, int32_t target, const ParamList& params) {
    auto e = TheEffectRegistry().CreateEffect(name, 0, 100000, target, params);
    EXPECT_TRUE(e) << name;
    effects_.push_back(std::move(e));
    return effects_.back().get();
  }

  // Pixels of a slot's colour surface (ARGB, rows from the top).
  std::vector<uint32_t> Read(uint32_t slot) {
    End();
    return ReadSurface(target_->Slot(slot)->surface.get());
  }
  uint32_t At(const std::vector<uint32_t>& p, uint32_t slot, int x, int y) {
    return p[static_cast<size_t>(y) * target_->Slot(slot)->width + static_cast<size_t>(x)];
  }
  // Fills a slot with one colour (depth and stencil cleared too).
  void Fill(uint32_t slot, uint32_t colour) {
    target_->SelectTarget(slot, 0, 0, false, false);
    dev()->Clear(0, nullptr, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL, colour, 1.0f, 0);
  }

  std::unique_ptr<kes::Target> target_;
  std::unique_ptr<TextureManager> textures_;
  std::vector<std::unique_ptr<Effect>> effects_;
};

inline int Red(uint32_t c) { return static_cast<int>((c >> 16) & 255); }
inline int Green(uint32_t c) { return static_cast<int>((c >> 8) & 255); }
inline int Blue(uint32_t c) { return static_cast<int>(c & 255); }

}  // namespace kes::testing
