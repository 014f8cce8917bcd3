#pragma once
#include <cstddef>
#include <cstdint>
#include <new>

namespace k2f {

// The copy buffer. The kernel copies into a page-aligned buffer several times faster than
// into one that merely has malloc's 16-byte alignment, so it is aligned to 2 MiB (also
// letting it sit on huge pages). Its bytes are not initialised: every byte written out
// was read or zero-filled first. Throws std::bad_alloc when the memory cannot be had.
class CopyBuffer {
public:
    CopyBuffer() = default;
    CopyBuffer(const CopyBuffer&) = delete;
    CopyBuffer& operator=(const CopyBuffer&) = delete;
    ~CopyBuffer() { Release(); }
    std::uint8_t* Reserve(std::size_t size) {
        if (size > capacity_) {
            const std::size_t rounded = (size + kAlignment - 1) / kAlignment * kAlignment;
            Release();
            data_ = static_cast<std::uint8_t*>(::operator new (rounded, std::align_val_t{kAlignment}));
            capacity_ = rounded;
        }
        return data_;
    }

private:
    static constexpr std::size_t kAlignment = 2 * 1024 * 1024;
    void Release() {
        if (data_ != nullptr) ::operator delete (data_, std::align_val_t{kAlignment});
        data_ = nullptr;
        capacity_ = 0;
    }
    std::uint8_t* data_ = nullptr;
    std::size_t capacity_ = 0;
};

}  // namespace k2f
