#pragma once
// The programs of the draw path (backend only): the GLSL of a program key (fixed-function or
// translated shaders), compiling and linking, the cache by key, and the uniform upload by
// group versions.
#include <epoxy/gl.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gfx/DeviceState.h"

namespace kes::gfx {

struct VertexShaderObject {
  VertexDeclaration declaration;
  ParsedShader code;
};

struct PixelShaderObject {
  ParsedShader code;
  std::vector<PixelShaderDef> defs;
};

// The shaders made by CreateVertexShader and CreatePixelShader, by handle. Vertex shader
// handles are odd, so that they never read as a flexible vertex format.
class ShaderObjects {
 public:
  // Parses a declaration (stream 0 only) and token stream: OK or INVALIDCALL.
  Result CreateVertex(const uint32_t* declaration, size_t declarationWords, const uint32_t* function,
                      size_t functionWords, uint32_t* handle);
  // Parses a token stream and keeps its constant definitions: OK or INVALIDCALL.
  Result CreatePixel(const uint32_t* function, size_t functionWords, uint32_t* handle);
  // False when there is no such shader.
  bool Erase(bool pixel, uint32_t handle);
  const VertexShaderObject* Vertex(uint32_t handle) const;
  const PixelShaderObject* Pixel(uint32_t handle) const;

 private:
  std::unordered_map<uint32_t, VertexShaderObject> vertex_;
  std::unordered_map<uint32_t, PixelShaderObject> pixel_;
  uint32_t nextVertex_ = 1;
  uint32_t nextPixel_ = 0;
};

// A linked program, its uniform locations (-1 for those it lacks) and the group versions it
// was last given.
struct Program {
  GLuint id = 0;
  GLint loc[U_COUNT] = {};
  // The uniforms the program has (loc >= 0), group by group: those of group g are
  // used[groupStart[g]] up to used[groupStart[g + 1]].
  uint8_t used[U_COUNT] = {};
  uint8_t groupStart[G_COUNT + 1] = {};
  uint8_t clipPlanes = 0;
  uint64_t seen[G_COUNT] = {};
};

// The vertex and fragment GLSL of key; vs and ps are the shaders it names (null for the
// fixed-function halves).
void ProgramSources(const ProgramKey& key, const VertexShaderObject* vs, const PixelShaderObject* ps,
                    std::string* vertex, std::string* fragment);

// Programs by key, compiled on first use.
class ProgramCache {
 public:
  ProgramCache() = default;
  ProgramCache(const ProgramCache&) = delete;
  ProgramCache& operator=(const ProgramCache&) = delete;

  // The program of key, compiled and linked when new; null when that fails (the log goes to
  // the debug output) or a shader the key names is missing.
  Program* Get(const ProgramKey& key, const ShaderObjects& shaders);
  // Get, then makes the program current in GL with its clip distances (current: the
  // program GL has, null when unknown).
  Program* Use(const ProgramKey& key, const ShaderObjects& shaders, const Program* current);
  // Deletes the programs built for a shader handle (vertex or pixel).
  void DropShader(bool pixel, uint32_t handle);
  // Deletes every program (with the GL context current).
  void Clear();
  size_t Size() const { return programs_.size(); }
  uint64_t Compiled() const { return compiled_; }

 private:
  std::unordered_map<ProgramKey, std::unique_ptr<Program>, ProgramKeyHash> programs_;
  uint64_t compiled_ = 0;
};

// The uniform values of the state and a version per group; a program is given a group when
// its version moved since the program last saw it.
class UniformStore {
 public:
  // Recomputes the state's stale groups and gives them new versions.
  void Refresh(DeviceState& state);
  void Upload(Program& p, const DeviceState& state);

 private:
  UniformValues values_;
  uint64_t version_[G_COUNT] = {};
  uint64_t counter_ = 0;
};

}  // namespace kes::gfx
