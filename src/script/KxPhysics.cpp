// Script functions of the collision table, colliders and hit handlers.
#include "script/MethodTable.h"

namespace kes {

// Anchor of this file's registrations (see LinkScriptFunctions).
void LinkPhysicsFunctions() {}

}  // namespace kes
