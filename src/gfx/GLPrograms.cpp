/*
 * Turns a program key into a linked GL program and keeps that program supplied with uniform
 * values. A key's sources come from ProgramSources, pass through Compile and Link, and the result
 * stays in ProgramCache under the key; ShaderObjects supplies the parsed shaders that the key
 * names by handle. UniformStore gives each uniform group a version, and a program takes a group
 * again when its own record of that version differs. Refresh has to run before Upload, and the
 * program has to be current in GL by then, because the glUniform calls act on the current program.
 */
#include "gfx/GLPrograms.h"

#include <algorithm>

#include "platform/DebugLog.h"

namespace kes::gfx {
namespace {

// Whether a shader or program object reached status (compiled, linked); else its log.
template <class GetInt, class GetLog>
bool Succeeded(GLuint object, GLenum status, GetInt getInt, GetLog getLog, std::string* log) {
  GLint ok = 0;
  getInt(object, status, &ok);
  if (ok) return true;
  // A log longer than 2047 characters is cut short; GL still ends it with a null.
  char buf[2048];
  getLog(object, sizeof buf, nullptr, buf);
  *log = buf;
  return false;
}

GLuint Compile(GLenum type, const std::string& src, std::string* log) {
  GLuint s = glCreateShader(type);
  const char* p = src.c_str();
  glShaderSource(s, 1, &p, nullptr);
  glCompileShader(s);
  if (Succeeded(s, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog, log)) return s;
  glDeleteShader(s);
  return 0;
}

std::unique_ptr<Program> Link(const std::string& vertexSource, const std::string& fragmentSource) {
  std::string log;
  GLuint vs = Compile(GL_VERTEX_SHADER, vertexSource, &log);
  // Skipped after a vertex failure, so log still holds the vertex shader's message.
  GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, fragmentSource, &log) : 0;
  if (!vs || !fs) {
    DebugOutput("Kestrane: fixed-function shader failed: " + log + "\r\n");
    // Only vs can be left over here: a failed Compile has deleted its own object and returned 0.
    if (vs) glDeleteShader(vs);
    return nullptr;
  }
  GLuint id = glCreateProgram();
  glAttachShader(id, vs);
  glAttachShader(id, fs);
  // Has to come before glLinkProgram, since an output binding takes effect at the next link.
  glBindFragDataLocation(id, 0, "o_color");
  glLinkProgram(id);
  // Attached shaders are only marked for deletion; GL frees them together with the program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  if (!Succeeded(id, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog, &log)) {
    DebugOutput("Kestrane: fixed-function program failed: " + log + "\r\n");
    glDeleteProgram(id);
    return nullptr;
  }
  auto p = std::make_unique<Program>();
  p->id = id;
  uint8_t n = 0;
  // Packs the uniforms that were found, group after group. If group 0 has three and group 1 has
  // two, groupStart begins 0, 3, 5. A uniform that GLSL optimised away has location -1 and gets no
  // entry, so Upload does not visit it.
  for (uint32_t g = 0; g < G_COUNT; ++g) {
    p->groupStart[g] = n;
    for (uint32_t u = kUniformGroupFirst[g]; u < kUniformGroupFirst[g + 1]; ++u) {
      p->loc[u] = glGetUniformLocation(id, kUniforms[u].name);
      if (p->loc[u] >= 0) p->used[n++] = static_cast<uint8_t>(u);
    }
  }
  p->groupStart[G_COUNT] = n;
  // Samplers u_t0..u_t7 read texture units 0..7.
  glUseProgram(id);
  // Sampler units are stored in the program object, so setting them once after linking is enough.
  for (int i = 0; i < static_cast<int>(MAX_TEXTURE_STAGES); ++i) {
    const char name[] = {'u', '_', 't', static_cast<char>('0' + i), 0};
    const GLint l = glGetUniformLocation(id, name);
    if (l >= 0) glUniform1i(l, i);
  }
  return p;
}

