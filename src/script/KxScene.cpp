// Script functions of scenes and objects.
#include "script/MethodTable.h"

namespace kes {

// Anchor of this file's registrations (see LinkScriptFunctions).
void LinkSceneFunctions() {}

}  // namespace kes
