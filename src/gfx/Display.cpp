/*
 * Holds the single DisplayInfo shared by all callers, created on first use.
 */
#include "gfx/Display.h"

namespace kes::gfx {

DisplayInfo& Display() {
  static DisplayInfo info;
  return info;
}

}  // namespace kes::gfx
