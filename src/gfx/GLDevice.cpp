// The graphics device over OpenGL 3.3 core.
//
// Pictures are kept top row first: every generated vertex shader flips y and moves vertices
// by half a pixel (Direct3D puts pixel centres on integer coordinates), so screen rows,
// texture rows and read-back rows all count from the top. The back buffer is a texture drawn
// through a framebuffer object; Present copies it to the front buffer, which GetFrontBuffer
// reads back, and shows it in the window (flipped there) unless the video is headless.
//
// States are stored as Direct3D numbers. A draw turns what changed into GL state, the
// fixed-function program of the current key (compiled once per key, cached) and the uniforms
// of the groups whose values moved since that program last saw them.
#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "gfx/Device.h"
#include "gfx/FixedFunction.h"
#include "gfx/GLResources.h"
#include "gfx/Multisample.h"
#include "gfx/Shader.h"
#include "gfx/StateBlock.h"
#include "platform/DebugLog.h"
#include "platform/GraphicsDriver.h"
#include "platform/Window.h"

namespace kes::gfx {
namespace {

// Dirty bits.
constexpr uint32_t D_KEY = 1, D_GLSTATE = 2, D_TARGET = 4, D_LIGHTSLOTS = 8;

// Uniform groups, each with a version the programs compare with.
enum Group { G_XFORM, G_VIEWPORT, G_LIGHT, G_TEXMAT, G_PIXEL, G_COUNT };

// What a render state affects.
constexpr uint8_t RS_KNOWN = 1, RS_KEY = 2, RS_GL = 4, RS_PIXEL = 8, RS_LIGHT = 16;

struct RenderStateTable {
  uint8_t flags[RENDERSTATE_COUNT] = {};
  RenderStateTable() {
    auto set = [&](RenderState s, uint8_t f) { flags[static_cast<uint32_t>(s)] = RS_KNOWN | f; };
    for (RenderState s : {RenderState::LinePattern, RenderState::LastPixel, RenderState::DitherEnable,
                          RenderState::ZVisible, RenderState::EdgeAntialias, RenderState::Clipping,
                          RenderState::SoftwareVertexProcessing, RenderState::PointSizeMin,
                          RenderState::PointSpriteEnable, RenderState::PointScaleEnable, RenderState::PointScaleA,
                          RenderState::PointScaleB, RenderState::PointScaleC, RenderState::MultisampleAntialias,
                          RenderState::MultisampleMask, RenderState::PatchEdgeStyle, RenderState::PatchSegments,
                          RenderState::DebugMonitorToken, RenderState::PointSizeMax,
                          RenderState::IndexedVertexBlendEnable, RenderState::TweenFactor,
                          RenderState::PositionOrder, RenderState::NormalOrder, RenderState::Wrap0,
                          RenderState::Wrap1, RenderState::Wrap2, RenderState::Wrap3, RenderState::Wrap4,
                          RenderState::Wrap5, RenderState::Wrap6, RenderState::Wrap7})
      set(s, 0);
    for (RenderState s : {RenderState::FogEnable, RenderState::SpecularEnable, RenderState::FogTableMode,
                          RenderState::RangeFogEnable, RenderState::Lighting, RenderState::FogVertexMode,
                          RenderState::ColorVertex, RenderState::LocalViewer, RenderState::NormalizeNormals,
                          RenderState::DiffuseMaterialSource, RenderState::SpecularMaterialSource,
                          RenderState::AmbientMaterialSource, RenderState::EmissiveMaterialSource,
                          RenderState::VertexBlend, RenderState::AlphaTestEnable, RenderState::AlphaFunc,
                          RenderState::ShadeMode})
      set(s, RS_KEY);
    set(RenderState::ClipPlaneEnable, RS_KEY | RS_GL);
    for (RenderState s : {RenderState::ZEnable, RenderState::FillMode, RenderState::ZWriteEnable,
                          RenderState::SrcBlend, RenderState::DestBlend, RenderState::CullMode, RenderState::ZFunc,
                          RenderState::AlphaBlendEnable, RenderState::ZBias, RenderState::StencilEnable,
                          RenderState::StencilFail, RenderState::StencilZFail, RenderState::StencilPass,
                          RenderState::StencilFunc, RenderState::StencilRef, RenderState::StencilMask,
                          RenderState::StencilWriteMask, RenderState::ColorWriteEnable, RenderState::BlendOp})
      set(s, RS_GL);
    for (RenderState s : {RenderState::FogColor, RenderState::FogStart, RenderState::FogEnd, RenderState::FogDensity,
                          RenderState::TextureFactor, RenderState::AlphaRef, RenderState::PointSize})
      set(s, RS_PIXEL);
    set(RenderState::Ambient, RS_LIGHT);
  }
};
const RenderStateTable kRs;

uint32_t RS(RenderState s) { return static_cast<uint32_t>(s); }
uint32_t TS(TextureStageState s) { return static_cast<uint32_t>(s); }

void DefaultRenderStates(uint32_t* rs, bool depth) {
  std::fill(rs, rs + RENDERSTATE_COUNT, 0u);
  rs[RS(RenderState::ZEnable)] = depth ? ZB_TRUE : ZB_FALSE;
  rs[RS(RenderState::FillMode)] = FILL_SOLID;
  rs[RS(RenderState::ShadeMode)] = SHADE_GOURAUD;
  rs[RS(RenderState::ZWriteEnable)] = 1;
  rs[RS(RenderState::LastPixel)] = 1;
  rs[RS(RenderState::SrcBlend)] = BLEND_ONE;
  rs[RS(RenderState::DestBlend)] = BLEND_ZERO;
  rs[RS(RenderState::CullMode)] = CULL_CCW;
  rs[RS(RenderState::ZFunc)] = CMP_LESSEQUAL;
  rs[RS(RenderState::AlphaFunc)] = CMP_ALWAYS;
  rs[RS(RenderState::FogStart)] = FloatBits(0.0f);
  rs[RS(RenderState::FogEnd)] = FloatBits(1.0f);
  rs[RS(RenderState::FogDensity)] = FloatBits(1.0f);
  rs[RS(RenderState::StencilFail)] = STENCILOP_KEEP;
  rs[RS(RenderState::StencilZFail)] = STENCILOP_KEEP;
  rs[RS(RenderState::StencilPass)] = STENCILOP_KEEP;
  rs[RS(RenderState::StencilFunc)] = CMP_ALWAYS;
  rs[RS(RenderState::StencilMask)] = 0xFFFFFFFF;
  rs[RS(RenderState::StencilWriteMask)] = 0xFFFFFFFF;
  rs[RS(RenderState::TextureFactor)] = 0xFFFFFFFF;
  rs[RS(RenderState::Clipping)] = 1;
  rs[RS(RenderState::Lighting)] = 1;
  rs[RS(RenderState::ColorVertex)] = 1;
  rs[RS(RenderState::LocalViewer)] = 1;
  rs[RS(RenderState::DiffuseMaterialSource)] = MCS_COLOR1;
  rs[RS(RenderState::SpecularMaterialSource)] = MCS_COLOR2;
  rs[RS(RenderState::PointSize)] = FloatBits(1.0f);
  rs[RS(RenderState::PointSizeMin)] = FloatBits(0.0f);
  rs[RS(RenderState::PointScaleA)] = FloatBits(1.0f);
  rs[RS(RenderState::MultisampleAntialias)] = 1;
  rs[RS(RenderState::MultisampleMask)] = 0xFFFFFFFF;
  rs[RS(RenderState::PatchSegments)] = FloatBits(1.0f);
  rs[RS(RenderState::PointSizeMax)] = FloatBits(64.0f);
  rs[RS(RenderState::ColorWriteEnable)] = 0xF;
  rs[RS(RenderState::BlendOp)] = BLENDOP_ADD;
  rs[RS(RenderState::PositionOrder)] = 3;
  rs[RS(RenderState::NormalOrder)] = 1;
}

void DefaultStageStates(uint32_t stage, uint32_t* tss) {
  std::fill(tss, tss + TEXTURESTAGESTATE_COUNT, 0u);
  tss[TS(TextureStageState::ColorOp)] = stage == 0 ? TOP_MODULATE : TOP_DISABLE;
  tss[TS(TextureStageState::ColorArg1)] = TA_TEXTURE;
  tss[TS(TextureStageState::ColorArg2)] = TA_CURRENT;
  tss[TS(TextureStageState::AlphaOp)] = stage == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
  tss[TS(TextureStageState::AlphaArg1)] = TA_TEXTURE;
  tss[TS(TextureStageState::AlphaArg2)] = TA_CURRENT;
  tss[TS(TextureStageState::TexCoordIndex)] = stage;
  tss[TS(TextureStageState::AddressU)] = TADDRESS_WRAP;
  tss[TS(TextureStageState::AddressV)] = TADDRESS_WRAP;
  tss[TS(TextureStageState::AddressW)] = TADDRESS_WRAP;
  tss[TS(TextureStageState::MagFilter)] = TEXF_POINT;
  tss[TS(TextureStageState::MinFilter)] = TEXF_POINT;
  tss[TS(TextureStageState::MipFilter)] = TEXF_NONE;
  tss[TS(TextureStageState::MaxAnisotropy)] = 1;
  tss[TS(TextureStageState::ColorArg0)] = TA_CURRENT;
  tss[TS(TextureStageState::AlphaArg0)] = TA_CURRENT;
  tss[TS(TextureStageState::ResultArg)] = TA_CURRENT;
}

enum class StageEffect : uint8_t { None, Key, Pixel, Sampler };
StageEffect StageStateEffect(uint32_t t) {
  switch (static_cast<TextureStageState>(t)) {
    case TextureStageState::ColorOp:
    case TextureStageState::ColorArg1:
    case TextureStageState::ColorArg2:
    case TextureStageState::AlphaOp:
    case TextureStageState::AlphaArg1:
    case TextureStageState::AlphaArg2:
    case TextureStageState::TexCoordIndex:
    case TextureStageState::TextureTransformFlags:
    case TextureStageState::ColorArg0:
    case TextureStageState::AlphaArg0:
    case TextureStageState::ResultArg:
      return StageEffect::Key;
    case TextureStageState::BumpEnvMat00:
    case TextureStageState::BumpEnvMat01:
    case TextureStageState::BumpEnvMat10:
    case TextureStageState::BumpEnvMat11:
    case TextureStageState::BumpEnvLScale:
    case TextureStageState::BumpEnvLOffset:
      return StageEffect::Pixel;
    case TextureStageState::AddressU:
    case TextureStageState::AddressV:
    case TextureStageState::AddressW:
    case TextureStageState::BorderColor:
    case TextureStageState::MagFilter:
    case TextureStageState::MinFilter:
    case TextureStageState::MipFilter:
    case TextureStageState::MipMapLodBias:
    case TextureStageState::MaxMipLevel:
    case TextureStageState::MaxAnisotropy:
      return StageEffect::Sampler;
    default:
      return StageEffect::None;
  }
}

bool KnownStageState(uint32_t t) { return t >= 1 && t < TEXTURESTAGESTATE_COUNT && t != 12; }

int XfIndex(TransformState s) {
  const uint32_t v = static_cast<uint32_t>(s);
  if (v == 2) return XF_VIEW;
  if (v == 3) return XF_PROJECTION;
  if (v >= 16 && v < 24) return static_cast<int>(XF_TEXTURE0 + v - 16);
  if (v >= 256 && v < 260) return static_cast<int>(XF_WORLD0 + v - 256);
  return -1;
}

void ArgbToFloats(uint32_t c, float* out) {
  out[0] = static_cast<float>((c >> 16) & 255) / 255.0f;
  out[1] = static_cast<float>((c >> 8) & 255) / 255.0f;
  out[2] = static_cast<float>(c & 255) / 255.0f;
  out[3] = static_cast<float>(c >> 24) / 255.0f;
}

GLenum GLBlend(uint32_t b) {
  switch (b) {
    case BLEND_ZERO: return GL_ZERO;
    case BLEND_ONE: return GL_ONE;
    case BLEND_SRCCOLOR: return GL_SRC_COLOR;
    case BLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case BLEND_SRCALPHA: return GL_SRC_ALPHA;
    case BLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case BLEND_DESTALPHA: return GL_DST_ALPHA;
    case BLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case BLEND_DESTCOLOR: return GL_DST_COLOR;
    case BLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case BLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
  }
}

GLenum GLCompare(uint32_t c) {
  switch (c) {
    case CMP_NEVER: return GL_NEVER;
    case CMP_LESS: return GL_LESS;
    case CMP_EQUAL: return GL_EQUAL;
    case CMP_LESSEQUAL: return GL_LEQUAL;
    case CMP_GREATER: return GL_GREATER;
    case CMP_NOTEQUAL: return GL_NOTEQUAL;
    case CMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

GLenum GLStencilOp(uint32_t op) {
  switch (op) {
    case STENCILOP_ZERO: return GL_ZERO;
    case STENCILOP_REPLACE: return GL_REPLACE;
    case STENCILOP_INCRSAT: return GL_INCR;
    case STENCILOP_DECRSAT: return GL_DECR;
    case STENCILOP_INVERT: return GL_INVERT;
    case STENCILOP_INCR: return GL_INCR_WRAP;
    case STENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

GLenum GLAddress(uint32_t a) {
  switch (a) {
    case TADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case TADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case TADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case TADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
  }
}

bool PrimitiveInfo(PrimitiveType type, uint32_t count, GLenum* mode, uint32_t* vertices) {
  switch (type) {
    case PrimitiveType::PointList: *mode = GL_POINTS; *vertices = count; break;
    case PrimitiveType::LineList: *mode = GL_LINES; *vertices = count * 2; break;
    case PrimitiveType::LineStrip: *mode = GL_LINE_STRIP; *vertices = count + 1; break;
    case PrimitiveType::TriangleList: *mode = GL_TRIANGLES; *vertices = count * 3; break;
    case PrimitiveType::TriangleStrip: *mode = GL_TRIANGLE_STRIP; *vertices = count + 2; break;
    case PrimitiveType::TriangleFan: *mode = GL_TRIANGLE_FAN; *vertices = count + 2; break;
    default: return false;
  }
  return count > 0;
}

struct Program {
  GLuint id = 0;
  GLint wv = -1, nm = -1, proj = -1, vp = -1, vpz = -1, tm = -1, pointSize = -1, fog = -1;
  GLint lDif = -1, lSpe = -1, lAmb = -1, lPos = -1, lDir = -1, lAtt = -1, lSpot = -1;
  GLint mDif = -1, mAmb = -1, mSpe = -1, mEmi = -1, mPow = -1, ambient = -1, clip = -1;
  GLint tfactor = -1, bump = -1, bumpL = -1, alphaRef = -1, fogColor = -1, depthScale = -1;
  GLint vsConst = -1, psConst = -1;
  uint8_t clipPlanes = 0;
  uint64_t seen[G_COUNT] = {};
};

// Uniform values of each group, ready to upload.
struct UniformData {
  float wv[4][16], nm[4][9], proj[16], clip[6][4];
  float vp[4], vpz[2];
  float lDif[8][4], lSpe[8][4], lAmb[8][4], lPos[8][3], lDir[8][3], lAtt[8][4], lSpot[8][3];
  float mDif[4], mAmb[4], mSpe[4], mEmi[4], mPow, ambient[4];
  float tm[8][16];
  float tfactor[4], bump[8][4], bumpL[8][2], alphaRef, fog[4], fogColor[3], pointSize, depthScale[8];
};

GLuint Compile(GLenum type, const std::string& src, std::string* log) {
  GLuint s = glCreateShader(type);
  const char* p = src.c_str();
  glShaderSource(s, 1, &p, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buf[2048];
    glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
    *log = buf;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

// Copy of a vertex or index buffer on the card.
class GLBuffer final : public GpuBuffer {
 public:
  GLBuffer(std::shared_ptr<DeviceLife> life, Buffer* owner) : life_(std::move(life)), owner_(owner) {
    glGenBuffers(1, &name);
  }
  ~GLBuffer() override {
    if (!life_->alive) return;
    if (life_->bufferGone) life_->bufferGone(owner_, name);
    glDeleteBuffers(1, &name);
  }
  GLuint name = 0;

 private:
  std::shared_ptr<DeviceLife> life_;
  Buffer* owner_;
};

// A buffer for vertices and indices drawn from memory, written without waiting for the
// card and renewed when full.
struct StreamRing {
  GLuint name = 0;
  GLenum target = GL_ARRAY_BUFFER;
  size_t size = 0, pos = 0;

  void Init(GLenum t, size_t bytes) {
    target = t;
    size = bytes;
    glGenBuffers(1, &name);
    glBindBuffer(target, name);
    glBufferData(target, static_cast<GLsizeiptr>(size), nullptr, GL_STREAM_DRAW);
  }
  // Writes bytes at a multiple of align and returns the offset.
  size_t Write(const void* data, size_t bytes, size_t align) {
    glBindBuffer(target, name);
    size_t at = (pos + align - 1) / align * align;
    if (at + bytes > size) {
      if (bytes > size) size = std::max(bytes, size * 2);
      glBufferData(target, static_cast<GLsizeiptr>(size), nullptr, GL_STREAM_DRAW);
      at = 0;
    }
    void* p = glMapBufferRange(target, static_cast<GLintptr>(at), static_cast<GLsizeiptr>(bytes),
                               GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
    if (p) {
      std::memcpy(p, data, bytes);
      glUnmapBuffer(target);
    }
    pos = at + bytes;
    return at;
  }
};

struct LightEntry {
  Light light;
  bool enabled = false;
};

Light DefaultLight() {
  Light l;
  l.type = LIGHT_DIRECTIONAL;
  l.diffuse = {1, 1, 1, 0};
  l.direction = {0, 0, 1};
  return l;
}

bool ValidLight(const Light& l) {
  if (l.type != LIGHT_POINT && l.type != LIGHT_SPOT && l.type != LIGHT_DIRECTIONAL) return false;
  if (l.type == LIGHT_DIRECTIONAL || l.type == LIGHT_SPOT)
    if (l.direction.x == 0 && l.direction.y == 0 && l.direction.z == 0) return false;
  if (l.type != LIGHT_DIRECTIONAL) {
    if (!(l.range >= 0.0f) || l.attenuation0 < 0 || l.attenuation1 < 0 || l.attenuation2 < 0) return false;
  }
  if (l.type == LIGHT_SPOT && (l.theta < 0 || l.phi < l.theta || l.phi > 3.1415927f)) return false;
  return true;
}

class GLDevice final : public Device {
 public:
  GLDevice(Window& window, SDL_GLContext context, const PresentParams& params, const Caps& caps)
      : window_(window), context_(context), params_(params), caps_(caps), life_(std::make_shared<DeviceLife>()) {
    life_->device = this;
    life_->bufferGone = [this](Buffer* b, GLuint name) { ForgetBuffer(b, name); };
    life_->textureGone = [this](GLuint name) {
      for (GLuint& t : boundTexture_)
        if (t == name) t = 0;
    };
  }

  ~GLDevice() override {
    SDL_GL_MakeCurrent(window_.Handle(), context_);
    for (auto& [handle, block] : blocks_) (void)handle, block.reset();
    if (recording_) recording_.reset();
    ReleaseDeviceReferences();
    backBuffer_.reset();
    autoDepth_.reset();
    multisample_.Release();
    for (auto& [key, prog] : programs_) glDeleteProgram(prog->id);
    programs_.clear();
    DestroyFront();
    GLuint fbos[] = {drawFbo_, readFbo_, presentFbo_};
    glDeleteFramebuffers(3, fbos);
    glDeleteSamplers(MAX_TEXTURE_STAGES, samplers_);
    glDeleteBuffers(1, &vertexRing_.name);
    glDeleteBuffers(1, &indexRing_.name);
    glDeleteVertexArrays(1, &vao_);
    life_->alive = false;
    SDL_GL_DeleteContext(context_);
  }

  Result Init() {
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glGenFramebuffers(1, &drawFbo_);
    glGenFramebuffers(1, &readFbo_);
    glGenFramebuffers(1, &presentFbo_);
    glGenSamplers(MAX_TEXTURE_STAGES, samplers_);
    for (uint32_t i = 0; i < MAX_TEXTURE_STAGES; ++i) glBindSampler(i, samplers_[i]);
    vertexRing_.Init(GL_ARRAY_BUFFER, 4 << 20);
    indexRing_.Init(GL_ELEMENT_ARRAY_BUFFER, 1 << 20);
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    glEnable(GL_PROGRAM_POINT_SIZE);
    glDisable(GL_DITHER);
    glFrontFace(GL_CCW);
    // llvmpipe's anisotropic sampling blurs a texture drawn at its own size (a checkerboard comes out
    // grey), where the filter must give the texels themselves; there it samples as linear.
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const bool blursUnscaled = renderer && std::strstr(renderer, "llvmpipe");
    anisotropy_ = !blursUnscaled && (epoxy_gl_version() >= 46 ||
                                     epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                                     epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic"));
    if (!BuildBuffers()) return res::NOTAVAILABLE;
    ResetStates();
    ApplySwapInterval();
    return res::OK;
  }

  // ---------------------------------------------------------------- device life

  Result TestCooperativeLevel() override {
    UpdateLossState();
    switch (state_) {
      case State::Lost: return res::DEVICELOST;
      case State::NotReset: return res::DEVICENOTRESET;
      default: return res::OK;
    }
  }

  Result Reset(const PresentParams& params) override {
    UpdateLossState();
    if (state_ == State::Lost) return res::DEVICELOST;
    if (params.backBufferWidth == 0 || params.backBufferHeight == 0) return res::INVALIDCALL;
    // The device lets go of what it holds, and every state returns to its default.
    recording_.reset();
    ReleaseDeviceReferences();
    ResetStates();
    if (ResetBoundResources() > 0) return res::INVALIDCALL;
    params_ = params;
    inScene_ = false;
    if (!BuildBuffers()) {
      state_ = State::NotReset;
      return res::NOTAVAILABLE;
    }
    ApplySwapInterval();
    state_ = State::Usable;
    return res::OK;
  }

  Result BeginScene() override {
    if (inScene_) return res::INVALIDCALL;
    inScene_ = true;
    return res::OK;
  }

  Result EndScene() override {
    if (!inScene_) return res::INVALIDCALL;
    inScene_ = false;
    return res::OK;
  }

  Result Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
               uint32_t stencil) override {
    if ((count && !rects) || (!count && rects)) return res::INVALIDCALL;
    if ((flags & (CLEAR_ZBUFFER | CLEAR_STENCIL)) && !rtDepth_) return res::INVALIDCALL;
    if ((flags & CLEAR_STENCIL) && !IsStencilFormat(rtDepth_->GetFormat())) return res::INVALIDCALL;
    BindTarget();
    GLbitfield mask = 0;
    if (flags & CLEAR_TARGET) {
      mask |= GL_COLOR_BUFFER_BIT;
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      float c[4];
      ArgbToFloats(color, c);
      glClearColor(c[0], c[1], c[2], c[3]);
    }
    if (flags & CLEAR_ZBUFFER) {
      mask |= GL_DEPTH_BUFFER_BIT;
      glDepthMask(GL_TRUE);
      glClearDepth(std::clamp(z, 0.0f, 1.0f));
    }
    if (flags & CLEAR_STENCIL) {
      mask |= GL_STENCIL_BUFFER_BIT;
      glStencilMask(0xFF);
      glClearStencil(static_cast<GLint>(stencil & 0xFF));
    }
    if (!mask) return res::OK;
    glEnable(GL_SCISSOR_TEST);
    // The clear covers the viewport, intersected with each rectangle when some are given.
    const int vx1 = static_cast<int>(viewport_.x), vy1 = static_cast<int>(viewport_.y);
    const int vx2 = vx1 + static_cast<int>(viewport_.width), vy2 = vy1 + static_cast<int>(viewport_.height);
    auto clearRect = [&](int x1, int y1, int x2, int y2) {
      x1 = std::max(x1, vx1);
      y1 = std::max(y1, vy1);
      x2 = std::min(x2, vx2);
      y2 = std::min(y2, vy2);
      if (x2 <= x1 || y2 <= y1) return;
      glScissor(x1, y1, x2 - x1, y2 - y1);
      glClear(mask);
    };
    if (count == 0) {
      clearRect(vx1, vy1, vx2, vy2);
    } else {
      for (uint32_t i = 0; i < count; ++i) clearRect(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    }
    glDisable(GL_SCISSOR_TEST);
    // The masks above override the states: put them back at the next draw.
    applied_.valid = false;
    dirty_ |= D_GLSTATE;
    return res::OK;
  }

  Result SetViewport(const Viewport& v) override {
    if (recording_) {
      recording_->viewportSet = true;
      recording_->viewport = v;
      return res::OK;
    }
    return DoSetViewport(v);
  }

  Result GetViewport(Viewport* v) override {
    if (!v) return res::INVALIDCALL;
    *v = viewport_;
    return res::OK;
  }

  Result Present() override {
    UpdateLossState();
    if (state_ != State::Usable) return res::DEVICELOST;
    const auto w = static_cast<GLint>(params_.backBufferWidth), h = static_cast<GLint>(params_.backBufferHeight);
    if (multisample_.Active()) multisample_.Resolve(presentFbo_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, presentFbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frontFbo_);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (!VideoIsHeadless()) {
      int dw = 0, dh = 0;
      SDL_GL_GetDrawableSize(window_.Handle(), &dw, &dh);
      // Keep the picture's aspect: scale to fit and centre, bars in black.
      int outW = dw, outH = static_cast<int>(static_cast<int64_t>(dw) * h / w);
      if (outH > dh) {
        outH = dh;
        outW = static_cast<int>(static_cast<int64_t>(dh) * w / h);
      }
      const int ox = (dw - outW) / 2, oy = (dh - outH) / 2;
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      glBlitFramebuffer(0, 0, w, h, ox, oy + outH, ox + outW, oy, GL_COLOR_BUFFER_BIT,
                        (outW == w && outH == h) ? GL_NEAREST : GL_LINEAR);
      SDL_GL_SwapWindow(window_.Handle());
      applied_.valid = false;
      dirty_ |= D_GLSTATE;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, drawFbo_);
    return res::OK;
  }

  // ---------------------------------------------------------------- resources

  Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                            std::unique_ptr<VertexBuffer>* out) override {
    if (!out || length == 0 || (fvf && length < VertexSize(fvf))) return res::INVALIDCALL;
    *out = std::make_unique<VertexBuffer>(length, usage, fvf, pool);
    return res::OK;
  }

  Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                           std::unique_ptr<IndexBuffer>* out) override {
    if (!out || length == 0 || (format != FMT_INDEX16 && format != FMT_INDEX32)) return res::INVALIDCALL;
    *out = std::make_unique<IndexBuffer>(length, usage, format, pool);
    return res::OK;
  }

  Result CreateImageSurface(uint32_t width, uint32_t height, Format format,
                            std::unique_ptr<Surface>* out) override {
    if (!out || width == 0 || height == 0 || BytesPerPixel(format) == 0) return res::INVALIDCALL;
    if (static_cast<uint64_t>(width) * height * BytesPerPixel(format) > (1ull << 31)) return res::E_OUTOFMEMORY_;
    *out = std::make_unique<Surface>(width, height, format);
    return res::OK;
  }

  Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool,
                       std::shared_ptr<Texture>* out) override {
    if (!out) return res::INVALIDCALL;
    const Result r = CheckTextureArgs(width, height, &levels, usage, format, pool, false);
    if (Failed(r)) return r;
    auto image = std::make_unique<GpuImage>(life_, false, width, height, levels, format, usage, pool,
                                            pool == Pool::Default);
    if (!image->Valid()) return res::OUTOFVIDEOMEMORY;
    *out = std::make_shared<GLTexture>(width, height, levels, usage, format, pool, std::move(image));
    return res::OK;
  }

  Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                           std::shared_ptr<CubeTexture>* out) override {
    if (!out || !(caps_.textureCaps & TEXTURECAPS_CUBEMAP) || IsDepthFormat(format)) return res::INVALIDCALL;
    const Result r = CheckTextureArgs(edge, edge, &levels, usage, format, pool, true);
    if (Failed(r)) return r;
    auto image = std::make_unique<GpuImage>(life_, true, edge, edge, levels, format, usage, pool, pool == Pool::Default);
    if (!image->Valid()) return res::OUTOFVIDEOMEMORY;
    *out = std::make_shared<GLCubeTexture>(edge, levels, usage, format, pool, std::move(image));
    return res::OK;
  }

  Result CreateRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t, bool,
                            std::shared_ptr<Surface>* out) override {
    if (!out || width == 0 || height == 0 || Failed(CheckDeviceFormat(USAGE_RENDERTARGET, ResourceType::Surface, format)))
      return res::INVALIDCALL;
    return MakeSurface(width, height, format, USAGE_RENDERTARGET, true, out);
  }

  Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t,
                                   std::shared_ptr<Surface>* out) override {
    if (!out || width == 0 || height == 0 || Failed(CheckDeviceFormat(USAGE_DEPTHSTENCIL, ResourceType::Surface, format)))
      return res::INVALIDCALL;
    return MakeSurface(width, height, format, USAGE_DEPTHSTENCIL, true, out);
  }

  Result CopyRects(Surface* src, const Rect* rects, uint32_t count, Surface* dst, const int32_t* points) override {
    if (!src || !dst || src == dst || src->GetFormat() != dst->GetFormat() || (count && !rects)) return res::INVALIDCALL;
    const Rect whole{0, 0, static_cast<int32_t>(src->Width()), static_cast<int32_t>(src->Height())};
    if (count == 0) {
      rects = &whole;
      count = 1;
    }
    const uint32_t block = BlockBytes(src->GetFormat());
    const uint32_t unit = block ? 4 : 1, bytes = block ? block : BytesPerPixel(src->GetFormat());
    for (uint32_t i = 0; i < count; ++i) {
      const Rect& r = rects[i];
      const int32_t dx = points ? points[2 * i] : r.x1, dy = points ? points[2 * i + 1] : r.y1;
      const Rect d{dx, dy, dx + (r.x2 - r.x1), dy + (r.y2 - r.y1)};
      LockedRect ls, ld;
      if (Failed(src->LockRect(&ls, &r, LOCK_READONLY))) return res::INVALIDCALL;
      if (Failed(dst->LockRect(&ld, &d, 0))) {
        src->UnlockRect();
        return res::INVALIDCALL;
      }
      const uint32_t rows = static_cast<uint32_t>(r.y2 - r.y1 + unit - 1) / unit;
      const uint32_t rowBytes = static_cast<uint32_t>(r.x2 - r.x1 + unit - 1) / unit * bytes;
      for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(static_cast<uint8_t*>(ld.bits) + static_cast<size_t>(y) * ld.pitch,
                    static_cast<const uint8_t*>(ls.bits) + static_cast<size_t>(y) * ls.pitch, rowBytes);
      dst->UnlockRect();
      src->UnlockRect();
    }
    return res::OK;
  }

  Result GetFrontBuffer(Surface* dest) override {
    if (!dest || dest->GetFormat() != Format::A8R8G8B8 || dest->Locked() || !dest->Data() ||
        dest->Width() < params_.backBufferWidth || dest->Height() < params_.backBufferHeight)
      return res::INVALIDCALL;
    if (state_ == State::Lost) return res::DEVICELOST;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frontFbo_);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(dest->Pitch() / 4));
    glReadPixels(0, 0, static_cast<GLsizei>(params_.backBufferWidth), static_cast<GLsizei>(params_.backBufferHeight),
                 GL_BGRA, GL_UNSIGNED_BYTE, dest->Data());
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, drawFbo_);
    return res::OK;
  }

