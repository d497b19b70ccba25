// Script functions of textures, shaders and containers.
#include "script/MethodTable.h"

namespace kes {

// Anchor of this file's registrations (see LinkScriptFunctions).
void LinkRenderFunctions() {}

}  // namespace kes
