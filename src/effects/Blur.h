#pragma once
// How RadialBlur groups its copies into multitexture blits.
#include <cstdint>
#include <vector>

namespace kes::effects {

// Copies first .. first + count - 1 in one blit with the weights of its two layer groups.
struct RadialBatch {
  int32_t first = 0, count = 0;
  uint32_t grey1 = 0, grey2 = 0;
};

// n copies weighted m = 255 / n, the last one 255 - (n - 1) × m, in batches of at most
// four; when the last copy's weight differs it is alone in its weight group. None for n < 1.
std::vector<RadialBatch> PlanRadialBatches(int32_t n);

}  // namespace kes::effects
