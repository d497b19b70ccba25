// The uniform table against the GLSL the emitters generate, without GL: every uniform a
// source declares is the table's (type and count), every u_ name a source reads is declared
// in it, and every table entry is declared by some program.
#include <gtest/gtest.h>

#include <map>
#include <cctype>
#include <sstream>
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

struct Decl {
  std::string type, name;
  unsigned long count = 1;
};

// The "uniform TYPE NAME;" and "uniform TYPE NAME[N];" lines of a source.
std::vector<Decl> Declarations(const std::string& src) {
  std::vector<Decl> out;
  std::istringstream lines(src);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string uniform, type, name;
    if (!(words >> uniform >> type >> name) || uniform != "uniform" || name.back() != ';') continue;
    name.pop_back();
    Decl d{type, name};
    if (const size_t open = name.find('['); open != std::string::npos) {
      d.name = name.substr(0, open);
      d.count = std::stoul(name.substr(open + 1));
    }
    out.push_back(d);
  }
  return out;
}

// Every identifier of a source that starts with u_.
std::vector<std::string> UniformNamesRead(const std::string& src) {
  std::vector<std::string> out;
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (size_t i = src.find("u_"); i != std::string::npos; i = src.find("u_", i + 1)) {
    if (i > 0 && word(src[i - 1])) continue;
    size_t end = i;
    while (end < src.size() && word(src[end])) ++end;
    out.push_back(src.substr(i, end - i));
  }
  return out;
}

TEST(UniformTable, MatchesTheGeneratedGlsl) {
  std::vector<std::string> sources = ShaderSources();
  for (const ProgramKey& k : Keys()) {
    sources.push_back(FixedVertexSource(k));
    sources.push_back(FixedFragmentSource(k));
  }
  std::map<std::string, const UniformInfo*> table;
  for (const UniformInfo& u : kUniforms) table[u.name] = &u;

  std::set<std::string> declaredAnywhere;
  for (const std::string& src : sources) {
    std::set<std::string> declared;
    for (const Decl& d : Declarations(src)) {
      declared.insert(d.name);
      if (d.type.rfind("sampler", 0) == 0) continue;  // texture units, bound once per program
      auto it = table.find(d.name);
      ASSERT_NE(it, table.end()) << d.name << " is declared but not in the table";
      EXPECT_EQ(d.type, UniformTypeName(it->second->type)) << d.name;
      EXPECT_EQ(d.count, it->second->count) << d.name;
      declaredAnywhere.insert(d.name);
    }
    for (const std::string& name : UniformNamesRead(src))
      EXPECT_TRUE(declared.count(name)) << name << " is read but not declared in:\n" << src;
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
