#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>

#include "platform/Memory.h"

namespace kes {
namespace {

// malloc, kept from being folded away with its free.
void* Allocate(size_t size) {
  void* block = std::malloc(size);
  asm volatile("" : : "g"(block) : "memory");
  return block;
}

// After a large mapped block is freed, glibc by default serves every smaller block from the heap;
// with the set-up, a block over the threshold still gets a mapping of its own and gives it back.
TEST(ProcessHeap, BlocksOverTheThresholdStayMappedAfterALargerOneIsFreed) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator replaces the C library's";
#else
  SetUpProcessHeap();
  std::free(Allocate(8 << 20));
  for (size_t size : {size_t{kHeapMapThreshold}, size_t{1} << 20, size_t{4} << 20}) {
    SCOPED_TRACE(size);
    const size_t before = mallinfo2().hblks;
    void* block = Allocate(size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mallinfo2().hblks, before + 1) << "a mapping of its own";
    std::free(block);
    EXPECT_EQ(mallinfo2().hblks, before) << "given back";
  }
  const size_t before = mallinfo2().hblks;
  void* small = Allocate(kHeapMapThreshold / 2);
  EXPECT_EQ(mallinfo2().hblks, before) << "smaller blocks come from the heap";
  std::free(small);
#endif
}

}  // namespace
}  // namespace kes
