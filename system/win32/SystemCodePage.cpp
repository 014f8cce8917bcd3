// The code page conversion of Windows: MultiByteToWideChar and WideCharToMultiByte,
// through UTF-16.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "system/SystemCodePage.h"

namespace k2f {
namespace {

// Texts are converted in pieces of whole characters of about this many bytes: a long text
// takes few calls, and a piece that holds a byte that forms no character is gone through
// character by character only up to that byte.
constexpr std::size_t kPieceBytes = 4096;

constexpr UINT kGb18030 = 54936;
constexpr UINT kUtf7 = 65000;

// Where the tables of Windows decode bytes that iconv's leave undefined. Those bytes are
// taken as forming no character here too, and those characters as ones the code page
// lacks, so that the same bytes give the same text on both systems.
struct Undefined {
    bool controls = false;  // bytes 0x80-0x9F decoded as the C1 controls U+0080-U+009F
    // Codes decoded into the private use area U+E000-U+F8FF (the user-defined areas of the
    // East Asian code pages), but for those from keptFirst to keptLast, which iconv
    // decodes the same way.
    bool privateUse = false;
    WCHAR keptFirst = 0;
    WCHAR keptLast = 0;
};

Undefined UndefinedOf(UINT codePage) {
    switch (codePage) {
        case 932:  // iconv has the user area F040-F9FC, not the single bytes 80, A0 and FD-FF
            return {true, true, 0xE000, 0xE757};
        case 936:  // GBK's user areas A140-A7A0, AAA1-AFFE, F8A1-FEFE and its unassigned codes
        case 949: return {true, true};
        case 950:  // iconv has C6A1-C8FE, not the user areas 8140-A0FE and FA40-FEFE; 80 is U+0080
            return {false, true, 0xF6B1, 0xF848};
        case 874:
        case 1250:
        case 1251:
        case 1252:
        case 1253:
        case 1254:
        case 1255:
        case 1256:
        case 1257:
        case 1258: return {true};
        default:  // UTF-8, GB18030 and the rest: what Windows decodes is a character
            return {};
    }
}

// The code pages whose conversions take no flags at all.
bool TakesNoFlags(UINT codePage) {
    return codePage == 42 || (codePage >= 50220 && codePage <= 50229) || codePage == 52936 ||
           (codePage >= 57002 && codePage <= 57011) || codePage == kUtf7;
}

std::string Upper(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

// The number of a code page named as KESTRAND_CODEPAGE names it; 0 when unknown.
UINT CodePageNumber(std::string_view name) {
    const std::string upper = Upper(name);
    auto number = [](std::string_view digits) -> UINT {
        if (digits.empty() || digits.size() > 5) return 0;
        UINT value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return 0;
            value = value * 10 + static_cast<UINT>(c - '0');
        }
        return value;
    };
    if (UINT value = number(upper)) return value;
    if (upper.rfind("CP", 0) == 0) return number(std::string_view(upper).substr(2));
    if (upper.rfind("WINDOWS-", 0) == 0) return number(std::string_view(upper).substr(8));
    if (upper.rfind("ISO-8859-", 0) == 0) {
        const UINT part = number(std::string_view(upper).substr(9));
        return part >= 1 && part <= 15 ? 28590 + part : 0;
    }
    static const struct {
        const char* name;
        UINT codePage;
    } kNames[] = {{"GBK", 936},  {"GB2312", 936}, {"GB18030", kGb18030}, {"BIG5", 950},      {"SHIFT_JIS", 932},
                  {"SJIS", 932}, {"UHC", 949},    {"EUC-KR", 51949},     {"UTF-8", CP_UTF8}, {"UTF8", CP_UTF8}};
    for (const auto& known : kNames)
        if (upper == known.name) return known.codePage;
    return 0;
}

class WindowsCodePage : public SystemCodePage {
public:
    explicit WindowsCodePage(UINT codePage) : codePage_(codePage), undefined_(UndefinedOf(codePage)) {
        CPINFOEXW info{};
        if (GetCPInfoExW(codePage, 0, &info)) {
            longest_ = static_cast<int>(info.MaxCharSize);
            for (int k = 0; k + 1 < MAX_LEADBYTES && info.LeadByte[k] != 0; k += 2)
                for (int byte = info.LeadByte[k]; byte <= info.LeadByte[k + 1]; ++byte) lead_[byte] = true;
        }
    }

    std::size_t Decode(std::string_view bytes, std::string& utf8) override {
        std::size_t at = 0;
        while (at < bytes.size()) {
            std::size_t end = at;
            while (end < bytes.size() && end - at < kPieceBytes) {
                const std::size_t length = CharacterLength(bytes, end);
                if (length == 0) break;  // a character cut off at the end
                end += length;
            }
            if (end == at) break;
            if (AppendDecoded(bytes.substr(at, end - at), utf8)) {
                at = end;
                continue;
            }
            // Something in the piece forms no character: convert up to it one by one.
            while (at < end) {
                const std::size_t length = CharacterLength(bytes, at);
                if (!AppendDecoded(bytes.substr(at, length), utf8)) return at;
                at += length;
            }
        }
        return at;
    }