  Result GetBackBuffer(uint32_t index, BackBufferType, std::shared_ptr<Surface>* out) override {
    if (!out || index != 0) return res::INVALIDCALL;
    *out = backBuffer_;
    return res::OK;
  }

  // ---------------------------------------------------------------- render target

  Result SetRenderTarget(Surface* color, Surface* depth) override {
    std::shared_ptr<Surface> c = color ? color->weak_from_this().lock() : rtColor_;
    std::shared_ptr<Surface> d = depth ? depth->weak_from_this().lock() : nullptr;
    if (!c || !c->Gpu() || !(c->Usage() & USAGE_RENDERTARGET)) return res::INVALIDCALL;
    if (depth && (!d || !d->Gpu() || !(d->Usage() & USAGE_DEPTHSTENCIL))) return res::INVALIDCALL;
    if (d && (d->Width() < c->Width() || d->Height() < c->Height())) return res::INVALIDCALL;
    const bool hadDepth = rtDepth_ != nullptr, hasStencil = d && IsStencilFormat(d->GetFormat());
    const bool hadStencil = rtDepth_ && IsStencilFormat(rtDepth_->GetFormat());
    rtColor_ = std::move(c);
    rtDepth_ = std::move(d);
    dirty_ |= D_TARGET;
    if (hadDepth != (rtDepth_ != nullptr) || hadStencil != hasStencil) dirty_ |= D_GLSTATE;
    return DoSetViewport({0, 0, rtColor_->Width(), rtColor_->Height(), 0.0f, 1.0f});
  }

