// Script functions of controllers.
#include "script/MethodTable.h"

namespace kes {

// Anchor of this file's registrations (see LinkScriptFunctions).
void LinkControllerFunctions() {}

}  // namespace kes
