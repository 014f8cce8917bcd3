// Large blocks on Linux: mappings of their own, aligned by trimming a mapping of twice the
// size, so that no address space is lost to the alignment.
#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "system/LargeBlock.h"

namespace k2f {

void* AllocateLargeBlock(bool hugePage) {
    void* mapped = ::mmap(nullptr, 2 * kLargeBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kLargeBlockBytes - 1) & ~(std::uintptr_t{kLargeBlockBytes} - 1);
    if (aligned > start) ::munmap(mapped, aligned - start);
    const std::uintptr_t end = start + 2 * kLargeBlockBytes;
    if (end > aligned + kLargeBlockBytes)
        ::munmap(reinterpret_cast<void*>(aligned + kLargeBlockBytes), end - aligned - kLargeBlockBytes);
    auto* block = reinterpret_cast<void*>(aligned);
    // A hint: without huge pages the block is filled page by page as before.
    if (hugePage) ::madvise(block, kLargeBlockBytes, MADV_HUGEPAGE);
    return block;
}

void FreeLargeBlock(void* block) noexcept {
    if (block != nullptr) ::munmap(block, kLargeBlockBytes);
}

}  // namespace k2f
