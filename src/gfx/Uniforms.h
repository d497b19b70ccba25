#pragma once
// The uniforms of the generated programs, in one table that the GLSL emitters declare from,
// the programs look their locations up by and the device uploads by. Each uniform belongs to
// a group; the device keeps a version per group and a program uploads a group only when the
// version it last saw is older.
#include <array>
#include <cstdint>
#include <string>

namespace kes::gfx {

enum UniformGroup : uint8_t {
  G_XFORM,     // world-view, normal and projection matrices, clip planes
  G_VIEWPORT,
  G_LIGHT,     // lights, material, ambient
  G_TEXMAT,    // texture transforms
  G_PIXEL,     // texture factor, alpha reference, fog, point size
  G_STAGE,     // bump matrices and depth scales of the texture stages
  G_VSCONST,   // vertex shader constants
  G_PSCONST,   // pixel shader constants
  G_COUNT
};

enum UniformType : uint8_t { UT_FLOAT, UT_VEC2, UT_VEC3, UT_VEC4, UT_MAT3, UT_MAT4 };

enum UniformId : uint8_t {
  U_WV, U_NM, U_PROJ, U_CLIP,
  U_VP, U_VPZ,
  U_LDIF, U_LSPE, U_LAMB, U_LPOS, U_LDIR, U_LATT, U_LSPOT, U_MDIF, U_MAMB, U_MSPE, U_MEMI, U_MPOW, U_AMBIENT,
  U_TM,
  U_TFACTOR, U_ALPHAREF, U_FOG, U_FOGCOLOR, U_POINTSIZE,
  U_BUMP, U_BUMPL, U_DEPTHSCALE,
  U_C, U_PC,
  U_COUNT
};

constexpr uint32_t kMaxLights = 8;          // light slots of a fixed-function program
constexpr uint32_t kVertexShaderConstRegs = 96;
constexpr uint32_t kPixelShaderConstRegs = 8;

struct UniformInfo {
  const char* name;
  UniformType type;
  uint16_t count;  // array length; 1 for a single value
  UniformGroup group;
  bool perLight;   // an array over the light slots: only the active slots are uploaded
};

// Indexed by UniformId.
inline constexpr UniformInfo kUniforms[U_COUNT] = {
    {"u_wv", UT_MAT4, 4, G_XFORM, false},
    {"u_nm", UT_MAT3, 4, G_XFORM, false},
    {"u_proj", UT_MAT4, 1, G_XFORM, false},
    {"u_clip", UT_VEC4, 6, G_XFORM, false},
    {"u_vp", UT_VEC4, 1, G_VIEWPORT, false},
    {"u_vpz", UT_VEC2, 1, G_VIEWPORT, false},
    {"u_lDif", UT_VEC4, kMaxLights, G_LIGHT, true},
    {"u_lSpe", UT_VEC4, kMaxLights, G_LIGHT, true},
    {"u_lAmb", UT_VEC4, kMaxLights, G_LIGHT, true},
    {"u_lPos", UT_VEC3, kMaxLights, G_LIGHT, true},
    {"u_lDir", UT_VEC3, kMaxLights, G_LIGHT, true},
    {"u_lAtt", UT_VEC4, kMaxLights, G_LIGHT, true},
    {"u_lSpot", UT_VEC3, kMaxLights, G_LIGHT, true},
    {"u_mDif", UT_VEC4, 1, G_LIGHT, false},
    {"u_mAmb", UT_VEC4, 1, G_LIGHT, false},
    {"u_mSpe", UT_VEC4, 1, G_LIGHT, false},
    {"u_mEmi", UT_VEC4, 1, G_LIGHT, false},
    {"u_mPow", UT_FLOAT, 1, G_LIGHT, false},
    {"u_ambient", UT_VEC4, 1, G_LIGHT, false},
    {"u_tm", UT_MAT4, 8, G_TEXMAT, false},
    {"u_tfactor", UT_VEC4, 1, G_PIXEL, false},
    {"u_alphaRef", UT_FLOAT, 1, G_PIXEL, false},
    {"u_fog", UT_VEC4, 1, G_PIXEL, false},
    {"u_fogColor", UT_VEC3, 1, G_PIXEL, false},
    {"u_pointSize", UT_FLOAT, 1, G_PIXEL, false},
    {"u_bump", UT_VEC4, 8, G_STAGE, false},
    {"u_bumpL", UT_VEC2, 8, G_STAGE, false},
    {"u_depthScale", UT_FLOAT, 8, G_STAGE, false},
    {"u_c", UT_VEC4, kVertexShaderConstRegs, G_VSCONST, false},
    {"u_pc", UT_VEC4, kPixelShaderConstRegs, G_PSCONST, false},
};

constexpr uint32_t UniformTypeFloats(UniformType t) {
  constexpr uint32_t kFloats[] = {1, 2, 3, 4, 9, 16};
  return kFloats[t];
}
const char* UniformTypeName(UniformType t);

// The shader constants live in the device state; every other uniform has its values in
// UniformValues, at the offset below.
constexpr bool UniformFromConstants(UniformId id) {
  return kUniforms[id].group == G_VSCONST || kUniforms[id].group == G_PSCONST;
}
// The table runs group by group; a group's uniforms are kUniformGroupFirst[g] up to
// kUniformGroupFirst[g + 1].
inline constexpr auto kUniformGroupFirst = [] {
  std::array<uint32_t, G_COUNT + 1> first{};
  for (uint32_t g = 0, i = 0; g <= G_COUNT; ++g) {
    while (i < U_COUNT && kUniforms[i].group < g) ++i;
    first[g] = i;
  }
  return first;
}();
static_assert([] {
  for (uint32_t i = 1; i < U_COUNT; ++i)
    if (kUniforms[i].group < kUniforms[i - 1].group) return false;
  return true;
}(), "uniforms are listed by group");

// Offsets in floats, computed once: the draw path looks them up for every uniform it writes.
inline constexpr auto kUniformOffsets = [] {
  std::array<uint32_t, U_COUNT + 1> at{};
  for (uint32_t i = 0; i < U_COUNT; ++i)
    at[i + 1] = at[i] + (UniformFromConstants(static_cast<UniformId>(i))
                             ? 0
                             : UniformTypeFloats(kUniforms[i].type) * kUniforms[i].count);
  return at;
}();
constexpr uint32_t UniformOffset(UniformId id) { return kUniformOffsets[id]; }

struct UniformValues {
  float f[UniformOffset(U_C)] = {};
  float* operator[](UniformId id) { return f + UniformOffset(id); }
  const float* operator[](UniformId id) const { return f + UniformOffset(id); }
};

// "uniform vec4 u_lDif[8];\n"
std::string UniformDecl(UniformId id);

}  // namespace kes::gfx
