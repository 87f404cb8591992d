/*
 * Backs BlockAllocator with the C heap: calloc gives the zero-filled blocks, free returns them.
 */
#include "block_allocator.h"

#include <cstdlib>

namespace swipe {

unsigned char* CHeapBlocks::AllocateZeroed(std::size_t size) {
  // calloc zero-fills the block and yields null when the memory cannot be had.
  return static_cast<unsigned char*>(std::calloc(size, 1));
}

void CHeapBlocks::Free(unsigned char* block) { std::free(block); }

}  // namespace swipe
