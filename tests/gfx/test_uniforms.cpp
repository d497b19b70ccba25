// The uniform table against the GLSL the emitters generate, without GL: every uniform a
// source declares is the table's (type and count), every u_ name a source reads is declared
// in it, and every table entry is declared by some program.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "gfx/FixedFunction.h"
#include "gfx/Shader.h"
#include "gfx/Types.h"
#include "gfx/Uniforms.h"

namespace kes::gfx {
namespace {

// A stage that reads its texture through argument 1.
StageKey Stage(uint32_t op, uint8_t sampler, uint32_t texSet = 0, uint32_t texGen = 0, uint32_t count = 0) {
  StageKey st{};
  st.colorOp = static_cast<uint8_t>(op);
  st.colorArg[1] = TA_TEXTURE;
  st.colorArg[2] = TA_TFACTOR;
  st.sampler = sampler;
  st.texSet = static_cast<uint8_t>(texSet);
  st.texGen = static_cast<uint8_t>(texGen);
  st.inputDim = texGen ? 0 : 2;
  st.count = static_cast<uint8_t>(count);
  return st;
}

// Keys that between them reach every branch that declares or reads a uniform.
std::vector<ProgramKey> Keys() {
  std::vector<ProgramKey> keys;
  auto add = [&](auto fill) {
    ProgramKey k;
    k.Clear();
    fill(k);
    keys.push_back(k);
  };
  add([](ProgramKey& k) {  // lit, blended, clipped, all light types, vertex fog, transformed coordinates
    k.fvf = FVF_XYZB2 | FVF_NORMAL | FVF_DIFFUSE | FVF_TEX1;
    k.lighting = LIGHTF_ON | LIGHTF_SPECULAR | LIGHTF_NORMALIZE;
    k.lightTypes = LIGHT_POINT | LIGHT_SPOT << 2 | LIGHT_DIRECTIONAL << 4;
    k.blendWeights = 2;
    k.clipPlanes = 0x3F;
    k.fogKind = FOGKIND_VERTEX;
    k.fogMode = FOG_EXP2;
    k.stages[0] = Stage(TOP_MODULATE, SAMPLER_2D, 0, 0, 2);
    k.stages[0].projected = 1;
  });
  add([](ProgramKey& k) {  // bump mapping into a shadow sampler, table fog, alpha test
    k.fvf = FVF_XYZ | FVF_TEX2;
    k.fogKind = FOGKIND_TABLE;
    k.fogMode = FOG_LINEAR;
    k.alphaFunc = CMP_GREATER;
    k.stages[0] = Stage(TOP_BUMPENVMAPLUMINANCE, SAMPLER_2D);
    k.stages[1] = Stage(TOP_MODULATE, SAMPLER_SHADOW, 1);
    k.stages[2] = Stage(TOP_SELECTARG1, SAMPLER_CUBE, 0, 3, 3);
  });
  add([](ProgramKey& k) {  // pre-transformed, fog from the specular alpha
    k.fvf = FVF_XYZRHW | FVF_DIFFUSE | FVF_SPECULAR | FVF_PSIZE;
    k.fogKind = FOGKIND_SPECULAR;
    k.flags = KEYF_FLAT | KEYF_SPECULARADD;
  });
  return keys;
}

// The vertex and pixel shader programs, fogged and alpha-tested.
std::vector<std::string> ShaderSources() {
  const uint32_t vs[] = {VS_VERSION_TOKEN(1, 1),
                         SIO_M4x4, ShaderDst(SRT_RASTOUT, SRO_POSITION), ShaderSrc(SRT_INPUT, 0), ShaderSrc(SRT_CONST, 4),
                         SIO_MOV, ShaderDst(SRT_RASTOUT, SRO_FOG, 1), ShaderSrc(SRT_CONST, 1),
                         SHADER_END_TOKEN};
  const uint32_t ps[] = {PS_VERSION_TOKEN(1, 1),
                         SIO_TEX, ShaderDst(SRT_TEXTURE, 0),
                         SIO_TEXBEM, ShaderDst(SRT_TEXTURE, 1), ShaderSrc(SRT_TEXTURE, 0),
                         SIO_MUL, ShaderDst(SRT_TEMP, 0), ShaderSrc(SRT_TEXTURE, 1), ShaderSrc(SRT_CONST, 2),
                         SHADER_END_TOKEN};
  ParsedShader v, p;
  EXPECT_EQ(ParseVertexShader(vs, std::size(vs), &v), res::OK);
  EXPECT_EQ(ParsePixelShader(ps, std::size(ps), &p), res::OK);
  PixelShaderOptions o;
  o.tableFog = FOG_EXP;
  o.alphaFunc = CMP_LESS;
  return {VertexShaderSource(v, true), PixelShaderSource(p, {}, o), PixelShaderSource(p, {}, true)};
}

TEST(UniformTable, MatchesTheGeneratedGlsl) {
  std::vector<std::string> sources = ShaderSources();
  for (const ProgramKey& k : Keys()) {
    sources.push_back(FixedVertexSource(k));
    sources.push_back(FixedFragmentSource(k));
  }
  std::map<std::string, const UniformInfo*> table;
  for (const UniformInfo& u : kUniforms) table[u.name] = &u;

  const std::regex decl(R"(uniform (\w+) (u_\w+)(?:\[(\d+)\])?;)");
  const std::regex use(R"(\bu_\w+)");
  std::set<std::string> declaredAnywhere;
  for (const std::string& src : sources) {
    std::set<std::string> declared;
    for (auto m = std::sregex_iterator(src.begin(), src.end(), decl); m != std::sregex_iterator(); ++m) {
      const std::string type = (*m)[1], name = (*m)[2];
      declared.insert(name);
      if (type.rfind("sampler", 0) == 0) continue;  // texture units, bound once per program
      auto it = table.find(name);
      ASSERT_NE(it, table.end()) << name << " is declared but not in the table";
      EXPECT_EQ(type, UniformTypeName(it->second->type)) << name;
      EXPECT_EQ((*m)[3].matched ? std::stoul((*m)[3]) : 1ul, it->second->count) << name;
      declaredAnywhere.insert(name);
    }
    for (auto m = std::sregex_iterator(src.begin(), src.end(), use); m != std::sregex_iterator(); ++m)
      EXPECT_TRUE(declared.count(m->str())) << m->str() << " is read but not declared in:\n" << src;
  }
  for (const UniformInfo& u : kUniforms) EXPECT_TRUE(declaredAnywhere.count(u.name)) << u.name << " is never declared";
}

TEST(UniformTable, ValuesDoNotOverlap) {
  // Each uniform outside the shader constants has its own floats in UniformValues.
  uint32_t next = 0;
  for (uint32_t i = 0; i < U_COUNT; ++i) {
    const UniformId id = static_cast<UniformId>(i);
    if (UniformFromConstants(id)) continue;
    EXPECT_EQ(UniformOffset(id), next) << kUniforms[i].name;
    next += UniformTypeFloats(kUniforms[i].type) * kUniforms[i].count;
  }
  EXPECT_EQ(sizeof(UniformValues), next * sizeof(float));
}

}  // namespace
}  // namespace kes::gfx
