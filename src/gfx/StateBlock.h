#pragma once
// A recorded state block: the states set while it was recorded (or captured), each with a
// flag telling that the block holds it. Applying sets exactly those.
#include <array>
#include <bitset>
#include <map>
#include <memory>

#include "gfx/Device.h"

namespace kes::gfx {

// Transform slots of a block: view, projection, texture 0..7, world 0..3.
constexpr uint32_t XF_VIEW = 0, XF_PROJECTION = 1, XF_TEXTURE0 = 2, XF_WORLD0 = 10, XF_COUNT = 14;

struct StateBlock {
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