  Result GetRenderTarget(std::shared_ptr<Surface>* out) override {
    if (!out) return res::INVALIDCALL;
    *out = rtColor_;
    return res::OK;
  }

  Result GetDepthStencilSurface(std::shared_ptr<Surface>* out) override {
    if (!out) return res::INVALIDCALL;
    *out = rtDepth_;
    return rtDepth_ ? res::OK : res::NOTFOUND;
  }

  // ---------------------------------------------------------------- states

  Result SetRenderState(RenderState state, uint32_t value) override {
    const uint32_t s = RS(state);
    if (s >= RENDERSTATE_COUNT || !kRs.flags[s]) return res::INVALIDCALL;
    if (recording_) {
      recording_->rsSet.set(s);
      recording_->rs[s] = value;
      return res::OK;
    }
    DoSetRenderState(s, value);
    return res::OK;
  }

  Result GetRenderState(RenderState state, uint32_t* value) override {
    const uint32_t s = RS(state);
    if (!value || s >= RENDERSTATE_COUNT || !kRs.flags[s]) return res::INVALIDCALL;
    *value = rs_[s];
    return res::OK;
  }

  Result SetTextureStageState(uint32_t stage, TextureStageState type, uint32_t value) override {
    const uint32_t t = TS(type);
    if (stage >= MAX_TEXTURE_STAGES || !KnownStageState(t)) return res::INVALIDCALL;
    if (recording_) {
      recording_->tssSet[stage].set(t);
      recording_->tss[stage][t] = value;
      return res::OK;
    }
    DoSetStageState(stage, t, value);
    return res::OK;
  }

  Result GetTextureStageState(uint32_t stage, TextureStageState type, uint32_t* value) override {
    const uint32_t t = TS(type);
    if (!value || stage >= MAX_TEXTURE_STAGES || !KnownStageState(t)) return res::INVALIDCALL;
    *value = tss_[stage][t];
    return res::OK;
  }

  Result SetTexture(uint32_t stage, BaseTexture* texture) override {
    if (stage >= MAX_TEXTURE_STAGES) return res::INVALIDCALL;
    std::shared_ptr<BaseTexture> t = texture ? texture->shared_from_this() : nullptr;
    if (recording_) {
      recording_->textureSet.set(stage);
      recording_->textures[stage] = std::move(t);
      return res::OK;
    }
    DoSetTexture(stage, std::move(t));
    return res::OK;
  }

  Result GetTexture(uint32_t stage, std::shared_ptr<BaseTexture>* out) override {
    if (!out || stage >= MAX_TEXTURE_STAGES) return res::INVALIDCALL;
    *out = textures_[stage];
    return res::OK;
  }

  Result SetTransform(TransformState state, const Mat4& m) override {
    const int i = XfIndex(state);
    if (i < 0) return res::INVALIDCALL;
    if (recording_) {
      recording_->xfSet.set(static_cast<size_t>(i));
      recording_->xf[i] = m;
      return res::OK;
    }
    DoSetTransform(i, m);
    return res::OK;
  }

  Result GetTransform(TransformState state, Mat4* m) override {
    const int i = XfIndex(state);
    if (i < 0 || !m) return res::INVALIDCALL;
    *m = xf_[i];
    return res::OK;
  }

  Result MultiplyTransform(TransformState state, const Mat4& m) override {
    const int i = XfIndex(state);
    if (i < 0) return res::INVALIDCALL;
    return SetTransform(state, Multiply(m, xf_[i]));
  }

  Result SetLight(uint32_t index, const Light& light) override {
    if (!ValidLight(light)) return res::INVALIDCALL;
    if (recording_) {
      recording_->lights[index] = light;
      return res::OK;
    }
    DoSetLight(index, light);
    return res::OK;
  }

  Result GetLight(uint32_t index, Light* light) override {
    auto it = lights_.find(index);
    if (!light || it == lights_.end()) return res::INVALIDCALL;
    *light = it->second.light;
    return res::OK;
  }

  Result LightEnable(uint32_t index, bool enable) override {
    if (recording_) {
      recording_->lightEnables[index] = enable;
      return res::OK;
    }
    DoLightEnable(index, enable);
    return res::OK;
  }

  Result GetLightEnable(uint32_t index, bool* enable) override {
    auto it = lights_.find(index);
    if (!enable || it == lights_.end()) return res::INVALIDCALL;
    *enable = it->second.enabled;
    return res::OK;
  }

  Result SetMaterial(const Material& m) override {
    if (recording_) {
      recording_->materialSet = true;
      recording_->material = m;
      return res::OK;
    }
    material_ = m;
    stale_[G_LIGHT] = true;
    return res::OK;
  }

  Result GetMaterial(Material* m) override {
    if (!m) return res::INVALIDCALL;
    *m = material_;
    return res::OK;
  }

  Result SetClipPlane(uint32_t index, const float plane[4]) override {
    if (index >= 6 || !plane) return res::INVALIDCALL;
    if (recording_) {
      recording_->clipSet.set(index);
      std::memcpy(recording_->clip[index], plane, sizeof(float) * 4);
      return res::OK;
    }
    std::memcpy(clip_[index], plane, sizeof(float) * 4);
    stale_[G_XFORM] = true;
    return res::OK;
  }

  Result GetClipPlane(uint32_t index, float plane[4]) override {
    if (index >= 6 || !plane) return res::INVALIDCALL;
    std::memcpy(plane, clip_[index], sizeof(float) * 4);
    return res::OK;
  }

  Result CreateVertexShader(const uint32_t* declaration, size_t declarationWords, const uint32_t* function,
                            size_t functionWords, uint32_t /*usage*/, uint32_t* handle) override {
    if (!declaration || !function || !handle) return res::INVALIDCALL;
    VertexShaderObject o;
    Result r = ParseVertexDeclaration(declaration, declarationWords, &o.declaration);
    if (r != res::OK) return r;
    for (const VertexElement& e : o.declaration.elements)
      if (e.stream != 0) return res::INVALIDCALL;
    r = ParseVertexShader(function, functionWords, &o.code);
    if (r != res::OK) return r;
    nextVertexShader_ += 2;
    *handle = nextVertexShader_;
    vertexShaders_.emplace(*handle, std::move(o));
    return res::OK;
  }

  // Deletes the cached programs whose key matches (those built for a deleted shader).
  template <class Match>
  void DropPrograms(Match match) {
    for (auto p = programs_.begin(); p != programs_.end();) {
      if (!match(p->first)) {
        ++p;
        continue;
      }
      if (program_ == p->second.get()) program_ = nullptr;
      glDeleteProgram(p->second->id);
      p = programs_.erase(p);
    }
  }

  Result DeleteVertexShader(uint32_t handle) override {
    auto it = vertexShaders_.find(handle);
    if (it == vertexShaders_.end()) return res::INVALIDCALL;
    DropPrograms([handle](const ProgramKey& k) { return k.vertexShader == handle; });
    vertexShaders_.erase(it);
    if (vertexShader_ == handle) {
      vertexShader_ = 0;
      layout_ = LayoutOf(0);
      attr_.fvf = ~0u;
    }
    dirty_ |= D_KEY;
    return res::OK;
  }

  Result CreatePixelShader(const uint32_t* function, size_t functionWords, uint32_t* handle) override {
    if (!function || !handle) return res::INVALIDCALL;
    PixelShaderObject o;
    const Result r = ParsePixelShader(function, functionWords, &o.code);
    if (r != res::OK) return r;
    o.defs = PixelShaderDefs(function, functionWords);
    *handle = ++nextPixelShader_;
    pixelShaders_.emplace(*handle, std::move(o));
    return res::OK;
  }

  Result DeletePixelShader(uint32_t handle) override {
    auto it = pixelShaders_.find(handle);
    if (it == pixelShaders_.end()) return res::INVALIDCALL;
    DropPrograms([handle](const ProgramKey& k) { return k.pixelShader == handle; });
    pixelShaders_.erase(it);
    if (pixelShader_ == handle) pixelShader_ = 0;
    dirty_ |= D_KEY;
    return res::OK;
  }

  Result SetVertexShader(uint32_t handle) override {
    if ((handle & FVF_RESERVED0) && !vertexShaders_.count(handle)) return res::INVALIDCALL;
    if (recording_) {
      recording_->vertexShaderSet = true;
      recording_->vertexShader = handle;
      return res::OK;
    }
    DoSetVertexShader(handle);
    return res::OK;
  }

  Result GetVertexShader(uint32_t* handle) override {
    if (!handle) return res::INVALIDCALL;
    *handle = vertexShader_;
    return res::OK;
  }

  Result SetPixelShader(uint32_t handle) override {
    if (handle != 0 && !pixelShaders_.count(handle)) return res::INVALIDCALL;
    if (recording_) {
      recording_->pixelShaderSet = true;
      recording_->pixelShader = handle;
      return res::OK;
    }
    pixelShader_ = handle;
    dirty_ |= D_KEY;
    return res::OK;
  }

  Result GetPixelShader(uint32_t* handle) override {
    if (!handle) return res::INVALIDCALL;
    *handle = pixelShader_;
    return res::OK;
  }

  Result SetVertexShaderConstant(uint32_t reg, const void* data, uint32_t count) override {
    return SetConstants(vsConstants_, recording_ ? &recording_->vsConstants : nullptr, reg, data, count);
  }
  Result GetVertexShaderConstant(uint32_t reg, void* data, uint32_t count) override {
    return GetConstants(vsConstants_, reg, data, count);
  }
  Result SetPixelShaderConstant(uint32_t reg, const void* data, uint32_t count) override {
    return SetConstants(psConstants_, recording_ ? &recording_->psConstants : nullptr, reg, data, count);
  }
  Result GetPixelShaderConstant(uint32_t reg, void* data, uint32_t count) override {
    return GetConstants(psConstants_, reg, data, count);
  }

  // ---------------------------------------------------------------- state blocks

  Result BeginStateBlock() override {
    if (recording_) return res::INVALIDCALL;
    recording_ = std::make_unique<StateBlock>();
    return res::OK;
  }

  Result EndStateBlock(uint32_t* handle) override {
    if (!handle || !recording_) return res::INVALIDCALL;
    *handle = NewHandle();
    blocks_[*handle] = std::move(recording_);
    return res::OK;
  }

  Result ApplyStateBlock(uint32_t handle) override {
    auto it = blocks_.find(handle);
    if (it == blocks_.end() || recording_) return res::INVALIDCALL;
    Apply(*it->second);
    return res::OK;
  }

  Result CaptureStateBlock(uint32_t handle) override {
    auto it = blocks_.find(handle);
    if (it == blocks_.end() || recording_) return res::INVALIDCALL;
    Capture(*it->second);
    return res::OK;
  }

  Result DeleteStateBlock(uint32_t handle) override {
    if (recording_ || !blocks_.erase(handle)) return res::INVALIDCALL;
    return res::OK;
  }

  Result CreateStateBlock(StateBlockType type, uint32_t* handle) override {
    if (!handle || recording_ || type < SBT_ALL || type > SBT_VERTEXSTATE) return res::INVALIDCALL;
    auto b = std::make_unique<StateBlock>();
    MarkBlockStates(*b, type);
    Capture(*b);
    *handle = NewHandle();
    blocks_[*handle] = std::move(b);
    return res::OK;
  }

  // ---------------------------------------------------------------- drawing

  Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride) override {
    if (stream >= caps_.maxStreams) return res::INVALIDCALL;
    if (stream != 0) return buffer ? res::INVALIDCALL : res::OK;  // flexible formats read stream 0 only
    if (buffer && !buffer->Gpu()) buffer->Gpu() = std::make_unique<GLBuffer>(life_, buffer);
    if (recording_) {
      recording_->streamSet = true;
      recording_->stream = buffer;
      recording_->stride = stride;
      return res::OK;
    }
    stream_ = buffer;
    stride_ = stride;
    return res::OK;
  }