// count is the number of array elements, not of floats. Matrices go up untransposed, so GL reads
// data as column-major.
void UploadUniform(GLint loc, UniformType type, GLsizei count, const float* data) {
  switch (type) {
    case UT_FLOAT: glUniform1fv(loc, count, data); break;
    case UT_VEC2: glUniform2fv(loc, count, data); break;
    case UT_VEC3: glUniform3fv(loc, count, data); break;
    case UT_VEC4: glUniform4fv(loc, count, data); break;
    case UT_MAT3: glUniformMatrix3fv(loc, count, GL_FALSE, data); break;
    case UT_MAT4: glUniformMatrix4fv(loc, count, GL_FALSE, data); break;
  }
}

}  // namespace

Result ShaderObjects::CreateVertex(const uint32_t* declaration, size_t declarationWords, const uint32_t* function,
                                   size_t functionWords, uint32_t* handle) {
  VertexShaderObject o;
  Result r = ParseVertexDeclaration(declaration, declarationWords, &o.declaration);
  if (r != res::OK) return r;
  for (const VertexElement& e : o.declaration.elements)
    if (e.stream != 0) return res::INVALIDCALL;
  r = ParseVertexShader(function, functionWords, &o.code);
  if (r != res::OK) return r;
  // Steps by two from 1, so the handles run 3, 5, 7. Nothing is stored, and no handle is used up,
  // when parsing fails.
  nextVertex_ += 2;
  *handle = nextVertex_;
  vertex_.emplace(*handle, std::move(o));
  return res::OK;
}

// Handles count up from 1, which leaves 0 free to mean "no pixel shader" in a ProgramKey.
Result ShaderObjects::CreatePixel(const uint32_t* function, size_t functionWords, uint32_t* handle) {
  PixelShaderObject o;
  const Result r = ParsePixelShader(function, functionWords, &o.code);
  if (r != res::OK) return r;
  o.defs = PixelShaderDefs(function, functionWords);
  *handle = ++nextPixel_;
  pixel_.emplace(*handle, std::move(o));
  return res::OK;
}

// Programs already built from the shader stay in ProgramCache until DropShader is called for the
// handle.
bool ShaderObjects::Erase(bool pixel, uint32_t handle) { return pixel ? pixel_.erase(handle) : vertex_.erase(handle); }

// The pointer stays valid while other shaders are added, as the map does not move its elements,
// but not past Erase of this handle.
const VertexShaderObject* ShaderObjects::Vertex(uint32_t handle) const {
  auto it = vertex_.find(handle);
  return it != vertex_.end() ? &it->second : nullptr;
}

const PixelShaderObject* ShaderObjects::Pixel(uint32_t handle) const {
  auto it = pixel_.find(handle);
  return it != pixel_.end() ? &it->second : nullptr;
}

void ProgramSources(const ProgramKey& key, const VertexShaderObject* vs, const PixelShaderObject* ps,
                    std::string* vertex, std::string* fragment) {
  *vertex = vs ? VertexShaderSource(vs->code, key.fogKind == FOGKIND_SPECULAR, key.flags & KEYF_FLAT)
               : FixedVertexSource(key);
  if (!ps) {
    *fragment = FixedFragmentSource(key);
    return;
  }
  PixelShaderOptions o;
  for (uint32_t i = 0; i < kPixelShaderStages; ++i) {
    const StageKey& st = key.stages[i];
    o.samplers[i] = st.sampler;
    // A projected stage with count 3 gives 3, one with count 0 gives 4, and an unprojected stage
    // gives 0 whatever its count.
    o.projectBy[i] = st.projected ? (st.count ? st.count : 4) : 0;  // no count: by w
  }
  // Fog after the shader: the factor of a vertex shader or the fixed vertex stage, or table fog.
  o.vertexFog = key.fogKind == FOGKIND_SPECULAR || (!key.vertexShader && key.fogKind == FOGKIND_VERTEX);
  if (key.fogKind == FOGKIND_TABLE && !key.vertexShader) {
    o.tableFog = key.fogMode;
    o.tableFogW = (key.fogFlags & FOGF_WFOG) != 0;
  }
  o.alphaFunc = key.alphaFunc;
  *fragment = PixelShaderSource(ps->code, ps->defs, o);
}

