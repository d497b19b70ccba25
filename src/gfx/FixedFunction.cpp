/*
 * Builds GLSL source for the fixed-function pipeline from a program key; numbers such as matrices,
 * lights and fog ranges stay in uniforms. FixedVertexSource decodes the vertex format through
 * LayoutOf and writes position, lighting, fog input and texture coordinates; FixedFragmentSource
 * runs the texture stages over them, then adds specular, fog and the alpha test. The two texts are
 * linked together, so both must declare the same varyings under the same key tests. The Glsl
 * helpers return snippets that rely on names the surrounding shader defines.
 */
#include "gfx/FixedFunction.h"

#include <cstdarg>
#include <cstdio>

#include "gfx/TextFormat.h"
#include "gfx/Types.h"
#include "gfx/Uniforms.h"

namespace kes::gfx {

// Works on the raw bytes, so keys meant to match must agree in every byte, any padding included.
// The size must be a multiple of 8, or the bytes after the last whole word would not count.
size_t ProgramKey::Hash() const {
  // FNV-1a over the key's 64-bit words.
  uint64_t words[sizeof(ProgramKey) / 8];
  std::memcpy(words, this, sizeof words);
  uint64_t h = 1469598103934665603ull;
  for (uint64_t w : words) {
    h ^= w;
    h *= 1099511628211ull;
    // Multiplying carries changes only towards the high bits; this folds them back down, where a
    // table that picks buckets by low bits can see them.
    h ^= h >> 29;
  }
  return static_cast<size_t>(h);
}

// Walks the parts in memory order, each starting where the last one ended. XYZ with a normal, a
// diffuse colour and one two-float texture set gives normal 12, diffuse 24, texture 28 and stride
// 36. An early return skips the stride and the valid flag.
VertexLayout LayoutOf(uint32_t fvf) {
  VertexLayout l;
  uint32_t off = 0;
  switch (fvf & FVF_POSITION_MASK) {
    case FVF_XYZ: l.positionSize = 3; break;
    case FVF_XYZRHW: l.positionSize = 4; l.transformed = true; break;
    case FVF_XYZB1: l.positionSize = 3; l.betas = 1; break;
    case FVF_XYZB2: l.positionSize = 3; l.betas = 2; break;
    case FVF_XYZB3: l.positionSize = 3; l.betas = 3; break;
    case FVF_XYZB4: l.positionSize = 3; l.betas = 4; break;
    case FVF_XYZB5: l.positionSize = 3; l.betas = 5; break;
    default: return l;
  }
  if (fvf & FVF_RESERVED0) return l;
  off = 4 * (l.positionSize + l.betas);
  if (fvf & FVF_NORMAL) l.normal = static_cast<int>(off), off += 12;
  if (fvf & FVF_PSIZE) l.pointSize = static_cast<int>(off), off += 4;
  if (fvf & FVF_DIFFUSE) l.diffuse = static_cast<int>(off), off += 4;
  if (fvf & FVF_SPECULAR) l.specular = static_cast<int>(off), off += 4;
  l.texCount = (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
  // Has to come before the loop: at set 8 the shift would reach 32, which is undefined on a 32-bit
  // value.
  if (l.texCount > 8) return l;
  for (uint32_t i = 0; i < l.texCount; ++i) {
    uint32_t dim = 2;
    switch ((fvf >> (16 + 2 * i)) & 3) {
      case FVF_TEXTUREFORMAT1: dim = 1; break;
      case FVF_TEXTUREFORMAT2: dim = 2; break;
      case FVF_TEXTUREFORMAT3: dim = 3; break;
      default: dim = 4; break;
    }
    l.texOffset[i] = static_cast<int>(off);
    l.texDim[i] = dim;
    off += 4 * dim;
  }
  l.stride = off;
  l.valid = true;
  return l;
}

const char* AlphaTestCondition(uint8_t func) {
  switch (func) {
    case CMP_NEVER: return "false";
    case CMP_LESS: return "a < u_alphaRef";
    case CMP_EQUAL: return "a == u_alphaRef";
    case CMP_LESSEQUAL: return "a <= u_alphaRef";
    case CMP_GREATER: return "a > u_alphaRef";
    case CMP_NOTEQUAL: return "a != u_alphaRef";
    case CMP_GREATEREQUAL: return "a >= u_alphaRef";
    default: return "true";
  }
}

// The factor is the share of the object's own colour that is kept, so 1 is no fog. In the linear
// case u_fog.x = 10 and u_fog.y = 50 give 0.75 at depth 20. The result is not clamped here.
std::string GlslFogFactor(uint8_t mode, const char* d) {
  std::string s;
  switch (mode) {
    case FOG_EXP: AppendFormat(s, "exp(-u_fog.z * (%s))", d); break;
    case FOG_EXP2: AppendFormat(s, "exp(-(u_fog.z * (%s)) * (u_fog.z * (%s)))", d, d); break;
    default: AppendFormat(s, "((u_fog.y - (%s)) / (u_fog.y - u_fog.x))", d); break;
  }
  return s;
}

// Clamps in the fragment shader, after interpolation, so a vertex factor beyond 0..1 still crosses
// the limits at the right place inside a triangle.
std::string GlslFog(const char* color, const std::string& factor) {
  std::string s;
  AppendFormat(s, "  %s.rgb = mix(u_fogColor, %s.rgb, clamp(%s, 0.0, 1.0));\n", color, color, factor.c_str());
  return s;
}

// Input depth runs from 0 to w and OpenGL expects -w to w, hence 2z - w. Negating y sends the top
// edge to -w, the side that screen y = 0 reaches for transformed vertices. The offsets are scaled
// by w to survive the perspective divide.
std::string GlslClipToGL(const char* c) {
  // w / width and w / height: half a pixel, so that pixel centres land on integers.
  std::string s;
  AppendFormat(s, "  gl_Position = vec4(%s.x + %s.w / u_vp.z, -%s.y + %s.w / u_vp.w, 2.0 * %s.z - %s.w, %s.w);\n", c, c,
               c, c, c, c, c);
  return s;
}

// A func of 0 means no test. Rounding to whole steps makes equality exact: alpha 0.5 becomes
// floor(128.0) = 128, so u_alphaRef must be on the 0 to 255 scale.
std::string GlslAlphaTest(uint8_t func, const char* color) {
  if (!func) return {};
  std::string s;
  AppendFormat(s, "  float a = floor(%s.a * 255.0 + 0.5);\n  if (!(%s)) discard;\n", color, AlphaTestCondition(func));
  return s;
}

namespace {

bool StageActive(const StageKey& st) { return st.colorOp != 0; }

}  // namespace

// Writes one of two bodies: transformed vertices are just mapped from screen to clip space, the
// others are blended, projected and lit. The texture part serves both; its !tl tests matter
// because P and Ng exist only in the second.
std::string FixedVertexSource(const ProgramKey& k) {
  const VertexLayout l = LayoutOf(k.fvf);
  const bool tl = l.transformed;
  const bool lit = !tl && (k.lighting & LIGHTF_ON);
  // Both shaders derive this from the same flag, because GLSL 3.30 refuses to link varyings whose
  // interpolation differs.
  const char* interp = (k.flags & KEYF_FLAT) ? "flat " : "";
  std::string s = "#version 330 core\n";
  s += "layout(location = 0) in vec4 a_pos;\n";
  if (l.betas && k.blendWeights) s += "layout(location = 1) in vec4 a_blend;\n";
  if (l.normal >= 0) s += "layout(location = 2) in vec3 a_normal;\n";
  if (l.pointSize >= 0) s += "layout(location = 3) in float a_psize;\n";
  if (l.diffuse >= 0) s += "layout(location = 4) in vec4 a_diffuse;\n";
  if (l.specular >= 0) s += "layout(location = 5) in vec4 a_specular;\n";
  bool setUsed[8] = {};
  bool needNormal = false, needPos = false;
  for (const StageKey& st : k.stages) {
    if (!StageActive(st) || !st.sampler) continue;
    if (st.texGen == 0 || tl) {
      if (st.texSet < 8 && st.texSet < l.texCount) setUsed[st.texSet] = true;
    } else {
      needNormal = needNormal || st.texGen == 1 || st.texGen == 3;
      needPos = true;
    }
  }
  for (int i = 0; i < 8; ++i)
    if (setUsed[i]) AppendFormat(s, "layout(location = %d) in vec4 a_tc%d;\n", ATTRIB_TEXCOORD0 + i, i);

  for (UniformId u : {U_WV, U_NM, U_PROJ, U_VP, U_VPZ, U_TM, U_POINTSIZE, U_FOG}) s += UniformDecl(u);
  if (lit)
    for (UniformId u : {U_LDIF, U_LSPE, U_LAMB, U_LPOS, U_LDIR, U_LATT, U_LSPOT, U_MDIF, U_MAMB, U_MSPE, U_MEMI, U_MPOW,
                        U_AMBIENT})
      s += UniformDecl(u);
  if (k.clipPlanes && !tl) s += UniformDecl(U_CLIP) + "out float gl_ClipDistance[6];\n";
  AppendFormat(s, "%sout vec4 v_diffuse;\n%sout vec4 v_specular;\n", interp, interp);
  for (int i = 0; i < 8; ++i)
    if (StageActive(k.stages[i]) && k.stages[i].sampler) AppendFormat(s, "out vec4 v_tc%d;\n", i);
  const bool wfog = k.fogFlags & FOGF_WFOG;
  if (k.fogKind == FOGKIND_VERTEX || k.fogKind == FOGKIND_SPECULAR) s += "out float v_fog;\n";
  // z / w is linear across the screen, so perspective correction would bend it; w itself needs
  // that correction and takes the default.
  if (k.fogKind == FOGKIND_TABLE) s += wfog ? "out float v_fogDepth;\n" : "noperspective out float v_fogDepth;\n";

  s += "void main() {\n";
  if (tl) {
    // Screen coordinates: pixel centres sit on integers, hence the half pixel.
    s += "  float w = a_pos.w > 0.0 ? 1.0 / a_pos.w : 1.0;\n";
    s += "  vec2 ndc = ((a_pos.xy + 0.5 - u_vp.xy) / u_vp.zw) * 2.0 - 1.0;\n";
    s += "  float zr = u_vpz.y - u_vpz.x;\n";
    // Takes the viewport's depth range back out: with 0.2 to 1.0, z = 0.6 gives 0.4 / 0.8 * 2 - 1
    // = 0. An empty range would divide by zero, so z then replaces the quotient.
    s += "  float zn = (zr != 0.0 ? (a_pos.z - u_vpz.x) / zr : a_pos.z) * 2.0 - 1.0;\n";
    s += "  gl_Position = vec4(ndc * w, zn * w, w);\n";
    s += l.diffuse >= 0 ? "  v_diffuse = a_diffuse;\n" : "  v_diffuse = vec4(1.0);\n";
    s += l.specular >= 0 ? "  v_specular = a_specular;\n" : "  v_specular = vec4(0.0);\n";
    if (k.fogKind == FOGKIND_SPECULAR) s += l.specular >= 0 ? "  v_fog = a_specular.a;\n" : "  v_fog = 1.0;\n";
    if (k.fogKind == FOGKIND_TABLE) s += wfog ? "  v_fogDepth = w;\n" : "  v_fogDepth = a_pos.z;\n";
  } else {
    s += "  vec4 p0 = vec4(a_pos.xyz, 1.0);\n";
    const bool hasNormal = l.normal >= 0;
    // n weights use n + 1 matrices. Blending needs both betas in the vertex and weights in the
    // key; comp has four letters, so n may not exceed 4.
    const uint32_t n = (l.betas && k.blendWeights) ? k.blendWeights : 0;
    if (n == 0) {
      s += "  vec4 P = u_wv[0] * p0;\n";
      s += hasNormal ? "  vec3 N = u_nm[0] * a_normal;\n" : "  vec3 N = vec3(0.0);\n";
    } else {
      // World i weighted by beta i; the last matrix takes what is left.
      static const char* comp = "xyzw";
      s += "  float wl = 1.0;\n  vec4 P = vec4(0.0);\n  vec3 N = vec3(0.0);\n";
      for (uint32_t i = 0; i < n; ++i) {
        AppendFormat(s, "  P += (u_wv[%u] * p0) * a_blend.%c;\n  wl -= a_blend.%c;\n", i, comp[i], comp[i]);
        if (hasNormal) AppendFormat(s, "  N += (u_nm[%u] * a_normal) * a_blend.%c;\n", i, comp[i]);
      }
      AppendFormat(s, "  P += (u_wv[%u] * p0) * wl;\n", n);
      if (hasNormal) AppendFormat(s, "  N += (u_nm[%u] * a_normal) * wl;\n", n);
    }
    // The guard matters because N is zero when the format has no normal, and normalize of a zero
    // vector is undefined.
    if (k.lighting & LIGHTF_NORMALIZE) s += "  if (dot(N, N) > 0.0) N = normalize(N);\n";
    s += "  vec4 c = u_proj * P;\n";
    s += GlslClipToGL("c");
    // Tested against P, the position before projection, so u_clip must hold planes in that same
    // space.
    if (k.clipPlanes)
      for (int i = 0; i < 6; ++i)
        if (k.clipPlanes & (1 << i)) AppendFormat(s, "  gl_ClipDistance[%d] = dot(u_clip[%d], P);\n", i, i);
    const char* vd = l.diffuse >= 0 ? "a_diffuse" : "vec4(1.0)";
    const char* vs = l.specular >= 0 ? "a_specular" : "vec4(0.0)";
    if (lit) {
      // matSources packs two bits per material colour: diffuse at 0, specular at 2, ambient at 4,
      // emissive at 6. A vertex colour the format lacks falls back to the material's uniform.
      auto source = [&](int shift, const char* material) -> std::string {
        const int src = (k.matSources >> shift) & 3;
        if (src == MCS_COLOR1 && l.diffuse >= 0) return "a_diffuse";
        if (src == MCS_COLOR2 && l.specular >= 0) return "a_specular";
        return material;
      };
      AppendFormat(s, "  vec4 mD = %s;\n  vec4 mS = %s;\n  vec4 mA = %s;\n  vec4 mE = %s;\n",
             source(0, "u_mDif").c_str(), source(2, "u_mSpe").c_str(), source(4, "u_mAmb").c_str(),
             source(6, "u_mEmi").c_str());
      s += "  vec3 amb = u_ambient.rgb;\n  vec3 dif = vec3(0.0);\n  vec3 spe = vec3(0.0);\n";
      const bool specular = k.lighting & LIGHTF_SPECULAR;
      if (specular)
        s += (k.lighting & LIGHTF_LOCALVIEWER) ? "  vec3 E = dot(P.xyz, P.xyz) > 0.0 ? normalize(-P.xyz) : vec3(0.0);\n"
                                               : "  vec3 E = vec3(0.0, 0.0, -1.0);\n";
      for (int i = 0; i < 8; ++i) {
        // Two bits per light slot, 0 for an empty one: a lightTypes of 9 puts type 1 in slot 0 and
        // type 2 in slot 1.
        const int type = (k.lightTypes >> (2 * i)) & 3;
        if (!type) continue;
        s += "  {\n";
        if (type == LIGHT_DIRECTIONAL) {
          AppendFormat(s, "    vec3 L = -u_lDir[%d];\n    float att = 1.0;\n", i);
        } else {
          // Beyond the range in u_lAtt.w the light gives nothing, its ambient part included.
          // Inside it, factors 1, 0 and 0.25 at distance 2 give 1 / (1 + 0 + 1) = 0.5.
          AppendFormat(s,
                 "    vec3 d = u_lPos[%d] - P.xyz;\n    float dist = length(d);\n"
                 "    vec3 L = dist > 0.0 ? d / dist : vec3(0.0);\n"
                 "    float att = dist <= u_lAtt[%d].w ? 1.0 / (u_lAtt[%d].x + u_lAtt[%d].y * dist + u_lAtt[%d].z * dist * dist) : 0.0;\n",
                 i, i, i, i, i);
          // Between the two cone cosines the light fades: with x = 0.9, y = 0.7 and z = 1, a rho
          // of 0.8 gives 0.5. Equal cosines never reach the division, as one of the first two
          // tests then holds.
          if (type == LIGHT_SPOT)
            AppendFormat(s,
                   "    float rho = dot(-L, u_lDir[%d]);\n"
                   "    float sp = rho > u_lSpot[%d].x ? 1.0 : (rho <= u_lSpot[%d].y ? 0.0 : "
                   "pow((rho - u_lSpot[%d].y) / (u_lSpot[%d].x - u_lSpot[%d].y), u_lSpot[%d].z));\n"
                   "    att *= sp;\n",
                   i, i, i, i, i, i, i);
        }
        // Ambient is added before the facing test, so a light also brightens sides turned away
        // from it.
        AppendFormat(s, "    amb += u_lAmb[%d].rgb * att;\n    float nl = dot(N, L);\n    if (nl > 0.0) {\n", i);
        AppendFormat(s, "      dif += u_lDif[%d].rgb * (nl * att);\n", i);
        if (specular)
          AppendFormat(s,
                 "      vec3 H = normalize(E + L);\n      float nh = max(dot(N, H), 0.0);\n"
                 "      spe += u_lSpe[%d].rgb * ((u_mPow > 0.0 ? pow(nh, u_mPow) : 1.0) * att);\n",
                 i);
        s += "    }\n  }\n";
      }
      s += "  v_diffuse = vec4(clamp(mE.rgb + mA.rgb * amb + mD.rgb * dif, 0.0, 1.0), clamp(mD.a, 0.0, 1.0));\n";
      s += specular ? "  v_specular = vec4(clamp(mS.rgb * spe, 0.0, 1.0), 0.0);\n" : "  v_specular = vec4(0.0);\n";
    } else {
      AppendFormat(s, "  v_diffuse = %s;\n  v_specular = %s;\n", vd, vs);
    }
    if (k.fogKind == FOGKIND_VERTEX) {
      const char* d = (k.fogFlags & FOGF_RANGE) ? "length(P.xyz)" : "P.z";
      AppendFormat(s, "  v_fog = %s;\n", GlslFogFactor(k.fogMode, d).c_str());
    }
    // c still holds the unconverted clip position, as GlslClipToGL writes gl_Position alone, so
    // c.z / c.w is depth on the 0..1 scale.
    if (k.fogKind == FOGKIND_TABLE) s += wfog ? "  v_fogDepth = c.w;\n" : "  v_fogDepth = c.z / c.w;\n";
    if (needNormal && !hasNormal) s += "  vec3 Ng = vec3(0.0);\n";
    else if (needNormal) s += "  vec3 Ng = N;\n";
    (void)needPos;
  }
  s += l.pointSize >= 0 ? "  gl_PointSize = a_psize;\n" : "  gl_PointSize = u_pointSize;\n";

  // Texture coordinates per stage.
  for (int i = 0; i < 8; ++i) {
    const StageKey& st = k.stages[i];
    if (!StageActive(st) || !st.sampler) continue;
    std::string in;
    uint32_t dim = 0;
    if (st.texGen && !tl) {
      dim = 3;
      if (st.texGen == 1) in = "vec4(Ng, 1.0)";
      else if (st.texGen == 2) in = "vec4(P.xyz, 1.0)";
      else in = "vec4(reflect(dot(P.xyz, P.xyz) > 0.0 ? normalize(P.xyz) : vec3(0.0, 0.0, 1.0), Ng), 1.0)";
      if (st.texGen == 3 && !(k.lighting & LIGHTF_LOCALVIEWER))
        in = "vec4(reflect(vec3(0.0, 0.0, 1.0), Ng), 1.0)";
    } else if (st.texSet < l.texCount) {
      dim = l.texDim[st.texSet];
      AppendFormat(in, "a_tc%d", st.texSet);
    } else {
      in = "vec4(0.0, 0.0, 0.0, 1.0)";
    }
    if (st.count && !tl && dim) {
      // The transform takes (u, 1, 0, 0), (u, v, 1, 0), (u, v, w, 1) or all four.
      std::string padded;
      // The 1 follows the last coordinate, so for a two-float set the matrix's third column acts
      // as the offset.
      if (dim == 1) padded = "vec4(" + in + ".x, 1.0, 0.0, 0.0)";
      else if (dim == 2) padded = "vec4(" + in + ".xy, 1.0, 0.0)";
      else if (dim == 3) padded = "vec4(" + in + ".xyz, 1.0)";
      else padded = in;
      AppendFormat(s, "  v_tc%d = u_tm[%d] * %s;\n", i, i, padded.c_str());
    } else {
      AppendFormat(s, "  v_tc%d = %s;\n", i, in.c_str());
    }
  }
  s += "}\n";
  return s;
}

namespace {

// Colour (rgb) or alpha expression of an argument.
std::string ArgExpr(uint8_t arg, int stage, bool alpha) {
  const char* base = "cur";
  switch (arg & TA_SELECTMASK) {
    case TA_DIFFUSE: base = "v_diffuse"; break;
    case TA_CURRENT: base = "cur"; break;
    case TA_TEXTURE: base = nullptr; break;
    case TA_TFACTOR: base = "u_tfactor"; break;
    case TA_SPECULAR: base = "v_specular"; break;
    case TA_TEMP: base = "tmp"; break;
    default: break;
  }
  std::string b = base ? base : "t" + std::to_string(stage);
  std::string e;
  if (alpha) e = b + ".a";
  else if (arg & TA_ALPHAREPLICATE) e = "vec3(" + b + ".a)";
  else e = b + ".rgb";
  if (arg & TA_COMPLEMENT) e = (alpha ? "(1.0 - " : "(vec3(1.0) - ") + e + ")";
  return e;
}

// The alpha of argument 1 for the colour operations that mix in an argument's alpha.
std::string ArgAlpha(uint8_t arg, int stage) { return ArgExpr(arg, stage, true); }

// Each argument is a plain member or already in parentheses, so it keeps its meaning inside a
// product. The result may leave 0..1 and may be a bare sum; callers wrap it in a constructor or
// clamp.
std::string OpExpr(uint8_t op, const StageKey& st, int stage, bool alpha) {
  const uint8_t* args = alpha ? st.alphaArg : st.colorArg;
  const std::string a0 = ArgExpr(args[0], stage, alpha), a1 = ArgExpr(args[1], stage, alpha),
                    a2 = ArgExpr(args[2], stage, alpha);
  const std::string ts = "t" + std::to_string(stage) + ".a";
  const char* one = alpha ? "1.0" : "vec3(1.0)";
  const char* half = alpha ? "0.5" : "vec3(0.5)";
  switch (op) {
    case TOP_SELECTARG1: return a1;
    case TOP_SELECTARG2: return a2;
    case TOP_MODULATE: return a1 + " * " + a2;
    case TOP_MODULATE2X: return "(" + a1 + " * " + a2 + ") * 2.0";
    case TOP_MODULATE4X: return "(" + a1 + " * " + a2 + ") * 4.0";
    case TOP_ADD: return a1 + " + " + a2;
    case TOP_ADDSIGNED: return a1 + " + " + a2 + " - " + half;
    case TOP_ADDSIGNED2X: return "(" + a1 + " + " + a2 + " - " + half + ") * 2.0";
    case TOP_SUBTRACT: return a1 + " - " + a2;
    case TOP_ADDSMOOTH: return a1 + " + " + a2 + " * (" + one + " - " + a1 + ")";
    case TOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", v_diffuse.a)";
    case TOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", " + ts + ")";
    case TOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", u_tfactor.a)";
    case TOP_BLENDTEXTUREALPHAPM: return a1 + " + " + a2 + " * (1.0 - " + ts + ")";
    case TOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", cur.a)";
    // These four mix colour with the alpha of argument 1's own source; asked for an alpha result,
    // they pass argument 1.
    case TOP_MODULATEALPHA_ADDCOLOR:
      return alpha ? a1 : a1 + " + " + ArgAlpha(st.colorArg[1], stage) + " * " + a2;
    case TOP_MODULATECOLOR_ADDALPHA:
      return alpha ? a1 : a1 + " * " + a2 + " + vec3(" + ArgAlpha(st.colorArg[1], stage) + ")";
    case TOP_MODULATEINVALPHA_ADDCOLOR:
      return alpha ? a1 : "(1.0 - " + ArgAlpha(st.colorArg[1], stage) + ") * " + a2 + " + " + a1;
    case TOP_MODULATEINVCOLOR_ADDALPHA:
      return alpha ? a1 : "(vec3(1.0) - " + a1 + ") * " + a2 + " + vec3(" + ArgAlpha(st.colorArg[1], stage) + ")";
    // Maps 0..1 to signed values: 4(a - 0.5)(b - 0.5) equals (2a - 1)(2b - 1), so 1 and 1 give 1
    // while 0 and 1 give -1.
    case TOP_DOTPRODUCT3:
      return alpha ? "4.0 * (" + a1 + " - 0.5) * (" + a2 + " - 0.5)"
                   : "vec3(4.0 * dot(" + a1 + " - vec3(0.5), " + a2 + " - vec3(0.5)))";
    case TOP_MULTIPLYADD: return a0 + " + " + a1 + " * " + a2;
    case TOP_LERP: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    default: return a1;  // premodulate and unknown operations pass argument 1
  }
}

}  // namespace

// Keeps two registers: cur, which starts as the diffuse colour, and tmp. A stage can read both but
// writes one, so a stage that targets tmp leaves cur for the next.
std::string FixedFragmentSource(const ProgramKey& k) {
  const char* interp = (k.flags & KEYF_FLAT) ? "flat " : "";
  const bool wfog = k.fogFlags & FOGF_WFOG;
  std::string s = "#version 330 core\n";
  AppendFormat(s, "%sin vec4 v_diffuse;\n%sin vec4 v_specular;\n", interp, interp);
  // Goes through all eight stages although the body stops at the first inactive one, so the inputs
  // match what the vertex shader declares.
  for (int i = 0; i < 8; ++i) {
    const StageKey& st = k.stages[i];
    if (!StageActive(st) || !st.sampler) continue;
    AppendFormat(s, "in vec4 v_tc%d;\n", i);
    const char* type = st.sampler == SAMPLER_CUBE ? "samplerCube" : st.sampler == SAMPLER_SHADOW ? "sampler2DShadow" : "sampler2D";
    AppendFormat(s, "uniform %s u_t%d;\n", type, i);
  }
  if (k.fogKind == FOGKIND_VERTEX || k.fogKind == FOGKIND_SPECULAR) s += "in float v_fog;\n";
  if (k.fogKind == FOGKIND_TABLE) s += wfog ? "in float v_fogDepth;\n" : "noperspective in float v_fogDepth;\n";
  for (UniformId u : {U_TFACTOR, U_BUMP, U_BUMPL, U_ALPHAREF, U_FOG, U_FOGCOLOR, U_DEPTHSCALE}) s += UniformDecl(u);
  s += "out vec4 o_color;\n";
  s += "void main() {\n  vec4 cur = v_diffuse;\n  vec4 tmp = vec4(0.0);\n";
  for (const StageKey& st : k.stages)
    if (st.colorOp == TOP_BUMPENVMAP || st.colorOp == TOP_BUMPENVMAPLUMINANCE) {
      s += "  vec2 bd = vec2(0.0);\n  float bl = 1.0;\n";
      break;
    }
  bool bumpPending = false, lumPending = false;
  for (int i = 0; i < 8; ++i) {
    const StageKey& st = k.stages[i];
    if (!StageActive(st)) break;
    AppendFormat(s, "  // stage %d\n", i);
    const std::string t = "t" + std::to_string(i);
    if (st.sampler) {
      const std::string tc = "v_tc" + std::to_string(i);
      // A projected stage divides by its last counted coordinate: a count of 3 on stage 0 appends
      // / v_tc0.z, and 0 counts as 4.
      const uint32_t count = st.count ? st.count : 4;
      const char last = "xyzw"[count - 1];
      std::string div = st.projected && count > 1 ? " / " + tc + "." + last : std::string();
      if (st.sampler == SAMPLER_2D) {
        AppendFormat(s, "  vec2 uv%d = %s.xy%s;\n", i, tc.c_str(), div.c_str());
        // The matrix belongs to the stage that read the offsets, hence i - 1.
        if (bumpPending)
          AppendFormat(s, "  uv%d += vec2(bd.x * u_bump[%d].x + bd.y * u_bump[%d].z, bd.x * u_bump[%d].y + bd.y * u_bump[%d].w);\n",
                 i, i - 1, i - 1, i - 1, i - 1);
        AppendFormat(s, "  vec4 %s = texture(u_t%d, uv%d);\n", t.c_str(), i, i);
        if (lumPending) AppendFormat(s, "  %s.rgb *= clamp(bl, 0.0, 1.0);\n", t.c_str());
      } else if (st.sampler == SAMPLER_CUBE) {
        AppendFormat(s, "  vec4 %s = texture(u_t%d, %s.xyz%s);\n", t.c_str(), i, tc.c_str(), div.c_str());
      } else {
        AppendFormat(s, "  vec3 sc%d = %s.xyz%s;\n", i, tc.c_str(), div.c_str());
        if (bumpPending)
          AppendFormat(s, "  sc%d.xy += vec2(bd.x * u_bump[%d].x + bd.y * u_bump[%d].z, bd.x * u_bump[%d].y + bd.y * u_bump[%d].w);\n",
                 i, i - 1, i - 1, i - 1, i - 1);
        // Sampling a shadow texture compares the scaled z and returns one float, spread here over
        // all four channels.
        AppendFormat(s, "  vec4 %s = vec4(texture(u_t%d, vec3(sc%d.xy, sc%d.z * u_depthScale[%d])));\n", t.c_str(), i, i,
               i, i);
      }
    } else {
      AppendFormat(s, "  vec4 %s = vec4(0.0, 0.0, 0.0, 1.0);\n", t.c_str());  // no texture: opaque black
    }
    // Cleared after this stage has sampled and before it may set them again, so an offset reaches
    // just the stage right after the bump stage.
    bumpPending = lumPending = false;
    const char* dest = st.resultTemp ? "tmp" : "cur";
    if (st.colorOp == TOP_BUMPENVMAP || st.colorOp == TOP_BUMPENVMAPLUMINANCE) {
      // The texture's (du, dv) moves the next stage's coordinates; the colour passes.
      AppendFormat(s, "  bd = %s.xy;\n  bl = %s.z * u_bumpL[%d].x + u_bumpL[%d].y;\n", t.c_str(), t.c_str(), i, i);
      bumpPending = true;
      lumPending = st.colorOp == TOP_BUMPENVMAPLUMINANCE;
      const std::string a = st.alphaOp ? OpExpr(st.alphaOp, st, i, true) : "cur.a";
      AppendFormat(s, "  %s = vec4(cur.rgb, clamp(%s, 0.0, 1.0));\n", dest, a.c_str());
      continue;
    }
    const std::string c = OpExpr(st.colorOp, st, i, false);
    // The dot product fills alpha too, so the stage's alpha operation is ignored here.
    if (st.colorOp == TOP_DOTPRODUCT3) {
      AppendFormat(s, "  %s = vec4(clamp(%s, 0.0, 1.0), 1.0);\n  %s.a = %s.r;\n", dest, c.c_str(), dest, dest);
    } else {
      const std::string a = st.alphaOp ? OpExpr(st.alphaOp, st, i, true) : "cur.a";
      // Clamping per stage is part of the result: 0.8 doubled and then halved by the next stage
      // ends at 0.5, not 0.8.
      AppendFormat(s, "  %s = clamp(vec4(%s, %s), 0.0, 1.0);\n", dest, c.c_str(), a.c_str());
    }
  }
  // Specular is added before fog so that fog covers highlights too; the alpha test reads the alpha
  // the stages left, as neither step changes it.
  s += "  vec4 col = cur;\n";
  if (k.flags & KEYF_SPECULARADD) s += "  col.rgb = clamp(col.rgb + v_specular.rgb, 0.0, 1.0);\n";
  if (k.fogKind == FOGKIND_TABLE) s += GlslFog("col", GlslFogFactor(k.fogMode, "v_fogDepth"));
  else if (k.fogKind == FOGKIND_VERTEX || k.fogKind == FOGKIND_SPECULAR) s += GlslFog("col", "v_fog");
  s += GlslAlphaTest(k.alphaFunc, "col");
  s += "  o_color = col;\n}\n";
  return s;
}

}  // namespace kes::gfx
