#pragma once
// The fixed-function pipeline as generated GLSL. A ProgramKey holds exactly the states that
// change the code (vertex layout, lighting switches and light types, texture-stage operations
// and arguments, coordinate sources, fog kind, alpha-test function); values (matrices, light
// and material colours, texture factor, fog range, reference values) are uniforms.
//
// The vertex and fragment halves meet through a fixed interface, which translated shader
// token streams use too: v_diffuse, v_specular (vec4), v_tc0..v_tc7 (vec4, one per texture
// stage), v_fog (vertex fog factor) and v_fogDepth (depth for table fog).
#include <cstdint>
#include <cstring>
#include <string>

namespace kes::gfx {

enum SamplerKind : uint8_t { SAMPLER_NONE = 0, SAMPLER_2D = 1, SAMPLER_CUBE = 2, SAMPLER_SHADOW = 3 };

enum FogKind : uint8_t {
  FOGKIND_NONE = 0,
  FOGKIND_TABLE = 1,     // per pixel from depth (w or z)
  FOGKIND_VERTEX = 2,    // per vertex from camera-space depth or range
  FOGKIND_SPECULAR = 3,  // pre-transformed vertices: the specular alpha is the factor
};

struct StageKey {
  uint8_t colorOp;      // 0 when the stage is off
  uint8_t alphaOp;      // 0: alpha passes through
  uint8_t colorArg[3];  // arg0, arg1, arg2 (selector | modifiers), 0 when unused
  uint8_t alphaArg[3];
  uint8_t resultTemp;   // 1: the result goes to the temporary register
  uint8_t sampler;      // SamplerKind of the bound texture when the stage reads it
  uint8_t texGen;       // 0 pass-through, 1 normal, 2 position, 3 reflection (camera space)
  uint8_t texSet;       // coordinate set for pass-through
  uint8_t inputDim;     // components of that set in the vertex (0 when absent)
  uint8_t count;        // texture-transform count 0..4 (0: no transform)
  uint8_t projected;    // divide by the last counted component
  uint8_t pad;
};
static_assert(sizeof(StageKey) == 16);

struct ProgramKey {
  uint32_t fvf;          // vertex layout (texture-coordinate sizes of absent sets cleared)
  uint8_t lighting;      // LIGHT_* bits below
  uint8_t matSources;    // diffuse | specular << 2 | ambient << 4 | emissive << 6 (0 material)
  uint8_t blendWeights;  // vertex blending: weights used (0 = world 0 only)
  uint8_t fogKind;
  uint8_t fogMode;       // FOG_EXP / FOG_EXP2 / FOG_LINEAR
  uint8_t fogFlags;      // FOGF_* bits
  uint16_t lightTypes;   // 2 bits per active light slot (0 = none), light slot order
  uint8_t alphaFunc;     // Cmp, 0 when the alpha test passes everything
  uint8_t flags;         // KEYF_* bits
  uint8_t clipPlanes;    // enabled user clip planes
  uint8_t pad;
  StageKey stages[8];
  uint32_t vertexShader;  // shader handle, 0 for the fixed vertex pipeline
  uint32_t pixelShader;   // pixel shader handle, 0 for the texture stages

  void Clear() { std::memset(this, 0, sizeof *this); }
  bool operator==(const ProgramKey& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
  size_t Hash() const;
};
static_assert(sizeof(ProgramKey) == 152);

constexpr uint8_t LIGHTF_ON = 1;
constexpr uint8_t LIGHTF_SPECULAR = 2;
constexpr uint8_t LIGHTF_LOCALVIEWER = 4;
constexpr uint8_t LIGHTF_NORMALIZE = 8;

constexpr uint8_t FOGF_RANGE = 1;
constexpr uint8_t FOGF_WFOG = 2;

constexpr uint8_t KEYF_FLAT = 1;
constexpr uint8_t KEYF_SPECULARADD = 2;

struct ProgramKeyHash {
  size_t operator()(const ProgramKey& k) const { return k.Hash(); }
};

// Where the parts of a flexible-format vertex lie (offsets in bytes, -1 when absent).
struct VertexLayout {
  bool valid = false;
  bool transformed = false;  // x, y, z, rhw
  uint32_t stride = 0;
  uint32_t positionSize = 0;  // 3 or 4 floats
  uint32_t betas = 0;         // blend weights after the position
  int normal = -1, pointSize = -1, diffuse = -1, specular = -1;
  uint32_t texCount = 0;
  int texOffset[8] = {};
  uint32_t texDim[8] = {};
};
VertexLayout LayoutOf(uint32_t fvf);

// Vertex attribute locations of the generated programs.
enum AttribLocation : uint32_t {
  ATTRIB_POSITION = 0,
  ATTRIB_BLEND = 1,
  ATTRIB_NORMAL = 2,
  ATTRIB_PSIZE = 3,
  ATTRIB_DIFFUSE = 4,
  ATTRIB_SPECULAR = 5,
  ATTRIB_TEXCOORD0 = 6,
};

// GLSL 3.30 sources of the program for key.
std::string FixedVertexSource(const ProgramKey& key);
std::string FixedFragmentSource(const ProgramKey& key);


// GLSL condition of the alpha test for an alpha function, comparing `a` (alpha in 0..255) with
// `u_alphaRef`.
const char* AlphaTestCondition(uint8_t func);

// Pieces of GLSL that the fixed-function and shader programs share.
// Fog factor of depth expression d for FOG_EXP / FOG_EXP2 / FOG_LINEAR, from u_fog = (start,
// end, density).
std::string GlslFogFactor(uint8_t mode, const char* d);
// Mixes the rgb of colour variable `color` towards u_fogColor by factor (clamped).
std::string GlslFog(const char* color, const std::string& factor);
// Sets gl_Position from Direct3D clip coordinates c (y up, z in 0..1, pixel centres on
// integers) so that the target's rows stay top first.
std::string GlslClipToGL(const char* c);
// Discards the fragment unless the alpha of colour variable `color` passes func (0: no test).
std::string GlslAlphaTest(uint8_t func, const char* color);

}  // namespace kes::gfx
