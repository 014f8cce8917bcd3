// Code page conversion of one 20 MB line of GBK text, as a PXT line or a keyword of that
// size would be converted, beside iconv itself converting the same bytes in one call.
// Target: decoding and encoding within 1.5 x iconv's own time. A second line holds a byte
// that forms no character every 64 bytes, to show that escaping them stays linear.
#include <iconv.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/CodePage.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The best of three runs of f.
template <typename F>
double Best(F f) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        f();
        best = std::min(best, Seconds(start));
    }
    return best;
}

// iconv alone: the whole input in one call into a buffer large enough for all of it.
std::string Iconv(const char* to, const char* from, const std::string& in) {
    iconv_t converter = iconv_open(to, from);
    std::string out(in.size() * 3 + 16, '\0');
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(converter);
    out.resize(out.size() - outLeft);
    return out;
}

// GBK characters from every row of the Chinese block (leads B0 to F7, trails A1 to FE;
// D7FA to D7FE hold none), with an ASCII letter now and then, up to `size` bytes.
std::string GbkLine(std::size_t size, bool withStrayBytes) {
    std::string line;
    line.reserve(size);
    unsigned lead = 0xB0;
    unsigned trail = 0xA1;
    while (line.size() + 2 <= size) {
        if (withStrayBytes && line.size() % 64 == 63) line += '\xFF';
        if (lead != 0xD7 || trail < 0xFA) {
            line += static_cast<char>(lead);
            line += static_cast<char>(trail);
        }
        if (++trail > 0xFE) {
            trail = 0xA1;
            if (++lead > 0xF7) lead = 0xB0;
            line += 'k';
        }
    }
    return line;
}

}  // namespace

int main() {
    unsetenv("KESTRAND_CODEPAGE");
    constexpr std::size_t kSize = 20u << 20;
    const std::string gbk = GbkLine(kSize, false);
    const std::string utf8 = Iconv("UTF-8", "CP936", gbk);

    std::string decoded;
    std::string encoded;
    const double iconvDecode = Best([&] { decoded = Iconv("UTF-8", "CP936", gbk); });
    const double iconvEncode = Best([&] { encoded = Iconv("CP936", "UTF-8", utf8); });
    const double decode = Best([&] { decoded = k2f::DecodeCodePage(gbk); });
    const double encode = Best([&] { encoded = k2f::EncodeCodePage(decoded); });
    if (decoded != utf8 || encoded != gbk) {
        std::fprintf(stderr, "bench_code_page: the conversion differs from iconv's\n");
        return 1;
    }
    std::printf("20 MB GBK line, decode: %.3f s, iconv alone %.3f s, ratio %.2f x   (target: <= 1.5 x)\n", decode,
                iconvDecode, decode / iconvDecode);
    std::printf("20 MB GBK line, encode: %.3f s, iconv alone %.3f s, ratio %.2f x   (target: <= 1.5 x)\n", encode,
                iconvEncode, encode / iconvEncode);

    const std::string stray = GbkLine(kSize, true);
    const double strayDecode = Best([&] { decoded = k2f::DecodeCodePage(stray); });
    const double strayEncode = Best([&] { encoded = k2f::EncodeCodePage(decoded); });
    if (encoded != stray) {
        std::fprintf(stderr, "bench_code_page: a line with stray bytes did not come back byte for byte\n");
        return 1;
    }
    std::printf("20 MB GBK line, a stray byte every 64: decode %.3f s, encode %.3f s\n", strayDecode, strayEncode);
    return 0;
}
