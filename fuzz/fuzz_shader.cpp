// Fuzz entry for shaders: any words go through the declaration, vertex and pixel shader
// parsers, the GLSL translation of what they accept and the disassembler; any text goes
// through the assembler. Nothing may fault or read past the given words, and every stream the
// disassembler writes must assemble back to the same words.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/Shader.h"
#include "gfx/ShaderAsm.h"

namespace {

void CheckRoundTrip(const uint32_t* words, size_t count) {
  std::string text, error;
  if (!kes::gfx::DisassembleShader(words, count, &text, &error)) return;
  if (text.find("comment words") != std::string::npos) return;
  std::vector<uint32_t> back;
  if (!kes::gfx::AssembleShader(text, &back, &error)) std::abort();
  if (back.size() > count || std::memcmp(back.data(), words, back.size() * 4) != 0) std::abort();
}

void Tokens(const uint32_t* words, size_t count) {
  kes::gfx::VertexDeclaration decl;
  (void)kes::gfx::ParseVertexDeclaration(words, count, &decl);
  kes::gfx::ParsedShader sh;
  if (kes::gfx::ParseVertexShader(words, count, &sh) == kes::res::OK) {
    if (sh.tokenCount > count) std::abort();
    (void)kes::gfx::VertexShaderSource(sh, true);
  }
  if (kes::gfx::ParsePixelShader(words, count, &sh) == kes::res::OK) {
    if (sh.tokenCount > count) std::abort();
    kes::gfx::PixelShaderOptions o;
    const uint8_t samplers[6] = {1, 2, 3, 1, 2, 1}, projectBy[6] = {0, 2, 3, 4, 5, 1};
    std::memcpy(o.samplers, samplers, 6);
    std::memcpy(o.projectBy, projectBy, 6);
    o.vertexFog = true;
    o.tableFog = static_cast<uint8_t>(count % 4);
    o.alphaFunc = static_cast<uint8_t>(count % 9);
    (void)kes::gfx::PixelShaderSource(sh, kes::gfx::PixelShaderDefs(words, count), o);
    (void)kes::gfx::PixelShaderTexcoords(sh);
  }
  CheckRoundTrip(words, count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  if (mode & 1) {
    // Text: assemble, then everything the words go through.
    std::vector<uint32_t> tokens;
    std::string error;
    if (kes::gfx::AssembleShader(std::string_view(reinterpret_cast<const char*>(data), size), &tokens, &error))
      Tokens(tokens.data(), tokens.size());
    return 0;
  }
  // Words, copied to a buffer of exactly their size so a read past the end is caught.
  const size_t count = size / 4;
  std::vector<uint32_t> words(count);
  if (count) std::memcpy(words.data(), data, count * 4);
  // A version token up front from the mode byte makes deep paths likely.
  if (count && (mode & 2))
    words[0] = (mode & 4) ? (0xFFFF0100u | ((mode >> 3) % 5)) : (0xFFFE0100u | ((mode >> 3) & 1));
  Tokens(words.data(), count);
  return 0;
}
