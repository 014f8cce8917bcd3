// Large blocks on Windows: aligned heap blocks. Large pages there need a privilege that
// ordinary users do not hold, so the hint is not given.
#include <new>

#include "system/LargeBlock.h"

namespace k2f {

void* AllocateLargeBlock(bool /*hugePage*/) {
    return ::operator new (kLargeBlockBytes, std::align_val_t{kLargeBlockBytes});
}

void FreeLargeBlock(void* block) noexcept {
    if (block != nullptr) ::operator delete (block, std::align_val_t{kLargeBlockBytes});
}

}  // namespace k2f
