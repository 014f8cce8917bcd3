// The texts of a disk's descriptor, the same on every system.
#include <cstring>

#include "diskio/Devices.h"
#include "support/CodePage.h"

namespace k2f {

std::string PtrToStr(const char* text) {
    if (text == nullptr) return {};
    std::string decoded = DecodeCodePage(std::string_view(text, std::strlen(text)));
    std::size_t first = decoded.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    std::size_t last = decoded.find_last_not_of(' ');
    return decoded.substr(first, last - first + 1);
}

}  // namespace k2f
