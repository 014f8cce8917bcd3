#pragma once
#include <cstddef>

namespace k2f {

// Memory for the arrays of millions of elements of a list (its cells and the texts they
// point to): blocks of kLargeBlockBytes, aligned to their size. A block asked for with
// `hugePage` is offered to the system as one huge page where it has them (Linux's
// transparent huge pages), so that filling it costs one page fault instead of 512 and the
// kernel's work at a million hits drops by half; an array's first block is not, so that a
// short list keeps to the pages it touches.
inline constexpr std::size_t kLargeBlockBytes = std::size_t{2} << 20;

// Its bytes are not initialised. Throws std::bad_alloc when the memory cannot be had.
void* AllocateLargeBlock(bool hugePage);
void FreeLargeBlock(void* block) noexcept;

}  // namespace k2f
