// YListView: the cell comparison and the header-click sort.
#include <algorithm>
#include <optional>
#include <vector>

#include "controls/listview/YListView.h"
#include "support/CodePage.h"
#include "support/NumericText.h"

namespace k2f {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::int32_t kUnmappedCode = '?';  // what the code page makes of a character it lacks

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The character that starts at `at`; 0 (no character) at the end of the text.
char32_t DecodeAt(std::string_view text, std::size_t at) {
    if (at >= text.size()) return 0;
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return lead;
    int length = 0;
    char32_t cp = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
    } else {
        return kReplacement;
    }
    if (at + static_cast<std::size_t>(length) > text.size()) return kReplacement;
    for (int k = 1; k < length; ++k) {
        const auto byte = static_cast<unsigned char>(text[at + static_cast<std::size_t>(k)]);
        if (!IsContinuation(byte)) return kReplacement;
        cp = (cp << 6) | (byte & 0x3F);
    }
    return cp;
}

// Code-page codes of the characters met so far. A sort asks for the same few characters
// again and again, and each first answer costs a conversion.
class CodeCache {
public:
    std::int32_t Code(char32_t cp) {
        if (cp < 0x80) return static_cast<std::int32_t>(cp);
        if (cp > 0xFFFF) return Lookup(cp);
        if (codes_.empty()) codes_.assign(0x10000, kUnknown);
        std::int32_t& code = codes_[cp];
        if (code == kUnknown) code = Lookup(cp);
        return code;
    }
    // The code page is read from the environment; forget the codes if it changed.
    void Sync() {
        std::string page = ActiveCodePage();
        if (page != page_) {
            page_ = std::move(page);
            codes_.clear();
        }
    }

private:
    static constexpr std::int32_t kUnknown = -2;
    static std::int32_t Lookup(char32_t cp) {
        const std::int32_t code = CodePageCode(cp);
        return code < 0 ? kUnmappedCode : code;
    }
    std::vector<std::int32_t> codes_;
    std::string page_;
};

CodeCache& Codes() {
    static CodeCache cache;
    return cache;
}

bool IsDoubleByteCode(std::int32_t code) { return code > 0xFF && (code >> 8) >= 0x81; }

// The text branch: the first differing character decides; +1 when p sorts after q.
int CompareText(std::string_view p, std::string_view q) {
    const std::size_t common = std::min(p.size(), q.size());
    std::size_t at = static_cast<std::size_t>(std::mismatch(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(common),
                                                            q.begin()).first - p.begin());
    // Equal bytes up to `at` are equal characters; step back to the start of the one that differs.
    auto continues = [](std::string_view s, std::size_t k) {
        return k < s.size() && IsContinuation(static_cast<unsigned char>(s[k]));
    };
    while (at > 0 && (continues(p, at) || continues(q, at))) --at;
    const char32_t a = DecodeAt(p, at);
    const char32_t b = DecodeAt(q, at);
    if (a == 0 && b == 0) return 0;  // only reached for texts that differ in invalid bytes alone
    CodeCache& codes = Codes();
    const std::int32_t codeA = a != 0 ? codes.Code(a) : 0;
    const std::int32_t codeB = b != 0 ? codes.Code(b) : 0;
    const bool doubleA = a != 0 && IsDoubleByteCode(codeA);
    const bool doubleB = b != 0 && IsDoubleByteCode(codeB);
    if (doubleA && doubleB) {
        // Compared as signed 16-bit values, as the code page's own order of its pairs.
        return static_cast<std::int16_t>(codeA) > static_cast<std::int16_t>(codeB) ? 1 : -1;
    }
    if (doubleA) return 1;
    if (doubleB) return -1;
    if (a != 0 && b != 0) return codeA > codeB ? 1 : -1;
    return b == 0 ? 1 : -1;
}

// A sort key parsed once: the text and, when it is numeric, its value.
struct SortKey {
    std::string_view text;
    std::optional<double> number;
};

int CompareKeys(const SortKey& p, const SortKey& q) {
    // Two numbers: identical texts have equal values, so the value decides alone and the
    // texts need not be read.
    if (p.number && q.number) {
        if (*q.number > *p.number) return 1;
        if (*q.number < *p.number) return -1;
        return 0;
    }
    if (p.text == q.text) return 0;
    return CompareText(p.text, q.text);
}

// A key with the row it came from; the sort moves these, not the rows.
struct SortEntry {
    SortKey key;
    std::int32_t row;
};

// Hoare quicksort. The comparison is not a strict order (a column mixing numbers and
// texts can make it cycle), so the scans are held inside the range. The larger part is
// taken by the loop, keeping the recursion shallow; the parts are independent, so the
// order they are sorted in does not change the outcome.
void QuickSort(std::vector<SortEntry>& entries, std::int32_t lo, std::int32_t hi, int direction) {
    while (lo < hi) {
        const SortKey pivot = entries[static_cast<std::size_t>((lo + hi) / 2)].key;
        std::int32_t i = lo;
        std::int32_t j = hi;
        auto key = [&](std::int32_t at) -> const SortKey& { return entries[static_cast<std::size_t>(at)].key; };
        while (i <= j) {
            while (i <= hi && CompareKeys(key(i), pivot) == direction) ++i;
            while (j >= lo && CompareKeys(pivot, key(j)) == direction) --j;
            if (i <= j) {
                std::swap(entries[static_cast<std::size_t>(i)], entries[static_cast<std::size_t>(j)]);
                ++i;
                --j;
            }
        }
        if (j - lo < hi - i) {
            if (lo < j) QuickSort(entries, lo, j, direction);
            lo = i;
        } else {
            if (i < hi) QuickSort(entries, i, hi, direction);
            hi = j;
        }
    }
}

}  // namespace

int YListView::Compare(std::string_view p, std::string_view q) {
    Codes().Sync();
    return CompareKeys(SortKey{p, NumericValue(p)}, SortKey{q, NumericValue(q)});
}

void YListView::SortItems(std::int32_t column, std::int32_t direction) {
    const int count = ListCount();
    if (count < 2 || column < 0) return;
    Codes().Sync();
    // A row without the column's sub-item sorts as an empty text. The texts are copied
    // side by side, so the comparisons read one compact block instead of every row.
    auto keyText = [&](const ListEntry& item) -> std::string_view {
        if (column == 0) return item.Text;
        if (column - 1 < item.SubCount()) return item.SubTexts[static_cast<std::size_t>(column - 1)];
        return {};
    };
    std::size_t total = 0;
    for (const ListEntry& item : items_) total += keyText(item).size();
    std::string texts;
    texts.reserve(total);
    std::vector<SortEntry> entries(static_cast<std::size_t>(count));
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const std::string_view text = keyText(items_[k]);
        texts.append(text);
        entries[k] = SortEntry{SortKey{{}, NumericValue(text)}, static_cast<std::int32_t>(k)};
    }
    std::size_t at = 0;
    for (SortEntry& entry : entries) {
        const std::size_t length = keyText(items_[static_cast<std::size_t>(entry.row)]).size();
        entry.key.text = std::string_view(texts).substr(at, length);
        at += length;
    }
    QuickSort(entries, 0, count - 1, direction);

    std::vector<ListEntry> sorted;
    sorted.reserve(items_.size());
    for (const SortEntry& entry : entries) sorted.push_back(std::move(items_[static_cast<std::size_t>(entry.row)]));
    items_.swap(sorted);
}

}  // namespace k2f
