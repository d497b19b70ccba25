#pragma once
// printf-style appending, for the generated GLSL sources.
#include <string>

namespace kes::gfx {

// Appends the formatted text to s, whatever its length.
void AppendFormat(std::string& s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace kes::gfx
