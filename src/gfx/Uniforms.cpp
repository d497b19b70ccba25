/*
 * Turns the device state into the float values that the generated programs take as uniforms, and
 * writes the GLSL declarations from the same table. ComputeUniforms recomputes the groups flagged
 * stale and leaves the rest of UniformValues as an earlier call left it, so the same object has to
 * be kept from call to call. The helpers write through offsets derived from kUniforms, so the
 * types and counts there must agree with the floats written here. Shader constants have no values
 * here.
 */
#include "gfx/Uniforms.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "gfx/DeviceState.h"
#include "gfx/TextFormat.h"

namespace kes::gfx {

// Constants add 0 floats to the offsets, so the two are equal while nothing with stored values
// follows U_C. Such a uniform would lie past the end of UniformValues::f, which is sized by the
// offset of U_C.
static_assert(UniformOffset(U_C) == UniformOffset(U_COUNT), "the constants come last");

// Indexed by the enum value, so the names must stay in the order of UniformType.
const char* UniformTypeName(UniformType t) {
  static const char* const kNames[] = {"float", "vec2", "vec3", "vec4", "mat3", "mat4"};
  return kNames[t];
}

std::string UniformDecl(UniformId id) {
  const UniformInfo& u = kUniforms[id];
  std::string s;
  if (u.count == 1) AppendFormat(s, "uniform %s %s;\n", UniformTypeName(u.type), u.name);
  else AppendFormat(s, "uniform %s %s[%u];\n", UniformTypeName(u.type), u.name, static_cast<unsigned>(u.count));
  return s;
}

namespace {

void CopyColor(const ColorValue& c, float* o) { o[0] = c.r, o[1] = c.g, o[2] = c.b, o[3] = c.a; }

void ComputeTransforms(const DeviceState& d, UniformValues& u) {
  const Mat4& view = d.xf[XF_VIEW];
  float* wv = u[U_WV];
  float* nm = u[U_NM];
  for (int i = 0; i < 4; ++i) {
    const Mat4 m = Multiply(d.xf[XF_WORLD0 + i], view);
    std::memcpy(wv + 16 * i, m.m, 16 * sizeof(float));
    // Normals: the inverse transpose of the upper 3 × 3.
    Mat4 m3 = m;
    // With the translation row and the last column cleared and a 1 in the corner, the 4 × 4
    // inverse holds the 3 × 3 inverse in its upper part.
    m3.m[3][0] = m3.m[3][1] = m3.m[3][2] = 0;
    m3.m[0][3] = m3.m[1][3] = m3.m[2][3] = 0;
    m3.m[3][3] = 1;
    // A world-view matrix with no inverse, such as one scaled to zero on an axis, gets the
    // identity for its normals.
    const std::optional<Mat4> inv = Inverse(m3);
    const Mat4 n = inv ? Transpose(*inv) : Mat4::Identity();
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) nm[9 * i + r * 3 + c] = n.m[r][c];
  }
  std::memcpy(u[U_PROJ], d.xf[XF_PROJECTION].m, 16 * sizeof(float));
  // Clip planes move into camera space: plane' = inverse(view) × plane.
  const std::optional<Mat4> iv = Inverse(view);
  const Mat4 vi = iv ? *iv : Mat4::Identity();
  float* clip = u[U_CLIP];
  for (uint32_t p = 0; p < kClipPlanes; ++p)
    for (int r = 0; r < 4; ++r)
      clip[4 * p + r] = vi.m[r][0] * d.clip[p][0] + vi.m[r][1] * d.clip[p][1] + vi.m[r][2] * d.clip[p][2] +
                        vi.m[r][3] * d.clip[p][3];
}

// Light positions and directions are stored in camera space, so a changed view matrix must make
// G_LIGHT stale as well as G_XFORM. Slots from activeLights on keep their old values.
void ComputeLights(const DeviceState& d, UniformValues& u) {
  const Mat4& view = d.xf[XF_VIEW];
  for (uint32_t i = 0; i < d.activeLights; ++i) {
    const Light& l = d.lights.at(d.lightSlots[i]).light;
    CopyColor(l.diffuse, u[U_LDIF] + 4 * i);
    CopyColor(l.specular, u[U_LSPE] + 4 * i);
    CopyColor(l.ambient, u[U_LAMB] + 4 * i);
    const Vec3 p = TransformCoord(l.position, view);
    const Vec3 dir = Normalize(TransformNormal(l.direction, view));
    float* pos = u[U_LPOS] + 3 * i;
    float* di = u[U_LDIR] + 3 * i;
    float* att = u[U_LATT] + 4 * i;
    float* spot = u[U_LSPOT] + 3 * i;
    pos[0] = p.x, pos[1] = p.y, pos[2] = p.z;
    di[0] = dir.x, di[1] = dir.y, di[2] = dir.z;
    att[0] = l.attenuation0, att[1] = l.attenuation1, att[2] = l.attenuation2, att[3] = l.range;
    // The cone angles are full angles, so the cosines are of their halves: a theta of 90 degrees
    // stores cos 45, about 0.707.
    spot[0] = std::cos(l.theta * 0.5f);
    spot[1] = std::cos(l.phi * 0.5f);
    spot[2] = l.falloff;
  }
  CopyColor(d.material.diffuse, u[U_MDIF]);
  CopyColor(d.material.ambient, u[U_MAMB]);
  CopyColor(d.material.specular, u[U_MSPE]);
  CopyColor(d.material.emissive, u[U_MEMI]);
  *u[U_MPOW] = d.material.power;
  ArgbToFloats(d.rs[RS(RenderState::Ambient)], u[U_AMBIENT]);
}

void ComputePixel(const DeviceState& d, UniformValues& u) {
  ArgbToFloats(d.rs[RS(RenderState::TextureFactor)], u[U_TFACTOR]);
  *u[U_ALPHAREF] = static_cast<float>(d.rs[RS(RenderState::AlphaRef)] & 0xFF);
  float* fog = u[U_FOG];
  // These state words hold the bits of a float, so 0x3F800000 means 1.0; a numeric cast would give
  // a huge number.
  fog[0] = BitsFloat(d.rs[RS(RenderState::FogStart)]);
  fog[1] = BitsFloat(d.rs[RS(RenderState::FogEnd)]);
  fog[2] = BitsFloat(d.rs[RS(RenderState::FogDensity)]);
  fog[3] = 0;
  // Goes through a local array because u_fogColor has room for three floats, and the float after
  // them is U_POINTSIZE.
  float fc[4];
  ArgbToFloats(d.rs[RS(RenderState::FogColor)], fc);
  std::memcpy(u[U_FOGCOLOR], fc, 3 * sizeof(float));
  *u[U_POINTSIZE] = BitsFloat(d.rs[RS(RenderState::PointSize)]);
}

// The depth scale depends on the bound texture, so binding another one must make G_STAGE stale
// too.
void ComputeStages(const DeviceState& d, UniformValues& u) {
  for (uint32_t s = 0; s < MAX_TEXTURE_STAGES; ++s) {
    const uint32_t* t = d.tss[s];
    float* bump = u[U_BUMP] + 4 * s;
    float* bumpL = u[U_BUMPL] + 2 * s;
    bump[0] = BitsFloat(t[TS(TextureStageState::BumpEnvMat00)]);
    bump[1] = BitsFloat(t[TS(TextureStageState::BumpEnvMat01)]);
    bump[2] = BitsFloat(t[TS(TextureStageState::BumpEnvMat10)]);
    bump[3] = BitsFloat(t[TS(TextureStageState::BumpEnvMat11)]);
    bumpL[0] = BitsFloat(t[TS(TextureStageState::BumpEnvLScale)]);
    bumpL[1] = BitsFloat(t[TS(TextureStageState::BumpEnvLOffset)]);
    // A depth texture's stored value runs to 2^bits - 1.
    const uint32_t bits = d.textures[s] ? DepthBits(d.textures[s]->GetFormat()) : 0;
    // A 16-bit depth format gives 1/65535; no texture, or a format without depth bits, gives 1.
    u[U_DEPTHSCALE][s] = bits ? static_cast<float>(1.0 / (std::ldexp(1.0, static_cast<int>(bits)) - 1.0)) : 1.0f;
  }
}

}  // namespace

// The stale flags are read but not cleared, which is left to the caller. Before the first use of a
// values object, its groups must be stale, or they stay zero.
void ComputeUniforms(const DeviceState& d, UniformValues* values) {
  UniformValues& u = *values;
  if (d.stale[G_XFORM]) ComputeTransforms(d, u);
  if (d.stale[G_VIEWPORT]) {
    const Viewport& v = d.viewport;
    float* vp = u[U_VP];
    vp[0] = static_cast<float>(v.x);
    vp[1] = static_cast<float>(v.y);
    vp[2] = static_cast<float>(v.width);
    vp[3] = static_cast<float>(v.height);
    u[U_VPZ][0] = v.minZ;
    u[U_VPZ][1] = v.maxZ;
  }
  if (d.stale[G_LIGHT]) ComputeLights(d, u);
  if (d.stale[G_TEXMAT])
    for (uint32_t s = 0; s < MAX_TEXTURE_STAGES; ++s)
      std::memcpy(u[U_TM] + 16 * s, d.xf[XF_TEXTURE0 + s].m, 16 * sizeof(float));
  if (d.stale[G_PIXEL]) ComputePixel(d, u);
  if (d.stale[G_STAGE]) ComputeStages(d, u);
}

}  // namespace kes::gfx
