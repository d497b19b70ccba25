#pragma once
// Shader assembly text (vs.1.0/vs.1.1, ps.1.0 to ps.1.4) to token streams and back.
//
// Text: a version line, then one instruction per line; comments run from ';' or '//' to the end
// of the line. An instruction is [+]opcode[_x2|_x4|_x8|_d2|_d4|_d8][_sat] dst, src, ...
// ('+' co-issues it with the previous one), or def cN, x, y, z, w, or phase. Destination
// masks .xyzw/.rgba (any ordered subset); sources take '-' or '1-' in front, _bias, _bx2, _x2,
// _dz/_db, _dw/_da after the register and a swizzle of 1 to 4 components (the last one
// repeats). Constants may be addressed relative to a0: c[a0.x + n].
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kes::gfx {

// Assembles text into tokens (version token first, end token last). Checks syntax only:
// whether the device accepts the shader is ParseVertexShader's / ParsePixelShader's call.
// On failure returns false and sets error to "line N: what".
bool AssembleShader(std::string_view text, std::vector<uint32_t>* tokens, std::string* error);

// Writes a token stream of at most maxWords words as text, one instruction per line, in the
// form AssembleShader reads back to the same tokens. Comment tokens become "; N comment
// words" lines. On failure (no version, no end token, unknown opcode or register, bits the
// text cannot express) returns false and sets error to "token N: what".
bool DisassembleShader(const uint32_t* tokens, size_t maxWords, std::string* text, std::string* error);

}  // namespace kes::gfx
