#pragma once
// kestrane-scene render: one frame of one scene of a content folder, headless, as a BMP file.
#include <string>
#include <vector>

namespace kes::scenetool {

// args after "render". Exit status: 0 written, 1 failed, 2 bad usage (reported on stderr).
int Render(const std::vector<std::string>& args);

extern const char* const kRenderUsage;

}  // namespace kes::scenetool
