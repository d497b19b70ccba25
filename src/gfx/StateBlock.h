#pragma once
// A recorded state block: the states set while it was recorded (or captured), each with a
// flag telling that the block holds it. Applying sets exactly those. While a block records,
// each Set call of the device hands its checked value to the Record function of its kind.
#include <array>
#include <bitset>
#include <cstring>
#include <map>
#include <memory>

#include "gfx/Device.h"

namespace kes::gfx {

// Transform slots of a block: view, projection, texture 0..7, world 0..3.
constexpr uint32_t XF_VIEW = 0, XF_PROJECTION = 1, XF_TEXTURE0 = 2, XF_WORLD0 = 10, XF_COUNT = 14;

struct StateBlock {
  Result RecordRenderState(uint32_t s, uint32_t v) { rsSet.set(s); rs[s] = v; return res::OK; }
  Result RecordStageState(uint32_t stage, uint32_t t, uint32_t v) {
    tssSet[stage].set(t);
    tss[stage][t] = v;
    return res::OK;
  }
  Result RecordTexture(uint32_t stage, std::shared_ptr<BaseTexture> t) {
    textureSet.set(stage);
    textures[stage] = std::move(t);
    return res::OK;
  }
  Result RecordTransform(int slot, const Mat4& m) {
    xfSet.set(static_cast<size_t>(slot));
    xf[slot] = m;
    return res::OK;
  }
  Result RecordLight(uint32_t index, const Light& l) { lights[index] = l; return res::OK; }
  Result RecordLightEnable(uint32_t index, bool on) { lightEnables[index] = on; return res::OK; }
  Result RecordMaterial(const Material& m) { materialSet = true; material = m; return res::OK; }
  Result RecordViewport(const Viewport& v) { viewportSet = true; viewport = v; return res::OK; }
  Result RecordClipPlane(uint32_t index, const float plane[4]) {
    clipSet.set(index);
    std::memcpy(clip[index], plane, sizeof clip[index]);
    return res::OK;
  }
  Result RecordVertexShader(uint32_t h) { vertexShaderSet = true; vertexShader = h; return res::OK; }
  Result RecordPixelShader(uint32_t h) { pixelShaderSet = true; pixelShader = h; return res::OK; }
  Result RecordStream(VertexBuffer* b, uint32_t s) { streamSet = true; stream = b; stride = s; return res::OK; }
  Result RecordIndices(IndexBuffer* b, uint32_t base) { indicesSet = true; indices = b; baseVertex = base; return res::OK; }
  // A buffer that is destroyed is forgotten.
  void Forget(const Buffer* b) {
    if (stream == b) stream = nullptr;
    if (indices == b) indices = nullptr;
  }

  std::bitset<RENDERSTATE_COUNT> rsSet;
  std::array<uint32_t, RENDERSTATE_COUNT> rs{};
  std::bitset<TEXTURESTAGESTATE_COUNT> tssSet[MAX_TEXTURE_STAGES];
  uint32_t tss[MAX_TEXTURE_STAGES][TEXTURESTAGESTATE_COUNT] = {};
  std::bitset<MAX_TEXTURE_STAGES> textureSet;
  std::shared_ptr<BaseTexture> textures[MAX_TEXTURE_STAGES];
  std::bitset<XF_COUNT> xfSet;
  Mat4 xf[XF_COUNT];
  std::map<uint32_t, Light> lights;
  std::map<uint32_t, bool> lightEnables;
  bool materialSet = false;
  Material material;
  bool viewportSet = false;
  Viewport viewport;
  std::bitset<6> clipSet;
  float clip[6][4] = {};
  bool vertexShaderSet = false;
  uint32_t vertexShader = 0;
  bool pixelShaderSet = false;
  uint32_t pixelShader = 0;
  std::map<uint32_t, std::array<float, 4>> vsConstants, psConstants;
  bool streamSet = false;
  VertexBuffer* stream = nullptr;
  uint32_t stride = 0;
  bool indicesSet = false;
  IndexBuffer* indices = nullptr;
  uint32_t baseVertex = 0;
};

}  // namespace kes::gfx
