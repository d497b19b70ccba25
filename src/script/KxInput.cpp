// Script functions of input bindings.
#include "script/MethodTable.h"

namespace kes {

// Anchor of this file's registrations (see LinkScriptFunctions).
void LinkInputFunctions() {}

}  // namespace kes
