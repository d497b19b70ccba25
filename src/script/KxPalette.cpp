// Script functions of palettes.
#include "script/MethodTable.h"

namespace kes {

// Anchor of this file's registrations (see LinkScriptFunctions).
void LinkPaletteFunctions() {}

}  // namespace kes