  Result SetIndices(IndexBuffer* buffer, uint32_t baseVertexIndex) override {
    if (buffer && !buffer->Gpu()) buffer->Gpu() = std::make_unique<GLBuffer>(life_, buffer);
    if (recording_) {
      recording_->indicesSet = true;
      recording_->indices = buffer;
      recording_->baseVertex = baseVertexIndex;
      return res::OK;
    }
    indices_ = buffer;
    baseVertex_ = baseVertexIndex;
    return res::OK;
  }

  Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t count) override {
    GLenum mode;
    uint32_t n;
    if (!PrimitiveInfo(type, count, &mode, &n) || !stream_ || stride_ == 0 || !layout_.valid) return res::INVALIDCALL;
    if (static_cast<uint64_t>(startVertex + n - 1) * stride_ + layout_.stride > stream_->Length())
      return res::INVALIDCALL;
    const Result r = PrepareDraw();
    if (Failed(r)) return r;
    SyncBuffer(*stream_, GL_ARRAY_BUFFER);
    SetupAttributes(static_cast<GLBuffer*>(stream_->Gpu().get())->name, stride_);
    if (!nullDraw_) glDrawArrays(mode, static_cast<GLint>(startVertex), static_cast<GLsizei>(n));
    ++stats_.drawCalls;
    return res::OK;
  }

  Result DrawIndexedPrimitive(PrimitiveType type, uint32_t, uint32_t, uint32_t startIndex,
                              uint32_t count) override {
    GLenum mode;
    uint32_t n;
    if (!PrimitiveInfo(type, count, &mode, &n) || !stream_ || !indices_ || stride_ == 0) return res::INVALIDCALL;
    const uint32_t isz = indices_->GetFormat() == FMT_INDEX32 ? 4 : 2;
    if (static_cast<uint64_t>(startIndex + n) * isz > indices_->Length()) return res::INVALIDCALL;
    const Result r = PrepareDraw();
    if (Failed(r)) return r;
    SyncBuffer(*stream_, GL_ARRAY_BUFFER);
    SetupAttributes(static_cast<GLBuffer*>(stream_->Gpu().get())->name, stride_);
    BindIndexBuffer(static_cast<GLBuffer*>(indices_->Gpu().get())->name);
    SyncBuffer(*indices_, GL_ELEMENT_ARRAY_BUFFER);
    if (!nullDraw_)
      glDrawElementsBaseVertex(mode, static_cast<GLsizei>(n), isz == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                               reinterpret_cast<const void*>(static_cast<uintptr_t>(startIndex) * isz),
                               static_cast<GLint>(baseVertex_));
    ++stats_.drawCalls;
    return res::OK;
  }

  Result DrawPrimitiveUP(PrimitiveType type, uint32_t count, const void* vertices, uint32_t stride) override {
    GLenum mode;
    uint32_t n;
    if (!PrimitiveInfo(type, count, &mode, &n) || !vertices || stride == 0) return res::INVALIDCALL;
    const Result r = PrepareDraw();
    if (Failed(r)) return r;
    const size_t at = vertexRing_.Write(vertices, static_cast<size_t>(n) * stride, stride);
    SetupAttributes(vertexRing_.name, stride);
    if (!nullDraw_) glDrawArrays(mode, static_cast<GLint>(at / stride), static_cast<GLsizei>(n));
    ++stats_.drawCalls;
    // Drawing from memory leaves no stream and no indices behind.
    stream_ = nullptr;
    stride_ = 0;
    return res::OK;
  }

  Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices, uint32_t count,
                                const void* indexData, Format indexFormat, const void* vertices,
                                uint32_t stride) override {
    GLenum mode;
    uint32_t n;
    if (!PrimitiveInfo(type, count, &mode, &n) || !indexData || !vertices || stride == 0 || numVertices == 0 ||
        (indexFormat != FMT_INDEX16 && indexFormat != FMT_INDEX32))
      return res::INVALIDCALL;
    const Result r = PrepareDraw();
    if (Failed(r)) return r;
    const uint32_t isz = indexFormat == FMT_INDEX32 ? 4 : 2;
    const size_t vat = vertexRing_.Write(static_cast<const uint8_t*>(vertices) + static_cast<size_t>(minIndex) * stride,
                                         static_cast<size_t>(numVertices) * stride, stride);
    SetupAttributes(vertexRing_.name, stride);
    BindIndexBuffer(indexRing_.name);
    const size_t iat = indexRing_.Write(indexData, static_cast<size_t>(n) * isz, 4);
    if (!nullDraw_)
      glDrawElementsBaseVertex(mode, static_cast<GLsizei>(n), isz == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                               reinterpret_cast<const void*>(iat),
                               static_cast<GLint>(vat / stride) - static_cast<GLint>(minIndex));
    ++stats_.drawCalls;
    stream_ = nullptr;
    stride_ = 0;
    indices_ = nullptr;
    baseVertex_ = 0;
    return res::OK;
  }

  // ---------------------------------------------------------------- capabilities

  Result GetDeviceCaps(Caps* caps) override {
    if (!caps) return res::INVALIDCALL;
    *caps = caps_;
    return res::OK;
  }

  Result CheckDeviceFormat(uint32_t usage, ResourceType type, Format format) override {
    if (!(FormatCapsBit(format) & caps_.formats) || !GLFormatOf(format)) return res::NOTAVAILABLE;
    if (type != ResourceType::Surface && type != ResourceType::Texture && type != ResourceType::CubeTexture)
      return res::NOTAVAILABLE;
    if ((usage & USAGE_RENDERTARGET) && !IsRenderTargetFormat(format)) return res::NOTAVAILABLE;
    if (((usage & USAGE_DEPTHSTENCIL) != 0) != IsDepthFormat(format)) return res::NOTAVAILABLE;
    if (type == ResourceType::CubeTexture && IsDepthFormat(format)) return res::NOTAVAILABLE;
    return res::OK;
  }

  Result ValidateDevice(uint32_t* passes) override {
    if (!passes) return res::INVALIDCALL;
    uint32_t textures = 0;
    for (uint32_t s = 0; s < MAX_TEXTURE_STAGES; ++s) {
      const uint32_t* t = tss_[s];
      const uint32_t cop = t[TS(TextureStageState::ColorOp)], aop = t[TS(TextureStageState::AlphaOp)];
      if (cop == TOP_DISABLE) break;
      if (s >= caps_.maxTextureBlendStages) return res::TOOMANYOPERATIONS;
      if (cop < 1 || cop > 26 || !(caps_.textureOpCaps & (1u << (cop - 1)))) return res::UNSUPPORTEDCOLOROPERATION;
      if (aop < 1 || aop > 26 || !(caps_.textureOpCaps & (1u << (aop - 1)))) return res::UNSUPPORTEDALPHAOPERATION;
      bool usesTexture = OpReadsTextureAlpha(cop) || OpReadsTextureAlpha(aop);
      const uint32_t cargs[3] = {t[TS(TextureStageState::ColorArg0)], t[TS(TextureStageState::ColorArg1)],
                                 t[TS(TextureStageState::ColorArg2)]};
      const uint32_t aargs[3] = {t[TS(TextureStageState::AlphaArg0)], t[TS(TextureStageState::AlphaArg1)],
                                 t[TS(TextureStageState::AlphaArg2)]};
      for (int a = 0; a < 3; ++a) {
        if (OpUsesArg(cop, a)) {
          if ((cargs[a] & TA_SELECTMASK) > TA_TEMP) return res::UNSUPPORTEDCOLORARG;
          if ((cargs[a] & TA_SELECTMASK) == TA_TEMP && !(caps_.primitiveMiscCaps & PMISCCAPS_TSSARGTEMP))
            return res::UNSUPPORTEDCOLORARG;
          usesTexture = usesTexture || (cargs[a] & TA_SELECTMASK) == TA_TEXTURE;
        }
        if (aop != TOP_DISABLE && OpUsesArg(aop, a)) {
          if ((aargs[a] & TA_SELECTMASK) > TA_TEMP) return res::UNSUPPORTEDALPHAARG;
          usesTexture = usesTexture || (aargs[a] & TA_SELECTMASK) == TA_TEXTURE;
        }
      }
      if (usesTexture && textures_[s]) {
        if (++textures > caps_.maxSimultaneousTextures) return res::TOOMANYOPERATIONS;
        if (!(FormatCapsBit(textures_[s]->GetFormat()) & caps_.formats)) return res::WRONGTEXTUREFORMAT;
        const uint32_t filterCaps = textures_[s]->GetType() == ResourceType::CubeTexture ? caps_.cubeTextureFilterCaps
                                                                                         : caps_.textureFilterCaps;
        const uint32_t mag = t[TS(TextureStageState::MagFilter)], min = t[TS(TextureStageState::MinFilter)],
                       mip = t[TS(TextureStageState::MipFilter)];
        auto has = [&](uint32_t f, uint32_t point, uint32_t linear, uint32_t aniso) {
          return f == TEXF_NONE || (f == TEXF_POINT && (filterCaps & point)) ||
                 (f == TEXF_LINEAR && (filterCaps & linear)) || (f == TEXF_ANISOTROPIC && (filterCaps & aniso));
        };
        if (!has(mag, FILTERCAPS_MAGFPOINT, FILTERCAPS_MAGFLINEAR, FILTERCAPS_MAGFANISOTROPIC) ||
            !has(min, FILTERCAPS_MINFPOINT, FILTERCAPS_MINFLINEAR, FILTERCAPS_MINFANISOTROPIC) ||
            !has(mip, FILTERCAPS_MIPFPOINT, FILTERCAPS_MIPFLINEAR, 0))
          return res::UNSUPPORTEDTEXTUREFILTER;
      }
    }
    *passes = 1;
    return res::OK;
  }

  const PresentParams& GetPresentParams() const override { return params_; }

  AdapterIdentifier GetAdapterIdentifier() override {
    AdapterIdentifier id;
    const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::snprintf(id.driver, sizeof id.driver, "%s", vendor ? vendor : "OpenGL");
    std::snprintf(id.description, sizeof id.description, "%s", renderer ? renderer : "OpenGL device");
    int major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    id.driverVersion = (static_cast<uint64_t>(major) << 48) | (static_cast<uint64_t>(minor) << 32);
    return id;
  }

  void SimulateLoss(bool lost) override {
    forcedLost_ = lost;
    UpdateLossState();
  }

  void SetNullDraw(bool on) override { nullDraw_ = on; }

  DeviceStats GetStats() const override {
    DeviceStats s = stats_;
    s.programsCached = programs_.size();
    return s;
  }

 private:
  enum class State { Usable, Lost, NotReset };

  // ---------------------------------------------------------------- life helpers

  void UpdateLossState() {
    const bool lost = forcedLost_ || window_.IsMinimized() || (window_.Fullscreen() && !window_.HasFocus());
    if (lost) {
      state_ = State::Lost;
      inScene_ = false;
    } else if (state_ == State::Lost) {
      state_ = State::NotReset;
    }
  }

  void DestroyFront() {
    if (frontFbo_) glDeleteFramebuffers(1, &frontFbo_);
    if (frontTex_) glDeleteTextures(1, &frontTex_);
    frontFbo_ = frontTex_ = 0;
  }

  bool BuildBuffers() {
    const uint32_t w = params_.backBufferWidth, h = params_.backBufferHeight;
    backBuffer_.reset();
    autoDepth_.reset();
    DestroyFront();
    Format f = params_.backBufferFormat;
    if (!IsRenderTargetFormat(f)) f = Format::X8R8G8B8;
    auto color = std::make_unique<GpuImage>(life_, false, w, h, 1, f, USAGE_RENDERTARGET, Pool::Default, false);
    if (!color->Valid()) return false;
    backBuffer_ = std::make_shared<GLSurface>(std::move(color), USAGE_RENDERTARGET);
    if (params_.enableAutoDepthStencil) {
      Format df = IsDepthFormat(params_.autoDepthStencilFormat) ? params_.autoDepthStencilFormat : Format::D24S8;
      auto depth = std::make_unique<GpuImage>(life_, false, w, h, 1, df, USAGE_DEPTHSTENCIL, Pool::Default, false);
      if (!depth->Valid()) return false;
      autoDepth_ = std::make_shared<GLSurface>(std::move(depth), USAGE_DEPTHSTENCIL);
    }
    if (!multisample_.Build(params_.multiSampleType, w, h, f,
                            autoDepth_ ? autoDepth_->GetFormat() : Format::Unknown))
      return false;
    glGenTextures(1, &frontTex_);
    glActiveTexture(GL_TEXTURE0 + kScratchTextureUnit);
    glBindTexture(GL_TEXTURE_2D, frontTex_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glGenFramebuffers(1, &frontFbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, frontFbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frontTex_, 0);
    bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, presentFbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, backBuffer_->Gpu()->Name(), 0);
    rtColor_ = backBuffer_;
    rtDepth_ = autoDepth_;
    dirty_ |= D_TARGET | D_GLSTATE;
    BindTarget();
    ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE && ok;
    DoSetViewport({0, 0, w, h, 0.0f, 1.0f});
    return ok;
  }

  void ApplySwapInterval() {
    const uint32_t i = params_.presentationInterval;
    SDL_GL_SetSwapInterval(VideoIsHeadless() || i == PRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  }

  // Drops every reference the device holds on resources.
  void ReleaseDeviceReferences() {
    for (auto& t : textures_) t.reset();
    rtColor_ = backBuffer_;
    rtDepth_ = autoDepth_;
    dirty_ |= D_TARGET;
    stream_ = nullptr;
    indices_ = nullptr;
  }

  void ResetStates() {
    DefaultRenderStates(rs_, autoDepth_ != nullptr);
    for (uint32_t s = 0; s < MAX_TEXTURE_STAGES; ++s) DefaultStageStates(s, tss_[s]);
    for (auto& t : textures_) t.reset();
    for (auto& m : xf_) m = Mat4::Identity();
    lights_.clear();
    material_ = Material{};
    std::memset(clip_, 0, sizeof clip_);
    vertexShader_ = 0;
    pixelShader_ = 0;
    std::fill(vsConstants_.begin(), vsConstants_.end(), std::array<float, 4>{});
    std::fill(psConstants_.begin(), psConstants_.end(), std::array<float, 4>{});
    stream_ = nullptr;
    stride_ = 0;
    indices_ = nullptr;
    baseVertex_ = 0;
    layout_ = LayoutOf(0);
    dirty_ = D_KEY | D_GLSTATE | D_TARGET | D_LIGHTSLOTS;
    applied_.valid = false;
    samplerDirty_ = 0xFF;
    for (bool& s : stale_) s = true;
  }

  Result MakeSurface(uint32_t w, uint32_t h, Format f, uint32_t usage, bool resetBound,
                     std::shared_ptr<Surface>* out) {
    if (w > caps_.maxTextureWidth || h > caps_.maxTextureHeight) return res::INVALIDCALL;
    auto image = std::make_unique<GpuImage>(life_, false, w, h, 1, f, usage, Pool::Default, resetBound);
    if (!image->Valid()) return res::OUTOFVIDEOMEMORY;
    *out = std::make_shared<GLSurface>(std::move(image), usage);
    return res::OK;
  }

  Result CheckTextureArgs(uint32_t w, uint32_t h, uint32_t* levels, uint32_t usage, Format format, Pool pool,
                          bool cube) {
    if (w == 0 || h == 0 || w > caps_.maxTextureWidth || h > caps_.maxTextureHeight) return res::INVALIDCALL;
    const ResourceType type = cube ? ResourceType::CubeTexture : ResourceType::Texture;
    if (Failed(CheckDeviceFormat(usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL), type, format)))
      return res::INVALIDCALL;
    if ((usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL)) && pool != Pool::Default) return res::INVALIDCALL;
    const auto pow2 = [](uint32_t v) { return (v & (v - 1)) == 0; };
    const uint32_t full = FullMipCount(w, h);
    if (*levels == 0) *levels = full;
    if (*levels > full) return res::INVALIDCALL;
    const uint32_t tc = caps_.textureCaps;
    if (*levels > 1 && !(tc & (cube ? TEXTURECAPS_MIPCUBEMAP : TEXTURECAPS_MIPMAP))) return res::INVALIDCALL;
    const bool needPow2 = cube ? (tc & TEXTURECAPS_CUBEMAP_POW2) : (tc & TEXTURECAPS_POW2);
    const bool conditional = !cube && (tc & TEXTURECAPS_NONPOW2CONDITIONAL) && *levels == 1;
    if (needPow2 && !conditional && (!pow2(w) || !pow2(h))) return res::INVALIDCALL;
    if ((tc & TEXTURECAPS_SQUAREONLY) && w != h) return res::INVALIDCALL;
    return res::OK;
  }

  uint32_t NewHandle() {
    do {
      ++nextHandle_;
    } while (nextHandle_ == 0 || nextHandle_ == 0xFFFFFFFF || blocks_.count(nextHandle_));
    return nextHandle_;
  }

  void ForgetBuffer(Buffer* b, GLuint name) {
    if (stream_ == b) stream_ = nullptr;
    if (indices_ == b) indices_ = nullptr;
    for (auto& [h, block] : blocks_) {
      (void)h;
      if (block->stream == b) block->stream = nullptr;
      if (block->indices == b) block->indices = nullptr;
    }
    if (recording_) {
      if (recording_->stream == b) recording_->stream = nullptr;
      if (recording_->indices == b) recording_->indices = nullptr;
    }
    if (attr_.buffer == name) attr_.buffer = 0;
    if (boundIndexBuffer_ == name) boundIndexBuffer_ = 0;
  }

  // ---------------------------------------------------------------- state setters

  Result DoSetViewport(const Viewport& v) {
    if (!rtColor_ || v.width == 0 || v.height == 0 || v.x + v.width > rtColor_->Width() ||
        v.y + v.height > rtColor_->Height())
      return res::INVALIDCALL;
    viewport_ = v;
    glViewport(static_cast<GLint>(v.x), static_cast<GLint>(v.y), static_cast<GLsizei>(v.width),
               static_cast<GLsizei>(v.height));
    glDepthRange(v.minZ, v.maxZ);
    stale_[G_VIEWPORT] = true;
    return res::OK;
  }

  void DoSetRenderState(uint32_t s, uint32_t v) {
    if (rs_[s] == v) return;
    rs_[s] = v;
    const uint8_t f = kRs.flags[s];
    if (f & RS_KEY) dirty_ |= D_KEY;
    if (f & RS_GL) dirty_ |= D_GLSTATE;
    if (f & RS_PIXEL) stale_[G_PIXEL] = true;
    if (f & RS_LIGHT) stale_[G_LIGHT] = true;
  }

  void DoSetStageState(uint32_t stage, uint32_t t, uint32_t v) {
    if (tss_[stage][t] == v) return;
    tss_[stage][t] = v;
    switch (StageStateEffect(t)) {
      case StageEffect::Key: dirty_ |= D_KEY; break;
      case StageEffect::Pixel: stale_[G_PIXEL] = true; break;
      case StageEffect::Sampler: samplerDirty_ |= 1u << stage; break;
      default: break;
    }
  }

  static uint8_t SamplerOf(const BaseTexture* t) {
    if (!t) return SAMPLER_NONE;
    if (t->GetType() == ResourceType::CubeTexture) return SAMPLER_CUBE;
    return IsDepthFormat(t->GetFormat()) ? SAMPLER_SHADOW : SAMPLER_2D;
  }

  void DoSetTexture(uint32_t stage, std::shared_ptr<BaseTexture> t) {
    if (textures_[stage] == t) return;
    const uint8_t before = SamplerOf(textures_[stage].get()), after = SamplerOf(t.get());
    if (before != after) {
      dirty_ |= D_KEY;
      samplerDirty_ |= 1u << stage;
    }
    if (after == SAMPLER_SHADOW || before == SAMPLER_SHADOW) stale_[G_PIXEL] = true;
    textures_[stage] = std::move(t);
  }

  void DoSetTransform(int i, const Mat4& m) {
    xf_[i] = m;
    if (i == XF_VIEW) {
      stale_[G_XFORM] = stale_[G_LIGHT] = true;
    } else if (i == XF_PROJECTION) {
      stale_[G_XFORM] = true;
      dirty_ |= D_KEY;  // w-based fog depends on the projection
    } else if (i >= static_cast<int>(XF_WORLD0)) {
      stale_[G_XFORM] = true;
    } else {
      stale_[G_TEXMAT] = true;
    }
  }

  void DoSetLight(uint32_t index, const Light& light) {
    LightEntry& e = lights_[index];
    if (e.enabled && e.light.type != light.type) dirty_ |= D_KEY;
    e.light = light;
    stale_[G_LIGHT] = true;
  }

  void DoLightEnable(uint32_t index, bool enable) {
    auto it = lights_.find(index);
    if (it == lights_.end()) it = lights_.emplace(index, LightEntry{DefaultLight(), false}).first;
    if (it->second.enabled == enable) return;
    it->second.enabled = enable;
    dirty_ |= D_KEY | D_LIGHTSLOTS;
    stale_[G_LIGHT] = true;
  }

  void DoSetVertexShader(uint32_t handle) {
    // A shader's declaration loads its constants each time the shader is set.
    if (auto it = vertexShaders_.find(handle); it != vertexShaders_.end())
      for (const VertexDeclaration::ConstLoad& c : it->second.declaration.constants) vsConstants_[c.reg] = c.value;
    if (vertexShader_ == handle) return;
    vertexShader_ = handle;
    if (handle & FVF_RESERVED0) {
      // Attributes come from the shader's declaration; nothing of the fixed layout.
      VertexLayout l;
      auto it = vertexShaders_.find(handle);
      l.valid = it != vertexShaders_.end();
      if (l.valid) l.stride = it->second.declaration.strides[0];
      layout_ = l;
    } else {
      layout_ = LayoutOf(handle);
    }
    dirty_ |= D_KEY;
  }

  Result SetConstants(std::vector<std::array<float, 4>>& store, std::map<uint32_t, std::array<float, 4>>* record,
                      uint32_t reg, const void* data, uint32_t count) {
    if (!data || reg + count > store.size()) return res::INVALIDCALL;
    const float* f = static_cast<const float*>(data);
    for (uint32_t i = 0; i < count; ++i) {
      std::array<float, 4> v;
      std::memcpy(v.data(), f + 4 * i, sizeof(float) * 4);
      if (record) (*record)[reg + i] = v;
      else store[reg + i] = v;
    }
    return res::OK;
  }

  Result GetConstants(const std::vector<std::array<float, 4>>& store, uint32_t reg, void* data, uint32_t count) {
    if (!data || reg + count > store.size()) return res::INVALIDCALL;
    for (uint32_t i = 0; i < count; ++i) std::memcpy(static_cast<float*>(data) + 4 * i, store[reg + i].data(), 16);
    return res::OK;
  }

  // ---------------------------------------------------------------- state blocks

  void Apply(const StateBlock& b) {
    if (b.vertexShaderSet) DoSetVertexShader(b.vertexShader);
    if (b.pixelShaderSet) {
      pixelShader_ = b.pixelShader;
      dirty_ |= D_KEY;
    }
    for (uint32_t s = 0; s < RENDERSTATE_COUNT; ++s)
      if (b.rsSet.test(s)) DoSetRenderState(s, b.rs[s]);
    for (uint32_t st = 0; st < MAX_TEXTURE_STAGES; ++st) {
      if (b.tssSet[st].any())
        for (uint32_t t = 0; t < TEXTURESTAGESTATE_COUNT; ++t)
          if (b.tssSet[st].test(t)) DoSetStageState(st, t, b.tss[st][t]);
      if (b.textureSet.test(st)) DoSetTexture(st, b.textures[st]);
    }
    for (uint32_t i = 0; i < XF_COUNT; ++i)
      if (b.xfSet.test(i)) DoSetTransform(static_cast<int>(i), b.xf[i]);
    for (const auto& [index, light] : b.lights) DoSetLight(index, light);
    for (const auto& [index, on] : b.lightEnables) DoLightEnable(index, on);
    if (b.materialSet) {
      material_ = b.material;
      stale_[G_LIGHT] = true;
    }
    if (b.viewportSet) DoSetViewport(b.viewport);
    for (uint32_t i = 0; i < 6; ++i)
      if (b.clipSet.test(i)) {
        std::memcpy(clip_[i], b.clip[i], sizeof clip_[i]);
        stale_[G_XFORM] = true;
      }
    for (const auto& [reg, v] : b.vsConstants) vsConstants_[reg] = v;
    for (const auto& [reg, v] : b.psConstants) psConstants_[reg] = v;
    if (b.streamSet) {
      stream_ = b.stream;
      stride_ = b.stride;
    }
    if (b.indicesSet) {
      indices_ = b.indices;
      baseVertex_ = b.baseVertex;
    }
  }

  void Capture(StateBlock& b) {
    if (b.vertexShaderSet) b.vertexShader = vertexShader_;
    if (b.pixelShaderSet) b.pixelShader = pixelShader_;
    for (uint32_t s = 0; s < RENDERSTATE_COUNT; ++s)
      if (b.rsSet.test(s)) b.rs[s] = rs_[s];
    for (uint32_t st = 0; st < MAX_TEXTURE_STAGES; ++st) {
      for (uint32_t t = 0; t < TEXTURESTAGESTATE_COUNT; ++t)
        if (b.tssSet[st].test(t)) b.tss[st][t] = tss_[st][t];
      if (b.textureSet.test(st)) b.textures[st] = textures_[st];
    }
    for (uint32_t i = 0; i < XF_COUNT; ++i)
      if (b.xfSet.test(i)) b.xf[i] = xf_[i];
    for (auto& [index, light] : b.lights) {
      auto it = lights_.find(index);
      light = it != lights_.end() ? it->second.light : DefaultLight();
    }
    for (auto& [index, on] : b.lightEnables) {
      auto it = lights_.find(index);
      on = it != lights_.end() && it->second.enabled;
    }
    if (b.materialSet) b.material = material_;
    if (b.viewportSet) b.viewport = viewport_;
    for (uint32_t i = 0; i < 6; ++i)
      if (b.clipSet.test(i)) std::memcpy(b.clip[i], clip_[i], sizeof clip_[i]);
    for (auto& [reg, v] : b.vsConstants) v = vsConstants_[reg];
    for (auto& [reg, v] : b.psConstants) v = psConstants_[reg];
    if (b.streamSet) {
      b.stream = stream_;
      b.stride = stride_;
    }
    if (b.indicesSet) {
      b.indices = indices_;
      b.baseVertex = baseVertex_;
    }
  }

  void MarkBlockStates(StateBlock& b, StateBlockType type) {
    static const RenderState kPixel[] = {
        RenderState::ZEnable, RenderState::FillMode, RenderState::ShadeMode, RenderState::LinePattern,
        RenderState::ZWriteEnable, RenderState::AlphaTestEnable, RenderState::LastPixel, RenderState::SrcBlend,
        RenderState::DestBlend, RenderState::ZFunc, RenderState::AlphaRef, RenderState::AlphaFunc,
        RenderState::DitherEnable, RenderState::FogStart, RenderState::FogEnd, RenderState::FogDensity,
        RenderState::AlphaBlendEnable, RenderState::EdgeAntialias, RenderState::ZBias, RenderState::StencilEnable,
        RenderState::StencilFail, RenderState::StencilZFail, RenderState::StencilPass, RenderState::StencilFunc,
        RenderState::StencilRef, RenderState::StencilMask, RenderState::StencilWriteMask, RenderState::TextureFactor,
        RenderState::Wrap0, RenderState::Wrap1, RenderState::Wrap2, RenderState::Wrap3, RenderState::Wrap4,
        RenderState::Wrap5, RenderState::Wrap6, RenderState::Wrap7, RenderState::ColorWriteEnable,
        RenderState::BlendOp};
    static const RenderState kVertex[] = {
        RenderState::ShadeMode, RenderState::SpecularEnable, RenderState::CullMode, RenderState::FogEnable,
        RenderState::FogColor, RenderState::FogTableMode, RenderState::FogStart, RenderState::FogEnd,
        RenderState::FogDensity, RenderState::RangeFogEnable, RenderState::Ambient, RenderState::ColorVertex,
        RenderState::FogVertexMode, RenderState::Clipping, RenderState::Lighting, RenderState::NormalizeNormals,
        RenderState::LocalViewer, RenderState::EmissiveMaterialSource, RenderState::AmbientMaterialSource,
        RenderState::DiffuseMaterialSource, RenderState::SpecularMaterialSource, RenderState::VertexBlend,
        RenderState::ClipPlaneEnable, RenderState::SoftwareVertexProcessing, RenderState::PointSize,
        RenderState::PointSizeMin, RenderState::PointSpriteEnable, RenderState::PointScaleEnable,
        RenderState::PointScaleA, RenderState::PointScaleB, RenderState::PointScaleC,
        RenderState::MultisampleAntialias, RenderState::MultisampleMask, RenderState::PatchEdgeStyle,
        RenderState::PatchSegments, RenderState::PointSizeMax, RenderState::IndexedVertexBlendEnable,
        RenderState::TweenFactor};
    const bool all = type == SBT_ALL, pixel = all || type == SBT_PIXELSTATE, vertex = all || type == SBT_VERTEXSTATE;
    if (all) {
      for (uint32_t s = 0; s < RENDERSTATE_COUNT; ++s)
        if (kRs.flags[s]) b.rsSet.set(s);
    }
    if (pixel && !all)
      for (RenderState s : kPixel) b.rsSet.set(RS(s));
    if (vertex && !all)
      for (RenderState s : kVertex) b.rsSet.set(RS(s));
    for (uint32_t st = 0; st < MAX_TEXTURE_STAGES; ++st)
      for (uint32_t t = 1; t < TEXTURESTAGESTATE_COUNT; ++t) {
        if (!KnownStageState(t)) continue;
        const bool vertexState = t == TS(TextureStageState::TexCoordIndex) ||
                                 t == TS(TextureStageState::TextureTransformFlags);
        if (all || (vertex && vertexState) || (pixel && !vertexState)) b.tssSet[st].set(t);
      }
    if (vertex) {
      for (const auto& [index, e] : lights_) {
        b.lights[index] = e.light;
        b.lightEnables[index] = e.enabled;
      }
      b.vertexShaderSet = true;
      for (uint32_t r = 0; r < vsConstants_.size(); ++r) b.vsConstants[r] = {};
    }
    if (pixel) {
      b.pixelShaderSet = true;
      for (uint32_t r = 0; r < psConstants_.size(); ++r) b.psConstants[r] = {};
    }
    if (all) {
      b.textureSet.set();
      b.xfSet.set();
      b.materialSet = b.viewportSet = b.streamSet = b.indicesSet = true;
      b.clipSet.set();
    }
  }

  // ---------------------------------------------------------------- draw path

  void BindTarget() {
    // The back buffer with its own depth buffer (or none) draws multisampled when asked for.
    if (multisample_.Active() && rtColor_ == backBuffer_ && (!rtDepth_ || rtDepth_ == autoDepth_)) {
      multisample_.Bind(rtDepth_ != nullptr);
      dirty_ |= D_TARGET;
      return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, drawFbo_);
    if (!(dirty_ & D_TARGET)) return;
    dirty_ &= ~D_TARGET;
    GpuImage* c = rtColor_->Gpu();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, c->FaceTarget(rtColor_->Face()), c->Name(),
                           static_cast<GLint>(rtColor_->Level()));
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    if (rtDepth_) {
      GpuImage* d = rtDepth_->Gpu();
      const GLenum at = IsStencilFormat(d->GetFormat()) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
      glFramebufferTexture2D(GL_FRAMEBUFFER, at, d->FaceTarget(0), d->Name(), static_cast<GLint>(rtDepth_->Level()));
    }
  }

  // The GL state that the render states ask for; applied_ holds what GL has.
  struct GLState {
    bool valid = false;
    bool depthTest, depthWrite;
    GLenum depthFunc;
    bool stencilTest;
    GLenum stencilFunc, sFail, sZFail, sPass;
    GLint stencilRef;
    GLuint stencilMask, stencilWrite;
    bool blend;
    GLenum srcBlend, dstBlend, blendEq;
    int cull;  // 0 none, GL_FRONT, GL_BACK
    GLenum polygonMode;
    uint32_t colorMask;
    int zbias;
  };

  void ApplyGLState() {
    dirty_ &= ~D_GLSTATE;
    GLState w;
    w.valid = true;
    const bool hasDepth = rtDepth_ != nullptr;
    const bool hasStencil = hasDepth && IsStencilFormat(rtDepth_->GetFormat());
    w.depthTest = hasDepth && rs_[RS(RenderState::ZEnable)] != ZB_FALSE;
    w.depthWrite = rs_[RS(RenderState::ZWriteEnable)] != 0;
    w.depthFunc = GLCompare(rs_[RS(RenderState::ZFunc)]);
    w.stencilTest = hasStencil && rs_[RS(RenderState::StencilEnable)] != 0;
    w.stencilFunc = GLCompare(rs_[RS(RenderState::StencilFunc)]);
    w.sFail = GLStencilOp(rs_[RS(RenderState::StencilFail)]);
    w.sZFail = GLStencilOp(rs_[RS(RenderState::StencilZFail)]);
    w.sPass = GLStencilOp(rs_[RS(RenderState::StencilPass)]);
    w.stencilRef = static_cast<GLint>(rs_[RS(RenderState::StencilRef)] & 0xFF);
    w.stencilMask = rs_[RS(RenderState::StencilMask)] & 0xFF;
    w.stencilWrite = rs_[RS(RenderState::StencilWriteMask)] & 0xFF;
    w.blend = rs_[RS(RenderState::AlphaBlendEnable)] != 0;
    uint32_t src = rs_[RS(RenderState::SrcBlend)], dst = rs_[RS(RenderState::DestBlend)];
    if (src == BLEND_BOTHSRCALPHA) src = BLEND_SRCALPHA, dst = BLEND_INVSRCALPHA;
    if (src == BLEND_BOTHINVSRCALPHA) src = BLEND_INVSRCALPHA, dst = BLEND_SRCALPHA;
    w.srcBlend = GLBlend(src);
    w.dstBlend = GLBlend(dst);
    uint32_t op = (caps_.primitiveMiscCaps & PMISCCAPS_BLENDOP) ? rs_[RS(RenderState::BlendOp)] : BLENDOP_ADD;
    w.blendEq = op == BLENDOP_SUBTRACT      ? GL_FUNC_SUBTRACT
                : op == BLENDOP_REVSUBTRACT ? GL_FUNC_REVERSE_SUBTRACT
                : op == BLENDOP_MIN         ? GL_MIN
                : op == BLENDOP_MAX         ? GL_MAX
                                            : GL_FUNC_ADD;
    // Direct3D's clockwise on screen is counter-clockwise in GL's window coordinates here,
    // since rows count from the top in both.
    const uint32_t cull = rs_[RS(RenderState::CullMode)];
    w.cull = cull == CULL_CW ? GL_FRONT : cull == CULL_CCW ? GL_BACK : 0;
    const uint32_t fill = rs_[RS(RenderState::FillMode)];
    w.polygonMode = fill == FILL_POINT ? GL_POINT : fill == FILL_WIREFRAME ? GL_LINE : GL_FILL;
    w.colorMask = (caps_.primitiveMiscCaps & PMISCCAPS_COLORWRITEENABLE) ? rs_[RS(RenderState::ColorWriteEnable)] & 0xF : 0xF;
    w.zbias = static_cast<int>(rs_[RS(RenderState::ZBias)]);
    GLState& a = applied_;
    const bool all = !a.valid;
    auto enable = [](GLenum cap, bool on) { on ? glEnable(cap) : glDisable(cap); };
    if (all || a.depthTest != w.depthTest) enable(GL_DEPTH_TEST, w.depthTest);
    if (all || a.depthWrite != w.depthWrite) glDepthMask(w.depthWrite ? GL_TRUE : GL_FALSE);
    if (all || a.depthFunc != w.depthFunc) glDepthFunc(w.depthFunc);
    if (all || a.stencilTest != w.stencilTest) enable(GL_STENCIL_TEST, w.stencilTest);
    if (all || a.stencilFunc != w.stencilFunc || a.stencilRef != w.stencilRef || a.stencilMask != w.stencilMask)
      glStencilFunc(w.stencilFunc, w.stencilRef, w.stencilMask);
    if (all || a.sFail != w.sFail || a.sZFail != w.sZFail || a.sPass != w.sPass) glStencilOp(w.sFail, w.sZFail, w.sPass);
    if (all || a.stencilWrite != w.stencilWrite) glStencilMask(w.stencilWrite);
    if (all || a.blend != w.blend) enable(GL_BLEND, w.blend);
    if (all || a.srcBlend != w.srcBlend || a.dstBlend != w.dstBlend) glBlendFunc(w.srcBlend, w.dstBlend);
    if (all || a.blendEq != w.blendEq) glBlendEquation(w.blendEq);
    if (all || a.cull != w.cull) {
      enable(GL_CULL_FACE, w.cull != 0);
      if (w.cull) glCullFace(static_cast<GLenum>(w.cull));
    }
    if (all || a.polygonMode != w.polygonMode) glPolygonMode(GL_FRONT_AND_BACK, w.polygonMode);
    if (all || a.colorMask != w.colorMask)
      glColorMask(w.colorMask & 1, (w.colorMask >> 1) & 1, (w.colorMask >> 2) & 1, (w.colorMask >> 3) & 1);
    if (all || a.zbias != w.zbias) {
      enable(GL_POLYGON_OFFSET_FILL, w.zbias != 0);
      enable(GL_POLYGON_OFFSET_LINE, w.zbias != 0);
      glPolygonOffset(0.0f, -static_cast<float>(w.zbias));
    }
    applied_ = w;
  }

  void RebuildLightSlots() {
    dirty_ &= ~D_LIGHTSLOTS;
    activeLights_ = 0;
    for (const auto& [index, e] : lights_) {
      if (!e.enabled) continue;
      if (activeLights_ >= std::min<uint32_t>(8, caps_.maxActiveLights)) break;
      lightSlots_[activeLights_++] = index;
    }
  }

  void BuildKey() {
    ProgramKey& k = key_;
    k.Clear();
    const VertexLayout& l = layout_;
    uint32_t fvf = vertexShader_ & 0xFFFF;
    for (uint32_t i = 0; i < l.texCount; ++i) fvf |= vertexShader_ & (3u << (16 + 2 * i));
    const bool shader = (vertexShader_ & FVF_RESERVED0) != 0;
    k.fvf = shader ? 0 : fvf;
    if (shader) k.vertexShader = vertexShader_;
    k.pixelShader = pixelShader_;
    const bool tl = l.transformed;
    if (!tl && !shader) {
      if (rs_[RS(RenderState::Lighting)]) {
        k.lighting |= LIGHTF_ON;
        if (rs_[RS(RenderState::SpecularEnable)]) k.lighting |= LIGHTF_SPECULAR;
        if (rs_[RS(RenderState::LocalViewer)]) k.lighting |= LIGHTF_LOCALVIEWER;
        if (rs_[RS(RenderState::ColorVertex)]) {
          const RenderState src[4] = {RenderState::DiffuseMaterialSource, RenderState::SpecularMaterialSource,
                                      RenderState::AmbientMaterialSource, RenderState::EmissiveMaterialSource};
          for (int i = 0; i < 4; ++i) {
            uint32_t v = rs_[RS(src[i])];
            if ((v == MCS_COLOR1 && l.diffuse < 0) || (v == MCS_COLOR2 && l.specular < 0) || v > MCS_COLOR2) v = 0;
            k.matSources |= static_cast<uint8_t>(v << (2 * i));
          }
        }
        for (uint32_t i = 0; i < activeLights_; ++i)
          k.lightTypes |= static_cast<uint16_t>(lights_[lightSlots_[i]].light.type << (2 * i));
      }
      if (rs_[RS(RenderState::NormalizeNormals)]) k.lighting |= LIGHTF_NORMALIZE;
      if (!(k.lighting & LIGHTF_ON)) k.lighting &= ~(LIGHTF_SPECULAR);
      if (rs_[RS(RenderState::LocalViewer)]) k.lighting |= LIGHTF_LOCALVIEWER;
      const uint32_t vb = rs_[RS(RenderState::VertexBlend)];
      if (vb >= VBF_1WEIGHTS && vb <= VBF_3WEIGHTS)
        k.blendWeights = static_cast<uint8_t>(std::min<uint32_t>({vb, l.betas, caps_.maxVertexBlendMatrices - 1}));
      const uint32_t planes = caps_.maxUserClipPlanes >= 6 ? 0x3F : (1u << caps_.maxUserClipPlanes) - 1;
      k.clipPlanes = static_cast<uint8_t>(rs_[RS(RenderState::ClipPlaneEnable)] & planes);
    }
    if (rs_[RS(RenderState::FogEnable)] && shader) {
      k.fogKind = FOGKIND_SPECULAR;  // the factor the shader writes to oFog
    } else if (rs_[RS(RenderState::FogEnable)]) {
      const uint32_t table = rs_[RS(RenderState::FogTableMode)], vertex = rs_[RS(RenderState::FogVertexMode)];
      if (table >= FOG_EXP && table <= FOG_LINEAR && (caps_.rasterCaps & RASTERCAPS_FOGTABLE)) {
        k.fogKind = FOGKIND_TABLE;
        k.fogMode = static_cast<uint8_t>(table);
        if ((caps_.rasterCaps & RASTERCAPS_WFOG) && xf_[XF_PROJECTION].m[2][3] != 0.0f) k.fogFlags |= FOGF_WFOG;
      } else if (tl) {
        k.fogKind = FOGKIND_SPECULAR;
      } else if (vertex >= FOG_EXP && vertex <= FOG_LINEAR) {
        k.fogKind = FOGKIND_VERTEX;
        k.fogMode = static_cast<uint8_t>(vertex);
        if (rs_[RS(RenderState::RangeFogEnable)]) k.fogFlags |= FOGF_RANGE;
      }
    }
    const uint32_t af = rs_[RS(RenderState::AlphaFunc)];
    if (rs_[RS(RenderState::AlphaTestEnable)] && af >= CMP_NEVER && af < CMP_ALWAYS) k.alphaFunc = static_cast<uint8_t>(af);
    if (rs_[RS(RenderState::ShadeMode)] == SHADE_FLAT) k.flags |= KEYF_FLAT;
    if (rs_[RS(RenderState::SpecularEnable)]) k.flags |= KEYF_SPECULARADD;

    if (pixelShader_) {
      // The pixel shader replaces the stage operations; stages 0-5 give it their texture kind
      // and, with fixed vertex processing, their coordinate source and transform.
      for (uint32_t s = 0; s < 6; ++s) {
        StageKey& st = k.stages[s];
        st.colorOp = TOP_DISABLE;
        st.sampler = textures_[s] ? SamplerOf(textures_[s].get()) : static_cast<uint8_t>(SAMPLER_2D);
        if (!shader) {
          StageCoordinates(s, st);
        } else {
          const uint32_t ttff = tss_[s][TS(TextureStageState::TextureTransformFlags)];
          st.count = static_cast<uint8_t>(std::min<uint32_t>(ttff & 0xFF, 4));
          st.projected = (ttff & TTFF_PROJECTED) ? 1 : 0;
        }
      }
      return;
    }
    for (uint32_t s = 0; s < MAX_TEXTURE_STAGES; ++s) {
      const uint32_t* t = tss_[s];
      const uint32_t cop = t[TS(TextureStageState::ColorOp)];
      if (cop <= TOP_DISABLE || cop > TOP_LERP) break;
      // A stage whose colour argument 1 is an absent texture is off, with every later one.
      if (!textures_[s] && (t[TS(TextureStageState::ColorArg1)] & TA_SELECTMASK) == TA_TEXTURE) break;
      StageKey& st = k.stages[s];
      st.colorOp = static_cast<uint8_t>(cop);
      const uint32_t cargs[3] = {t[TS(TextureStageState::ColorArg0)], t[TS(TextureStageState::ColorArg1)],
                                 t[TS(TextureStageState::ColorArg2)]};
      const uint32_t aargs[3] = {t[TS(TextureStageState::AlphaArg0)], t[TS(TextureStageState::AlphaArg1)],
                                 t[TS(TextureStageState::AlphaArg2)]};
      bool usesTexture = OpReadsTextureAlpha(cop);
      for (int a = 0; a < 3; ++a)
        if (OpUsesArg(cop, a)) {
          st.colorArg[a] = static_cast<uint8_t>(cargs[a] & 0x3F);
          usesTexture = usesTexture || (cargs[a] & TA_SELECTMASK) == TA_TEXTURE;
        }
      uint32_t aop = t[TS(TextureStageState::AlphaOp)];
      if (cop == TOP_DOTPRODUCT3 || aop <= TOP_DISABLE || aop > TOP_LERP) aop = 0;
      st.alphaOp = static_cast<uint8_t>(aop);
      if (aop) {
        usesTexture = usesTexture || OpReadsTextureAlpha(aop);
        for (int a = 0; a < 3; ++a)
          if (OpUsesArg(aop, a)) {
            st.alphaArg[a] = static_cast<uint8_t>(aargs[a] & 0x3F);
            usesTexture = usesTexture || (aargs[a] & TA_SELECTMASK) == TA_TEXTURE;
          }
      }
      st.resultTemp = t[TS(TextureStageState::ResultArg)] == TA_TEMP ? 1 : 0;
      if (usesTexture && textures_[s]) {
        st.sampler = SamplerOf(textures_[s].get());
        if (!shader) StageCoordinates(s, st);
      }
    }
  }

  // Coordinate source and transform of stage s for fixed vertex processing.
  void StageCoordinates(uint32_t s, StageKey& st) const {
    const VertexLayout& l = layout_;
    const uint32_t* t = tss_[s];
    const uint32_t tci = t[TS(TextureStageState::TexCoordIndex)];
    const uint32_t gen = tci >> 16;
    st.texGen = static_cast<uint8_t>(gen <= 3 && !l.transformed ? gen : 0);
    st.texSet = static_cast<uint8_t>(tci & 7);
    st.inputDim = static_cast<uint8_t>(st.texSet < l.texCount ? l.texDim[st.texSet] : 0);
    const uint32_t ttff = t[TS(TextureStageState::TextureTransformFlags)];
    st.count = static_cast<uint8_t>(std::min<uint32_t>(ttff & 0xFF, 4));
    st.projected = (ttff & TTFF_PROJECTED) ? 1 : 0;
    if (st.texGen) st.inputDim = 0;
  }

  Program* CompileProgram() {
    std::string log;
    std::string vertexSource;
    if (key_.vertexShader) {
      auto it = vertexShaders_.find(key_.vertexShader);
      if (it == vertexShaders_.end()) return nullptr;
      vertexSource = VertexShaderSource(it->second.code, key_.fogKind == FOGKIND_SPECULAR, key_.flags & KEYF_FLAT);
    } else {
      vertexSource = FixedVertexSource(key_);
    }
    GLuint vs = Compile(GL_VERTEX_SHADER, vertexSource, &log);
    std::string fragmentSource;
    if (key_.pixelShader) {
      auto it = pixelShaders_.find(key_.pixelShader);
      if (it == pixelShaders_.end()) {
        glDeleteShader(vs);
        return nullptr;
      }
      PixelShaderOptions o;
      for (int i = 0; i < 6; ++i) {
        const StageKey& st = key_.stages[i];
        o.samplers[i] = st.sampler;
        o.projectBy[i] = st.projected ? (st.count ? st.count : 4) : 0;  // no count: by w
      }
      // Fog after the shader: the factor of a vertex shader or the fixed vertex stage, or table fog.
      o.vertexFog = key_.fogKind == FOGKIND_SPECULAR || (!key_.vertexShader && key_.fogKind == FOGKIND_VERTEX);
      if (key_.fogKind == FOGKIND_TABLE && !key_.vertexShader) {
        o.tableFog = key_.fogMode;
        o.tableFogW = (key_.fogFlags & FOGF_WFOG) != 0;
      }
      o.alphaFunc = key_.alphaFunc;
      fragmentSource = PixelShaderSource(it->second.code, it->second.defs, o);
    } else {
      fragmentSource = FixedFragmentSource(key_);
    }
    GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, fragmentSource, &log) : 0;
    if (!vs || !fs) {
      DebugOutput("Kestrane: fixed-function shader failed: " + log + "\r\n");
      if (vs) glDeleteShader(vs);
      return nullptr;
    }
    GLuint id = glCreateProgram();
    glAttachShader(id, vs);
    glAttachShader(id, fs);
    glBindFragDataLocation(id, 0, "o_color");
    glLinkProgram(id);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (!ok) {
      char buf[2048];
      glGetProgramInfoLog(id, sizeof buf, nullptr, buf);
      DebugOutput(std::string("Kestrane: fixed-function program failed: ") + buf + "\r\n");
      glDeleteProgram(id);
      return nullptr;
    }
    auto p = std::make_unique<Program>();
    p->id = id;
    auto loc = [&](const char* n) { return glGetUniformLocation(id, n); };
    p->wv = loc("u_wv");
    p->nm = loc("u_nm");
    p->proj = loc("u_proj");
    p->vp = loc("u_vp");
    p->vpz = loc("u_vpz");
    p->tm = loc("u_tm");
    p->pointSize = loc("u_pointSize");
    p->fog = loc("u_fog");
    p->lDif = loc("u_lDif");
    p->lSpe = loc("u_lSpe");
    p->lAmb = loc("u_lAmb");
    p->lPos = loc("u_lPos");
    p->lDir = loc("u_lDir");
    p->lAtt = loc("u_lAtt");
    p->lSpot = loc("u_lSpot");
    p->mDif = loc("u_mDif");
    p->mAmb = loc("u_mAmb");
    p->mSpe = loc("u_mSpe");
    p->mEmi = loc("u_mEmi");
    p->mPow = loc("u_mPow");
    p->ambient = loc("u_ambient");
    p->clip = loc("u_clip");
    p->tfactor = loc("u_tfactor");
    p->bump = loc("u_bump");
    p->bumpL = loc("u_bumpL");
    p->alphaRef = loc("u_alphaRef");
    p->fogColor = loc("u_fogColor");
    p->depthScale = loc("u_depthScale");
    p->vsConst = loc("u_c");
    p->psConst = loc("u_pc");
    p->clipPlanes = key_.clipPlanes;
    glUseProgram(id);
    for (int i = 0; i < 8; ++i) {
      char name[8] = "u_t0";
      name[3] = static_cast<char>('0' + i);
      const GLint l = loc(name);
      if (l >= 0) glUniform1i(l, i);
    }
    ++stats_.programsCompiled;
    Program* raw = p.get();
    programs_.emplace(key_, std::move(p));
    return raw;
  }

  void RecomputeGroups() {
    UniformData& u = uniforms_;
    if (stale_[G_XFORM]) {
      const Mat4& view = xf_[XF_VIEW];
      for (int i = 0; i < 4; ++i) {
        const Mat4 wv = Multiply(xf_[XF_WORLD0 + i], view);
        std::memcpy(u.wv[i], wv.m, sizeof u.wv[i]);
        // Normals: the inverse transpose of the upper 3 × 3.
        Mat4 m3 = wv;
        m3.m[3][0] = m3.m[3][1] = m3.m[3][2] = 0;
        m3.m[0][3] = m3.m[1][3] = m3.m[2][3] = 0;
        m3.m[3][3] = 1;
        const std::optional<Mat4> inv = Inverse(m3);
        const Mat4 n = inv ? Transpose(*inv) : Mat4::Identity();
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) u.nm[i][r * 3 + c] = n.m[r][c];
      }
      std::memcpy(u.proj, xf_[XF_PROJECTION].m, sizeof u.proj);
      // Clip planes move into camera space: plane' = inverse(view) × plane.
      const std::optional<Mat4> iv = Inverse(view);
      const Mat4 vi = iv ? *iv : Mat4::Identity();
      for (int p = 0; p < 6; ++p)
        for (int r = 0; r < 4; ++r)
          u.clip[p][r] = vi.m[r][0] * clip_[p][0] + vi.m[r][1] * clip_[p][1] + vi.m[r][2] * clip_[p][2] +
                         vi.m[r][3] * clip_[p][3];
    }
    if (stale_[G_VIEWPORT]) {
      u.vp[0] = static_cast<float>(viewport_.x);
      u.vp[1] = static_cast<float>(viewport_.y);
      u.vp[2] = static_cast<float>(viewport_.width);
      u.vp[3] = static_cast<float>(viewport_.height);
      u.vpz[0] = viewport_.minZ;
      u.vpz[1] = viewport_.maxZ;
    }
    if (stale_[G_LIGHT]) {
      const Mat4& view = xf_[XF_VIEW];
      for (uint32_t i = 0; i < activeLights_; ++i) {
        const Light& l = lights_[lightSlots_[i]].light;
        const ColorValue* cs[3] = {&l.diffuse, &l.specular, &l.ambient};
        float* out[3] = {u.lDif[i], u.lSpe[i], u.lAmb[i]};
        for (int c = 0; c < 3; ++c) {
          out[c][0] = cs[c]->r;
          out[c][1] = cs[c]->g;
          out[c][2] = cs[c]->b;
          out[c][3] = cs[c]->a;
        }
        const Vec3 p = TransformCoord(l.position, view);
        const Vec3 d = Normalize(TransformNormal(l.direction, view));
        u.lPos[i][0] = p.x, u.lPos[i][1] = p.y, u.lPos[i][2] = p.z;
        u.lDir[i][0] = d.x, u.lDir[i][1] = d.y, u.lDir[i][2] = d.z;
        u.lAtt[i][0] = l.attenuation0, u.lAtt[i][1] = l.attenuation1, u.lAtt[i][2] = l.attenuation2;
        u.lAtt[i][3] = l.range;
        u.lSpot[i][0] = std::cos(l.theta * 0.5f);
        u.lSpot[i][1] = std::cos(l.phi * 0.5f);
        u.lSpot[i][2] = l.falloff;
      }
      auto cv = [](const ColorValue& c, float* o) { o[0] = c.r, o[1] = c.g, o[2] = c.b, o[3] = c.a; };
      cv(material_.diffuse, u.mDif);
      cv(material_.ambient, u.mAmb);
      cv(material_.specular, u.mSpe);
      cv(material_.emissive, u.mEmi);
      u.mPow = material_.power;
      ArgbToFloats(rs_[RS(RenderState::Ambient)], u.ambient);
    }
    if (stale_[G_TEXMAT])
      for (int s = 0; s < 8; ++s) std::memcpy(u.tm[s], xf_[XF_TEXTURE0 + s].m, sizeof u.tm[s]);
    if (stale_[G_PIXEL]) {
      ArgbToFloats(rs_[RS(RenderState::TextureFactor)], u.tfactor);
      for (int s = 0; s < 8; ++s) {
        u.bump[s][0] = BitsFloat(tss_[s][TS(TextureStageState::BumpEnvMat00)]);
        u.bump[s][1] = BitsFloat(tss_[s][TS(TextureStageState::BumpEnvMat01)]);
        u.bump[s][2] = BitsFloat(tss_[s][TS(TextureStageState::BumpEnvMat10)]);
        u.bump[s][3] = BitsFloat(tss_[s][TS(TextureStageState::BumpEnvMat11)]);
        u.bumpL[s][0] = BitsFloat(tss_[s][TS(TextureStageState::BumpEnvLScale)]);
        u.bumpL[s][1] = BitsFloat(tss_[s][TS(TextureStageState::BumpEnvLOffset)]);
        const uint32_t bits = textures_[s] ? DepthBits(textures_[s]->GetFormat()) : 0;
        u.depthScale[s] = bits ? static_cast<float>(1.0 / (std::ldexp(1.0, static_cast<int>(bits)) - 1.0)) : 1.0f;
      }
      u.alphaRef = static_cast<float>(rs_[RS(RenderState::AlphaRef)] & 0xFF);
      u.fog[0] = BitsFloat(rs_[RS(RenderState::FogStart)]);
      u.fog[1] = BitsFloat(rs_[RS(RenderState::FogEnd)]);
      u.fog[2] = BitsFloat(rs_[RS(RenderState::FogDensity)]);
      u.fog[3] = 0;
      float fc[4];
      ArgbToFloats(rs_[RS(RenderState::FogColor)], fc);
      std::memcpy(u.fogColor, fc, sizeof u.fogColor);
      u.pointSize = BitsFloat(rs_[RS(RenderState::PointSize)]);
    }
    for (int g = 0; g < G_COUNT; ++g)
      if (stale_[g]) {
        stale_[g] = false;
        version_[g] = ++versionCounter_;
      }
  }

  void UploadUniforms(Program& p) {
    const UniformData& u = uniforms_;
    if (p.seen[G_XFORM] != version_[G_XFORM]) {
      p.seen[G_XFORM] = version_[G_XFORM];
      if (p.wv >= 0) glUniformMatrix4fv(p.wv, 4, GL_FALSE, &u.wv[0][0]);
      if (p.nm >= 0) glUniformMatrix3fv(p.nm, 4, GL_FALSE, &u.nm[0][0]);
      if (p.proj >= 0) glUniformMatrix4fv(p.proj, 1, GL_FALSE, u.proj);
      if (p.clip >= 0) glUniform4fv(p.clip, 6, &u.clip[0][0]);
    }
    if (p.seen[G_VIEWPORT] != version_[G_VIEWPORT]) {
      p.seen[G_VIEWPORT] = version_[G_VIEWPORT];
      if (p.vp >= 0) glUniform4fv(p.vp, 1, u.vp);
      if (p.vpz >= 0) glUniform2fv(p.vpz, 1, u.vpz);
    }
    if (p.seen[G_LIGHT] != version_[G_LIGHT]) {
      p.seen[G_LIGHT] = version_[G_LIGHT];
      const GLsizei n = static_cast<GLsizei>(std::max<uint32_t>(activeLights_, 1));
      if (p.lDif >= 0) glUniform4fv(p.lDif, n, &u.lDif[0][0]);
      if (p.lSpe >= 0) glUniform4fv(p.lSpe, n, &u.lSpe[0][0]);
      if (p.lAmb >= 0) glUniform4fv(p.lAmb, n, &u.lAmb[0][0]);
      if (p.lPos >= 0) glUniform3fv(p.lPos, n, &u.lPos[0][0]);
      if (p.lDir >= 0) glUniform3fv(p.lDir, n, &u.lDir[0][0]);
      if (p.lAtt >= 0) glUniform4fv(p.lAtt, n, &u.lAtt[0][0]);
      if (p.lSpot >= 0) glUniform3fv(p.lSpot, n, &u.lSpot[0][0]);
      if (p.mDif >= 0) glUniform4fv(p.mDif, 1, u.mDif);
      if (p.mAmb >= 0) glUniform4fv(p.mAmb, 1, u.mAmb);
      if (p.mSpe >= 0) glUniform4fv(p.mSpe, 1, u.mSpe);
      if (p.mEmi >= 0) glUniform4fv(p.mEmi, 1, u.mEmi);
      if (p.mPow >= 0) glUniform1f(p.mPow, u.mPow);
      if (p.ambient >= 0) glUniform4fv(p.ambient, 1, u.ambient);
    }
    if (p.seen[G_TEXMAT] != version_[G_TEXMAT]) {
      p.seen[G_TEXMAT] = version_[G_TEXMAT];
      if (p.tm >= 0) glUniformMatrix4fv(p.tm, 8, GL_FALSE, &u.tm[0][0]);
    }
    if (p.seen[G_PIXEL] != version_[G_PIXEL]) {
      p.seen[G_PIXEL] = version_[G_PIXEL];
      if (p.tfactor >= 0) glUniform4fv(p.tfactor, 1, u.tfactor);
      if (p.bump >= 0) glUniform4fv(p.bump, 8, &u.bump[0][0]);
      if (p.bumpL >= 0) glUniform2fv(p.bumpL, 8, &u.bumpL[0][0]);
      if (p.alphaRef >= 0) glUniform1f(p.alphaRef, u.alphaRef);
      if (p.fog >= 0) glUniform4fv(p.fog, 1, u.fog);
      if (p.fogColor >= 0) glUniform3fv(p.fogColor, 1, u.fogColor);
      if (p.pointSize >= 0) glUniform1f(p.pointSize, u.pointSize);
      if (p.depthScale >= 0) glUniform1fv(p.depthScale, 8, u.depthScale);
    }
  }

  void UpdateSampler(uint32_t s) {
    const uint32_t* t = tss_[s];
    const GLuint sm = samplers_[s];
    const uint32_t mag = t[TS(TextureStageState::MagFilter)], min = t[TS(TextureStageState::MinFilter)],
                   mip = t[TS(TextureStageState::MipFilter)];
    const bool minLinear = min >= TEXF_LINEAR;
    GLenum minGL = minLinear ? GL_LINEAR : GL_NEAREST;
    if (mip == TEXF_POINT) minGL = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (mip >= TEXF_LINEAR) minGL = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(sm, GL_TEXTURE_MAG_FILTER, mag >= TEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(sm, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minGL));
    glSamplerParameteri(sm, GL_TEXTURE_WRAP_S, static_cast<GLint>(GLAddress(t[TS(TextureStageState::AddressU)])));
    glSamplerParameteri(sm, GL_TEXTURE_WRAP_T, static_cast<GLint>(GLAddress(t[TS(TextureStageState::AddressV)])));
    glSamplerParameteri(sm, GL_TEXTURE_WRAP_R, static_cast<GLint>(GLAddress(t[TS(TextureStageState::AddressW)])));
    float border[4];
    ArgbToFloats(t[TS(TextureStageState::BorderColor)], border);
    glSamplerParameterfv(sm, GL_TEXTURE_BORDER_COLOR, border);
    glSamplerParameterf(sm, GL_TEXTURE_LOD_BIAS, BitsFloat(t[TS(TextureStageState::MipMapLodBias)]));
    glSamplerParameterf(sm, GL_TEXTURE_MIN_LOD, static_cast<float>(t[TS(TextureStageState::MaxMipLevel)]));
    if (anisotropy_) {
      const bool aniso = min == TEXF_ANISOTROPIC || mag == TEXF_ANISOTROPIC;
      const uint32_t n = aniso ? std::clamp<uint32_t>(t[TS(TextureStageState::MaxAnisotropy)], 1, caps_.maxAnisotropy) : 1;
      glSamplerParameterf(sm, GL_TEXTURE_MAX_ANISOTROPY_EXT, static_cast<float>(n));
    }
    const bool compare = textures_[s] && IsDepthFormat(textures_[s]->GetFormat());
    glSamplerParameteri(sm, GL_TEXTURE_COMPARE_MODE, compare ? GL_COMPARE_REF_TO_TEXTURE : GL_NONE);
    glSamplerParameteri(sm, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  }

  Result PrepareDraw() {
    if (!inScene_ || recording_) return res::INVALIDCALL;
    if (!layout_.valid) return res::INVALIDCALL;
    BindTarget();
    if (dirty_ & D_GLSTATE) ApplyGLState();
    if (dirty_ & D_LIGHTSLOTS) RebuildLightSlots();
    if (dirty_ & D_KEY) {
      dirty_ &= ~D_KEY;
      BuildKey();
      if (!program_ || !(lastKey_ == key_)) {
        auto it = programs_.find(key_);
        Program* p = it != programs_.end() ? it->second.get() : CompileProgram();
        if (!p) {
          dirty_ |= D_KEY;
          return res::INVALIDCALL;
        }
        if (p != program_) {
          glUseProgram(p->id);
          if (!program_ || p->clipPlanes != program_->clipPlanes)
            for (int i = 0; i < 6; ++i)
              (p->clipPlanes & (1 << i)) ? glEnable(GL_CLIP_DISTANCE0 + i) : glDisable(GL_CLIP_DISTANCE0 + i);
          program_ = p;
        }
        lastKey_ = key_;
      }
    }
    if (stale_[0] | stale_[1] | stale_[2] | stale_[3] | stale_[4]) RecomputeGroups();
    UploadUniforms(*program_);
    if (program_->vsConst >= 0)
      glUniform4fv(program_->vsConst, static_cast<GLsizei>(vsConstants_.size()), vsConstants_[0].data());
    if (program_->psConst >= 0)
      glUniform4fv(program_->psConst, static_cast<GLsizei>(psConstants_.size()), psConstants_[0].data());
    if (key_.pixelShader)
      for (uint32_t s = 0; s < 6; ++s) {
        if (textures_[s]) {
          BindStageTexture(s);
        } else if (boundTexture_[s]) {
          // An empty stage samples nothing left over from an earlier draw.
          glActiveTexture(GL_TEXTURE0 + s);
          glBindTexture(boundTarget_[s], 0);
          boundTexture_[s] = 0;
        }
      }
    for (uint32_t s = 0; s < MAX_TEXTURE_STAGES; ++s) {
      const StageKey& st = key_.stages[s];
      if (!st.colorOp) break;
      if (!st.sampler || key_.pixelShader) continue;
      GpuImage* img = textures_[s]->Gpu();
      if (img->Dirty()) img->Sync();
      if (boundTexture_[s] != img->Name() || boundTarget_[s] != img->Target()) {
        glActiveTexture(GL_TEXTURE0 + s);
        glBindTexture(img->Target(), img->Name());
        boundTexture_[s] = img->Name();
        boundTarget_[s] = img->Target();
      }
      if (samplerDirty_ & (1u << s)) {
        samplerDirty_ &= ~(1u << s);
        UpdateSampler(s);
      }
    }
    return res::OK;
  }

  void BindStageTexture(uint32_t s) {
    GpuImage* img = textures_[s]->Gpu();
    if (img->Dirty()) img->Sync();
    if (boundTexture_[s] != img->Name() || boundTarget_[s] != img->Target()) {
      glActiveTexture(GL_TEXTURE0 + s);
      glBindTexture(img->Target(), img->Name());
      boundTexture_[s] = img->Name();
      boundTarget_[s] = img->Target();
    }
    if (samplerDirty_ & (1u << s)) {
      samplerDirty_ &= ~(1u << s);
      UpdateSampler(s);
    }
  }

  void SyncBuffer(Buffer& b, GLenum target) {
    if (!b.Dirty()) return;
    GLBuffer* g = static_cast<GLBuffer*>(b.Gpu().get());
    if (target == GL_ARRAY_BUFFER) glBindBuffer(GL_ARRAY_BUFFER, g->name);
    else BindIndexBuffer(g->name);
    const GLenum usage = (b.Usage() & USAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
    glBufferData(target, static_cast<GLsizeiptr>(b.Length()), b.Data(), usage);
    b.MarkClean();
  }

  void BindIndexBuffer(GLuint name) {
    if (boundIndexBuffer_ == name) return;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
    boundIndexBuffer_ = name;
  }

  void SetupAttributes(GLuint buffer, uint32_t stride) {
    if (attr_.buffer == buffer && attr_.fvf == vertexShader_ && attr_.stride == stride) return;
    attr_ = {buffer, vertexShader_, stride};
    const VertexLayout& l = layout_;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const auto s = static_cast<GLsizei>(stride);
    auto ptr = [](uint32_t off) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(off)); };
    auto floats = [&](GLuint loc, int size, int off) {
      if (off < 0) {
        glDisableVertexAttribArray(loc);
        return;
      }
      glEnableVertexAttribArray(loc);
      glVertexAttribPointer(loc, size, GL_FLOAT, GL_FALSE, s, ptr(static_cast<uint32_t>(off)));
    };
    auto colour = [&](GLuint loc, int off) {
      if (off < 0) {
        glDisableVertexAttribArray(loc);
        return;
      }
      glEnableVertexAttribArray(loc);
      glVertexAttribPointer(loc, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, s, ptr(static_cast<uint32_t>(off)));
    };
    if (vertexShader_ & FVF_RESERVED0) {
      auto it = vertexShaders_.find(vertexShader_);
      uint32_t declared = 0;
      if (it != vertexShaders_.end())
        for (const VertexElement& e : it->second.declaration.elements) {
          declared |= 1u << e.reg;
          glEnableVertexAttribArray(e.reg);
          const void* at = ptr(e.offset);
          switch (e.type) {
            case VSDT_D3DCOLOR: glVertexAttribPointer(e.reg, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, s, at); break;
            case VSDT_UBYTE4: glVertexAttribPointer(e.reg, 4, GL_UNSIGNED_BYTE, GL_FALSE, s, at); break;
            case VSDT_SHORT2: glVertexAttribPointer(e.reg, 2, GL_SHORT, GL_FALSE, s, at); break;
            case VSDT_SHORT4: glVertexAttribPointer(e.reg, 4, GL_SHORT, GL_FALSE, s, at); break;
            default: glVertexAttribPointer(e.reg, static_cast<GLint>(e.type + 1), GL_FLOAT, GL_FALSE, s, at); break;
          }
        }
      // Undeclared inputs read (0, 0, 0, 1).
      for (GLuint r = 0; r < kVertexShaderInputs; ++r)
        if (!(declared & (1u << r))) {
          glDisableVertexAttribArray(r);
          glVertexAttrib4f(r, 0.0f, 0.0f, 0.0f, 1.0f);
        }
      return;
    }
    floats(ATTRIB_POSITION, static_cast<int>(l.positionSize), 0);
    floats(ATTRIB_BLEND, static_cast<int>(std::min<uint32_t>(l.betas, 4)), l.betas ? static_cast<int>(4 * l.positionSize) : -1);
    floats(ATTRIB_NORMAL, 3, l.normal);
    floats(ATTRIB_PSIZE, 1, l.pointSize);
    colour(ATTRIB_DIFFUSE, l.diffuse);
    colour(ATTRIB_SPECULAR, l.specular);
    for (uint32_t i = 0; i < 8; ++i)
      floats(ATTRIB_TEXCOORD0 + i, static_cast<int>(l.texDim[i]), i < l.texCount ? l.texOffset[i] : -1);
    for (GLuint r = ATTRIB_TEXCOORD0 + 8; r < kVertexShaderInputs; ++r) glDisableVertexAttribArray(r);
  }

  // ---------------------------------------------------------------- members

  Window& window_;
  SDL_GLContext context_;
  PresentParams params_;
  Caps caps_;
  std::shared_ptr<DeviceLife> life_;
  std::shared_ptr<Surface> backBuffer_, autoDepth_, rtColor_, rtDepth_;
  MultisampleBuffer multisample_;
  GLuint frontFbo_ = 0, frontTex_ = 0, drawFbo_ = 0, readFbo_ = 0, presentFbo_ = 0, vao_ = 0;
  GLuint samplers_[MAX_TEXTURE_STAGES] = {};
  StreamRing vertexRing_, indexRing_;
  Viewport viewport_;
  State state_ = State::Usable;
  bool forcedLost_ = false;
  bool inScene_ = false;
  bool nullDraw_ = false;
  bool anisotropy_ = false;

  uint32_t rs_[RENDERSTATE_COUNT] = {};
  uint32_t tss_[MAX_TEXTURE_STAGES][TEXTURESTAGESTATE_COUNT] = {};
  std::shared_ptr<BaseTexture> textures_[MAX_TEXTURE_STAGES];
  Mat4 xf_[XF_COUNT];
  std::map<uint32_t, LightEntry> lights_;
  uint32_t lightSlots_[8] = {};
  uint32_t activeLights_ = 0;
  Material material_;
  float clip_[6][4] = {};
  uint32_t vertexShader_ = 0, pixelShader_ = 0;
  std::vector<std::array<float, 4>> vsConstants_ = std::vector<std::array<float, 4>>(caps_.maxVertexShaderConst);
  std::vector<std::array<float, 4>> psConstants_ = std::vector<std::array<float, 4>>(8);
  VertexBuffer* stream_ = nullptr;
  uint32_t stride_ = 0;
  IndexBuffer* indices_ = nullptr;
  uint32_t baseVertex_ = 0;
  VertexLayout layout_;

  std::unique_ptr<StateBlock> recording_;
  std::unordered_map<uint32_t, std::unique_ptr<StateBlock>> blocks_;
  uint32_t nextHandle_ = 0;

  uint32_t dirty_ = 0;
  uint32_t samplerDirty_ = 0xFF;
  bool stale_[G_COUNT] = {};
  uint64_t version_[G_COUNT] = {};
  uint64_t versionCounter_ = 0;
  UniformData uniforms_ = {};
  GLState applied_;
  ProgramKey key_{}, lastKey_{};
  Program* program_ = nullptr;
  std::unordered_map<ProgramKey, std::unique_ptr<Program>, ProgramKeyHash> programs_;
  struct VertexShaderObject {
    VertexDeclaration declaration;
    ParsedShader code;
  };
  std::unordered_map<uint32_t, VertexShaderObject> vertexShaders_;
  uint32_t nextVertexShader_ = 1;  // handles are odd
  struct PixelShaderObject {
    ParsedShader code;
    std::vector<PixelShaderDef> defs;
  };
  std::unordered_map<uint32_t, PixelShaderObject> pixelShaders_;
  uint32_t nextPixelShader_ = 0;
  GLuint boundTexture_[MAX_TEXTURE_STAGES] = {};
  GLenum boundTarget_[MAX_TEXTURE_STAGES] = {};
  GLuint boundIndexBuffer_ = 0;
  struct {
    GLuint buffer = 0;
    uint32_t fvf = 0xFFFFFFFF, stride = 0;
  } attr_;
  DeviceStats stats_;
};

}  // namespace

