// The code page conversion of Linux: iconv.
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <vector>

#include "system/SystemCodePage.h"

namespace k2f {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
constexpr std::size_t kFailed = static_cast<std::size_t>(-1);

// iconv knows code pages by name; a bare number is Windows' way of naming one.
std::string IconvName(std::string_view name) {
    const bool number =
        !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
    return number ? "CP" + std::string(name) : std::string(name);
}

// Whether iconv finds `length` bytes cut off as a whole rather than wrong.
bool CutOff(iconv_t decoder, const char* bytes, std::size_t length) {
    char out[16];
    char* inPtr = const_cast<char*>(bytes);
    std::size_t inLeft = length;
    char* outPtr = out;
    std::size_t outLeft = sizeof out;
    iconv(decoder, nullptr, nullptr, nullptr, nullptr);
    return iconv(decoder, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) && errno == EINVAL &&
           inLeft == length;
}

// The most bytes a character takes: 1 when no byte alone starts a longer character, 2
// when no pair of bytes does, else 4 (GB18030, UTF-8).
int LongestCharacterOf(iconv_t decoder) {
    int longest = 1;
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        const char one[1] = {static_cast<char>(lead)};
        if (!CutOff(decoder, one, 1)) continue;
        longest = 2;
        for (int next = 0; next <= 0xFF; ++next) {
            const char two[2] = {static_cast<char>(lead), static_cast<char>(next)};
            if (CutOff(decoder, two, 2)) return 4;
        }
    }
    return longest;
}

class IconvCodePage : public SystemCodePage {
public:
    IconvCodePage(iconv_t decoder, iconv_t encoder) : decoder_(decoder), encoder_(encoder) {}
    ~IconvCodePage() override {
        iconv_close(decoder_);
        iconv_close(encoder_);
    }
    IconvCodePage(const IconvCodePage&) = delete;
    IconvCodePage& operator=(const IconvCodePage&) = delete;

    // No code page the tool meets takes more than three UTF-8 bytes for one of its bytes.
    std::size_t Decode(std::string_view bytes, std::string& utf8) override {
        return Convert(decoder_, bytes, utf8, 3 * bytes.size() + 16);
    }
    // GBK never takes more bytes than UTF-8; a code page that does takes more calls.
    std::size_t Encode(std::string_view utf8, std::string& bytes) override {
        return Convert(encoder_, utf8, bytes, utf8.size() + 16);
    }
    // Found by trying every lead byte and pair, some 30,000 calls of iconv: only when asked,
    // which a text that encodes back to its own bytes never needs.
    int LongestCharacter() const override {
        if (longest_ == 0) longest_ = LongestCharacterOf(decoder_);
        return longest_;
    }

private:
    // The output buffer grows with the inputs, up to kLargestBuffer, and is kept: a long
    // text takes one call per buffer-full, and a text with many bytes that form no
    // character, which comes here once per byte, costs no more than its length.
    static constexpr std::size_t kLargestBuffer = std::size_t{1} << 20;

    // Runs iconv over in and appends what it gives to out. Returns the bytes of in that were
    // converted; stops at a sequence iconv cannot convert (EILSEQ) or that is cut off at
    // the end (EINVAL).
    std::size_t Convert(iconv_t converter, std::string_view in, std::string& out, std::size_t room) {
        if (buffer_.size() < std::min(room, kLargestBuffer)) buffer_.resize(std::min(room, kLargestBuffer));
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        char* inPtr = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        while (true) {
            char* outPtr = buffer_.data();
            std::size_t outLeft = buffer_.size();
            const bool converted = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft) != kFailed;
            int error = converted ? 0 : errno;
            // A stateful code page returns to its initial shift state at the end.
            if (converted && iconv(converter, nullptr, nullptr, &outPtr, &outLeft) == kFailed) error = errno;
            out.append(buffer_.data(), static_cast<std::size_t>(outPtr - buffer_.data()));
            if (error != E2BIG) break;  // done, or stopped at what it cannot convert
        }
        return in.size() - inLeft;
    }

    std::vector<char> buffer_;
    iconv_t decoder_;
    iconv_t encoder_;
    mutable int longest_ = 0;
};

}  // namespace

std::unique_ptr<SystemCodePage> OpenSystemCodePage(std::string_view name) {
    if (name.empty()) return nullptr;
    const std::string iconvName = IconvName(name);
    iconv_t decoder = iconv_open("UTF-8", iconvName.c_str());
    iconv_t encoder = iconv_open(iconvName.c_str(), "UTF-8");
    if (decoder == kNoConverter || encoder == kNoConverter) {
        if (decoder != kNoConverter) iconv_close(decoder);
        if (encoder != kNoConverter) iconv_close(encoder);
        return nullptr;
    }
    return std::make_unique<IconvCodePage>(decoder, encoder);
}

std::string DefaultCodePageName() { return "CP936"; }

}  // namespace k2f
