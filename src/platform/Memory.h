#pragma once

namespace kes {

// Sets the C library's allocator up for a long-running show: blocks from kHeapMapThreshold up
// always get mappings of their own, which go back to the system when freed. By default the
// threshold rises to the largest mapped block freed so far (a decoded picture at load time),
// after which mid-sized blocks of the driver and the engine come from the heap and leave holes
// that keep it, and the process's peak memory, growing for a long time. Call once, first thing.
void SetUpProcessHeap();

constexpr int kHeapMapThreshold = 128 * 1024;

}  // namespace kes