Result CreateDevice(Window& window, const PresentParams& params, const Caps* capsOverride,
                    std::unique_ptr<Device>* out) {
  if (!out || params.backBufferWidth == 0 || params.backBufferHeight == 0) return res::INVALIDCALL;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GLContext context = SDL_GL_CreateContext(window.Handle());
  if (!context) return res::NOTAVAILABLE;
  KeepGraphicsDriverLoaded();
  SDL_GL_MakeCurrent(window.Handle(), context);
  Caps caps;
  if (capsOverride) {
    caps = *capsOverride;
  } else {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    caps.maxTextureWidth = caps.maxTextureHeight = static_cast<uint32_t>(std::min(maxSize, 4096));
    GLfloat aniso = 1.0f;
    if (epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
        epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic"))
      glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &aniso);
    caps.maxAnisotropy = static_cast<uint32_t>(std::max(1.0f, aniso));
  }
  if (const char* env = std::getenv("KESTRANE_GFX_CAPS")) {
    std::string error;
    if (!ApplyCapsOverride(caps, env, &error)) DebugOutput("Kestrane: KESTRANE_GFX_CAPS: " + error + "\r\n");
  }
  caps.maxTextureBlendStages = std::min<uint32_t>(caps.maxTextureBlendStages, MAX_TEXTURE_STAGES);
  caps.maxSimultaneousTextures = std::min<uint32_t>(caps.maxSimultaneousTextures, MAX_TEXTURE_STAGES);
  caps.maxActiveLights = std::min<uint32_t>(caps.maxActiveLights, 8);
  caps.maxVertexBlendMatrices = std::clamp<uint32_t>(caps.maxVertexBlendMatrices, 1, 4);
  caps.maxUserClipPlanes = std::min<uint32_t>(caps.maxUserClipPlanes, 6);
  auto device = std::make_unique<GLDevice>(window, context, params, caps);
  const Result r = device->Init();
  if (Failed(r)) return r;
  *out = std::move(device);
  return res::OK;
}

}  // namespace kes::gfx