Program* ProgramCache::Get(const ProgramKey& key, const ShaderObjects& shaders) {
  if (auto it = programs_.find(key); it != programs_.end()) return it->second.get();
  const VertexShaderObject* vs = key.vertexShader ? shaders.Vertex(key.vertexShader) : nullptr;
  const PixelShaderObject* ps = key.pixelShader ? shaders.Pixel(key.pixelShader) : nullptr;
  // An unknown nonzero handle fails here, because a null shader would make ProgramSources write
  // the fixed-function half instead.
  if ((key.vertexShader && !vs) || (key.pixelShader && !ps)) return nullptr;
  std::string vertex, fragment;
  ProgramSources(key, vs, ps, &vertex, &fragment);
  std::unique_ptr<Program> p = Link(vertex, fragment);
  // Failures are not cached, so the same key is compiled again on the next call.
  if (!p) return nullptr;
  p->clipPlanes = key.clipPlanes;
  ++compiled_;
  // The map holds unique_ptrs, so the returned pointer survives rehashing and ends only with
  // DropShader or Clear.
  return programs_.emplace(key, std::move(p)).first->second.get();
}

Program* ProgramCache::Use(const ProgramKey& key, const ShaderObjects& shaders, const Program* current) {
  Program* p = Get(key, shaders);
  if (!p || p == current) return p;
  glUseProgram(p->id);
  // Clip switches are context state, not program state. A mask of 5 enables distances 0 and 2 and
  // disables the others; with no known current program they are all set afresh.
  if (!current || p->clipPlanes != current->clipPlanes)
    for (uint32_t i = 0; i < kClipPlanes; ++i)
      (p->clipPlanes & (1u << i)) ? glEnable(GL_CLIP_DISTANCE0 + i) : glDisable(GL_CLIP_DISTANCE0 + i);
  return p;
}

// Pointers to the deleted programs dangle afterwards, so the caller must not pass one on as
// current. A handle of 0 would match programs that have no shader of that kind.
void ProgramCache::DropShader(bool pixel, uint32_t handle) {
  for (auto p = programs_.begin(); p != programs_.end();) {
    if ((pixel ? p->first.pixelShader : p->first.vertexShader) != handle) {
      ++p;
      continue;
    }
    glDeleteProgram(p->second->id);
    p = programs_.erase(p);
  }
}

void ProgramCache::Clear() {
  // Program has no destructor that frees its GL object, so the ids go before the map does.
  for (auto& [key, p] : programs_) glDeleteProgram(p->id);
  programs_.clear();
}

void UniformStore::Refresh(DeviceState& state) {
  ComputeUniforms(state, &values_);
  for (uint32_t g = 0; g < G_COUNT; ++g)
    if (state.stale[g]) {
      state.stale[g] = false;
      // One counter serves all groups and its first value is 1, so a refreshed group differs from
      // the 0 in a new program's seen.
      version_[g] = ++counter_;
    }
}

void UniformStore::Upload(Program& p, const DeviceState& state) {
  for (uint32_t g = 0; g < G_COUNT; ++g) {
    // The record is kept per program: if a group moves from version 4 to 7, two programs that saw
    // 4 each receive it once, at their own next Upload.
    if (p.seen[g] == version_[g]) continue;
    p.seen[g] = version_[g];
    for (uint32_t k = p.groupStart[g]; k < p.groupStart[g + 1]; ++k) {
      const UniformId id = static_cast<UniformId>(p.used[k]);
      const UniformInfo& u = kUniforms[id];
      if (UniformFromConstants(id)) {
        // Shader constants are sent straight from the state's registers and not from values_, with
        // as many elements as there are registers.
        const auto& regs = g == G_VSCONST ? state.vsConstants : state.psConstants;
        if (!regs.empty()) UploadUniform(p.loc[id], u.type, static_cast<GLsizei>(regs.size()), regs[0].data());
      } else {
        // Arrays over the light slots carry the active ones (at least one, as declared).
        const auto count = u.perLight ? static_cast<GLsizei>(std::max<uint32_t>(state.activeLights, 1)) : u.count;
        UploadUniform(p.loc[id], u.type, count, values_[id]);
      }
    }
  }
}

}  // namespace kes::gfx
