#include "platform/Memory.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace kes {

void SetUpProcessHeap() {
#if defined(M_MMAP_THRESHOLD)
  // Setting the threshold also fixes it: glibc no longer moves it (nor the trim threshold).
  mallopt(M_MMAP_THRESHOLD, kHeapMapThreshold);
#endif
}

}  // namespace kes
