#pragma once
// kestrane-scene import: a glTF 2.0 or Wavefront OBJ model as a scene description, with its
// textures as PNG files beside the description.
#include <string>
#include <vector>

namespace kes::scenetool {

// Runs "import MODEL [--scale S] [--up Y|Z] [--name PREFIX] -o DESCRIPTION" (args without the
// command word). Returns 0 on success and 2 on bad usage (after printing it); bad input throws
// kes::Error with a one-line message naming the model.
int ImportCommand(const std::vector<std::string>& args);

}  // namespace kes::scenetool