    std::size_t Encode(std::string_view utf8, std::string& bytes) override {
        std::size_t at = 0;
        while (at < utf8.size()) {
            std::size_t end = at;
            while (end < utf8.size() && end - at < kPieceBytes) {
                const std::size_t length = Utf8Length(utf8, end);
                if (length == 0) break;
                end += length;
            }
            if (end == at) break;
            if (AppendEncoded(utf8.substr(at, end - at), bytes)) {
                at = end;
                continue;
            }
            while (at < end) {
                const std::size_t length = Utf8Length(utf8, at);
                if (!AppendEncoded(utf8.substr(at, length), bytes)) return at;
                at += length;
            }
        }
        return at;
    }

    int LongestCharacter() const override { return longest_; }

private:
    // Bytes of the character that starts at bytes[at]; 0 when it is cut off at the end.
    // A code page whose characters cannot be told apart this way (ISO 2022 and the like)
    // is converted as a whole.
    std::size_t CharacterLength(std::string_view bytes, std::size_t at) const {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        std::size_t length = 1;
        if (codePage_ == CP_UTF8) {
            length = Utf8Length(bytes, at);
        } else if (codePage_ == kGb18030) {
            if (byte > 0x80 && byte < 0xFF) {
                const bool four = at + 1 < bytes.size() && bytes[at + 1] >= '0' && bytes[at + 1] <= '9';
                length = four ? 4 : 2;
            }
        } else if (longest_ == 2) {
            length = lead_[byte] ? 2 : 1;
        } else if (longest_ > 2) {
            length = bytes.size() - at;
        }
        return at + length <= bytes.size() ? length : 0;
    }

    // The length of a UTF-8 sequence by its first byte; a stray byte counts as one, which
    // the conversion then refuses. 0 when the sequence is cut off at the end.
    static std::size_t Utf8Length(std::string_view text, std::size_t at) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        return at + length <= text.size() ? length : 0;
    }

    // Whether the first units of wide_ hold a character that iconv leaves undefined.
    bool HoldsUndefined(int units) const {
        return std::any_of(wide_.begin(), wide_.begin() + units, [this](WCHAR unit) {
            if (undefined_.controls && unit >= 0x80 && unit <= 0x9F) return true;
            return undefined_.privateUse && unit >= 0xE000 && unit <= 0xF8FF &&
                   !(unit >= undefined_.keptFirst && unit <= undefined_.keptLast);
        });
    }

    bool AppendDecoded(std::string_view piece, std::string& utf8) {
        const DWORD flags = TakesNoFlags(codePage_) ? 0 : MB_ERR_INVALID_CHARS;
        wide_.resize(piece.size() + 2);  // one byte never gives more than one UTF-16 unit
        const int units = MultiByteToWideChar(codePage_, flags, piece.data(), static_cast<int>(piece.size()),
                                              wide_.data(), static_cast<int>(wide_.size()));
        if (units <= 0 || HoldsUndefined(units)) return false;
        const std::size_t old = utf8.size();
        utf8.resize(old + static_cast<std::size_t>(units) * 3);
        const int written =
            WideCharToMultiByte(CP_UTF8, 0, wide_.data(), units, utf8.data() + old, units * 3, nullptr, nullptr);
        utf8.resize(old + static_cast<std::size_t>(std::max(written, 0)));
        return written > 0;
    }

    // A character the code page lacks is refused, never replaced by a look-alike
    // (WC_NO_BEST_FIT_CHARS) or the default character.
    bool AppendEncoded(std::string_view piece, std::string& bytes) {
        wide_.resize(piece.size() + 2);
        const int units =
            MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, piece.data(), static_cast<int>(piece.size()),
                                wide_.data(), static_cast<int>(wide_.size()));
        if (units <= 0 || HoldsUndefined(units)) return false;
        const bool unicode = codePage_ == CP_UTF8 || codePage_ == kUtf7;
        const DWORD flags =
            TakesNoFlags(codePage_) || codePage_ == CP_UTF8 || codePage_ == kGb18030 ? 0 : WC_NO_BEST_FIT_CHARS;
        BOOL usedDefault = FALSE;
        const std::size_t old = bytes.size();
        const int room = units * 4 + 16;
        bytes.resize(old + static_cast<std::size_t>(room));
        const int written = WideCharToMultiByte(codePage_, flags, wide_.data(), units, bytes.data() + old, room,
                                                nullptr, unicode ? nullptr : &usedDefault);
        const bool ok = written > 0 && !usedDefault;
        bytes.resize(old + (ok ? static_cast<std::size_t>(written) : 0));
        return ok;
    }

    UINT codePage_;
    Undefined undefined_;
    int longest_ = 1;
    bool lead_[256] = {};
    std::vector<WCHAR> wide_;
};

}  // namespace

std::unique_ptr<SystemCodePage> OpenSystemCodePage(std::string_view name) {
    const UINT codePage = CodePageNumber(name);
    if (codePage == 0 || !IsValidCodePage(codePage)) return nullptr;
    return std::make_unique<WindowsCodePage>(codePage);
}

std::string DefaultCodePageName() { return "CP" + std::to_string(GetACP()); }

}  // namespace k2f
