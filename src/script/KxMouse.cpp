// Script functions of mouse controllers and rectangles.
#include "script/MethodTable.h"

namespace kes {

// Anchor of this file's registrations (see LinkScriptFunctions).
void LinkMouseFunctions() {}

}  // namespace kes
