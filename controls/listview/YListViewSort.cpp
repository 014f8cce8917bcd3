// YListView: the cell comparison and the header-click sort.
#include <algorithm>
#include <array>
#include <bit>
#include <new>
#include <optional>
#include <unordered_map>
#include <vector>

#include "controls/listview/YListView.h"
#include "support/CodePage.h"
#include "support/NumericText.h"

namespace k2f {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::int32_t kUnmappedCode = -1;  // a character the code page lacks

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

// Where a character stands in the text order: the code page's single-byte characters by
// code, then its double-byte ones by code, then the characters it lacks by code point
// (each of those had been '?', equal to '?' and to one another, so no order was total).
struct CharacterRank {
    int group;           // 1 single-byte, 2 double-byte, 3 lacking
    std::int32_t value;  // the order within the group
};

CharacterRank RankOf(char32_t c, std::int32_t code) {
    if (code == kUnmappedCode) return {3, static_cast<std::int32_t>(c)};
    // Compared as signed 16-bit values, as the code page's own order of its pairs.
    if (IsDoubleByteCode(code)) return {2, static_cast<std::int16_t>(code)};
    return {1, code};
}

// The text branch: the first differing character decides; +1 when p sorts after q.
int CompareText(std::string_view p, std::string_view q) {
    const std::size_t common = std::min(p.size(), q.size());
    std::size_t at = static_cast<std::size_t>(
        std::mismatch(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(common), q.begin()).first - p.begin());
    // Equal bytes up to `at` are equal characters; step back to the start of the one that differs.
    auto continues = [](std::string_view s, std::size_t k) {
        return k < s.size() && IsContinuation(static_cast<unsigned char>(s[k]));
    };
    while (at > 0 && (continues(p, at) || continues(q, at))) --at;
    // The texts differ, so at most one of them ends here.
    if (at >= p.size() || at >= q.size()) return at < p.size() ? 1 : -1;
    const char32_t a = DecodeAt(p, at);
    const char32_t b = DecodeAt(q, at);
    // Broken UTF-8 decodes as one replacement character: its bytes decide.
    if (a == b) return p.substr(at) > q.substr(at) ? 1 : -1;
    CodeCache& codes = Codes();
    const CharacterRank rankA = RankOf(a, codes.Code(a));
    const CharacterRank rankB = RankOf(b, codes.Code(b));
    if (rankA.group != rankB.group) return rankA.group > rankB.group ? 1 : -1;
    if (rankA.value != rankB.value) return rankA.value > rankB.value ? 1 : -1;
    // Two characters of one code (a byte that formed no character, and the character of
    // that byte): the code point keeps the order total.
    return a > b ? 1 : -1;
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

// One row's sort key in 16 bytes, so that ten million of them sort in a compact block:
// the value of a numeric text, or else the cell itself (a short text is held in it).
struct SortEntry {
    std::uint64_t key;  // the bits of the double or of the ListCells::Cell
    std::uint32_t row;  // the row in the store
    std::uint32_t numeric;

    double Number() const { return std::bit_cast<double>(key); }
    ListCells::Cell Cell() const { return std::bit_cast<ListCells::Cell>(key); }
};

// Orders two entries as CompareKeys orders their texts. Two numbers need no text; a
// number met by a text has its text read back from the store.
class EntryOrder {
public:
    EntryOrder(const ListCells& cells, std::size_t cell) : cells_(cells), cell_(cell) {}

    int operator()(const SortEntry& p, const SortEntry& q) const {
        if (p.numeric && q.numeric) return CompareKeys(SortKey{{}, p.Number()}, SortKey{{}, q.Number()});
        // Equal cells hold equal texts, and two equal non-numeric texts compare as 0.
        if (!p.numeric && !q.numeric && p.key == q.key) return 0;
        ListCells::Cell pCell;
        ListCells::Cell qCell;
        return CompareKeys(Key(p, pCell), Key(q, qCell));
    }

private:
    SortKey Key(const SortEntry& entry, ListCells::Cell& holder) const {
        if (entry.numeric) return SortKey{StoredText(entry.row), entry.Number()};
        holder = entry.Cell();
        return SortKey{cells_.TextOf(holder), std::nullopt};
    }
    std::string_view StoredText(std::size_t row) const {
        return cell_ < cells_.CellCount(row) ? cells_.Text(row, cell_) : std::string_view{};
    }

    const ListCells& cells_;
    std::size_t cell_;
};

// The order of a column whose every text is a number: CompareKeys' rule for two numbers
// (+1 when p is the smaller), written here so that it folds into the sort's loops; a call
// per comparison took a fifth of a sort of ten million rows.
struct NumberOrder {
    int operator()(const SortEntry& p, const SortEntry& q) const {
        const double a = p.Number();
        const double b = q.Number();
        return b > a ? 1 : (b < a ? -1 : 0);
    }
};

// The value of a text of 1 to 15 decimal digits, an optional minus before them: exactly what
// NumericValue gives for it (such a number is exact in a double), without its general parse.
// Hit-list cells are nearly all of this form.
std::optional<double> DigitsValue(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    const std::size_t first = negative ? 1 : 0;
    const std::size_t digits = text.size() - first;
    if (digits == 0 || digits > 15) return NumericValue(text);
    std::int64_t value = 0;
    for (std::size_t k = first; k < text.size(); ++k) {
        const unsigned digit = static_cast<unsigned char>(text[k]) - unsigned{'0'};
        if (digit > 9) return NumericValue(text);
        value = value * 10 + digit;
    }
    return static_cast<double>(negative ? -value : value);
}

// Hoare quicksort. The comparison is not a strict order (a column mixing numbers and
// texts can make it cycle), so the scans are held inside the range. The larger part is
// taken by the loop, keeping the recursion shallow; the parts are independent, so the
// order they are sorted in does not change the outcome.
template <class Order>
void QuickSort(std::vector<SortEntry>& entries, std::int32_t lo, std::int32_t hi, int direction, const Order& compare) {
    while (lo < hi) {
        const SortEntry pivot = entries[static_cast<std::size_t>((lo + hi) / 2)];
        std::int32_t i = lo;
        std::int32_t j = hi;
        auto entry = [&](std::int32_t at) -> const SortEntry& { return entries[static_cast<std::size_t>(at)]; };
        while (i <= j) {
            while (i <= hi && compare(entry(i), pivot) == direction) ++i;
            while (j >= lo && compare(pivot, entry(j)) == direction) --j;
            if (i <= j) {
                std::swap(entries[static_cast<std::size_t>(i)], entries[static_cast<std::size_t>(j)]);
                ++i;
                --j;
            }
        }
        if (j - lo < hi - i) {
            if (lo < j) QuickSort(entries, lo, j, direction, compare);
            lo = i;
        } else {
            if (i < hi) QuickSort(entries, i, hi, direction, compare);
            hi = j;
        }
    }
}

// A row and its key, for the sorts under a column's rule.
struct KeyedRow {
    std::uint64_t key;
    std::uint32_t row;
};

// Stable LSD radix sort by key, 11 bits a pass. Passes over digits that every key shares
// are left out: offsets and sizes differ in their low bits only.
void RadixSort(std::vector<KeyedRow>& rows) {
    constexpr int kBits = 11;
    constexpr int kPasses = (64 + kBits - 1) / kBits;
    constexpr std::size_t kBuckets = std::size_t{1} << kBits;
    std::vector<std::array<std::size_t, kBuckets>> counts(kPasses);
    for (const KeyedRow& entry : rows)
        for (int p = 0; p < kPasses; ++p)
            ++counts[static_cast<std::size_t>(p)][(entry.key >> (kBits * p)) & (kBuckets - 1)];
    std::vector<KeyedRow> spare;
    for (int p = 0; p < kPasses; ++p) {
        auto& count = counts[static_cast<std::size_t>(p)];
        if (std::find(count.begin(), count.end(), rows.size()) != count.end()) continue;
        if (spare.empty()) spare.resize(rows.size());
        std::size_t at = 0;
        for (std::size_t& c : count) {
            const std::size_t n = c;
            c = at;
            at += n;
        }
        for (const KeyedRow& entry : rows) spare[count[(entry.key >> (kBits * p)) & (kBuckets - 1)]++] = entry;
        rows.swap(spare);
    }
}

// Stable bottom-up merge sort of `items` by `before`. Safe whatever `before` says: Compare
// is not a strict order on a column that mixes numbers and texts, and a merge never reads
// outside its runs.
template <class T, class Before>
void MergeSort(std::vector<T>& items, const Before& before) {
    std::vector<T> spare(items.size());
    for (std::size_t width = 1; width < items.size(); width *= 2) {
        for (std::size_t lo = 0; lo < items.size(); lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, items.size());
            const std::size_t hi = std::min(lo + 2 * width, items.size());
            std::size_t i = lo;
            std::size_t j = mid;
            std::size_t out = lo;
            while (i < mid && j < hi) spare[out++] = before(items[j], items[i]) ? items[j++] : items[i++];
            while (i < mid) spare[out++] = items[i++];
            while (j < hi) spare[out++] = items[j++];
        }
        items.swap(spare);
    }
}

}  // namespace

int YListView::Compare(std::string_view p, std::string_view q) {
    Codes().Sync();
    return CompareKeys(SortKey{p, NumericValue(p)}, SortKey{q, NumericValue(q)});
}

bool YListView::SortItems(std::int32_t column, std::int32_t direction) {
    // Out of memory anywhere before the new order is taken, nothing has moved yet.
    try {
        SortItemsOrThrow(column, direction);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void YListView::SetColumnSortRule(std::int32_t column, ColumnSortRule rule) { sortRules_[column] = rule; }

void YListView::SortItemsOrThrow(std::int32_t column, std::int32_t direction) {
    const int count = ListCount();
    if (count < 2 || column < 0) return;
    Codes().Sync();
    if (auto rule = sortRules_.find(column);
        rule != sortRules_.end() && rule->second.kind != ColumnSortRule::Kind::Compare) {
        SortByRule(column, direction, rule->second);
        return;
    }
    const auto cell = static_cast<std::size_t>(column);  // cell 0 is the item, k + 1 sub-item k
    std::vector<SortEntry> entries(static_cast<std::size_t>(count));
    std::vector<std::uint32_t> order(static_cast<std::size_t>(count));
    // A row without the column's cell sorts as an empty text. A run of equal cells (a
    // repeated keyword) is parsed once.
    ListCells::Cell previous;
    std::optional<double> previousNumber;
    bool havePrevious = false;
    // Equal texts get equal keys, so that comparing them needs no look at their bytes: a
    // keyword column holds a few texts, each repeated in many places of the store.
    constexpr std::size_t kCanonicalTexts = 4096;
    std::unordered_map<std::string_view, ListCells::Cell> canonical;
    // The rows are read in the store's order, one walk through memory instead of a jump per
    // row after an earlier sort; the display order only says which rows take part when a
    // removal left some out. Ties may thus come out in another order, as in any unstable sort.
    const bool everyStoredRow = order_.empty() || order_.size() == cells_.RowCount();
    for (int k = 0; k < count; ++k) {
        const std::size_t row = everyStoredRow ? static_cast<std::size_t>(k) : StoredRow(k);
        const ListCells::Cell value = cell < cells_.CellCount(row) ? cells_.CellAt(row, cell) : ListCells::Cell{};
        if (!havePrevious || !(value == previous)) {
            previousNumber = DigitsValue(cells_.TextOf(value));
            previous = value;
            havePrevious = true;
        }
        SortEntry& entry = entries[static_cast<std::size_t>(k)];
        entry.row = static_cast<std::uint32_t>(row);
        entry.numeric = previousNumber.has_value();
        ListCells::Cell key = value;
        if (!previousNumber && !ListCells::IsInline(value)) {
            const std::string_view text = cells_.TextOf(value);  // in the arena: it holds for the sort
            auto found = canonical.find(text);
            if (found != canonical.end()) {
                key = found->second;
            } else if (canonical.size() < kCanonicalTexts) {
                canonical.emplace(text, value);
            }
        }
        entry.key = previousNumber ? std::bit_cast<std::uint64_t>(*previousNumber) : std::bit_cast<std::uint64_t>(key);
    }

    const bool allNumbers =
        std::all_of(entries.begin(), entries.end(), [](const SortEntry& entry) { return entry.numeric != 0; });
    if (allNumbers) {
        QuickSort(entries, 0, count - 1, direction, NumberOrder{});
    } else {
        QuickSort(entries, 0, count - 1, direction, EntryOrder(cells_, cell));
    }
    for (int k = 0; k < count; ++k) order[static_cast<std::size_t>(k)] = entries[static_cast<std::size_t>(k)].row;
    TakeOrder(std::move(order));
}

// The rows in stored order, sorted by the rule; rows with equal keys keep that order.
void YListView::SortByRule(std::int32_t column, std::int32_t direction, const ColumnSortRule& rule) {
    const std::size_t count = static_cast<std::size_t>(ListCount());
    const auto cell = static_cast<std::size_t>(column);
    std::vector<std::uint32_t> rows(count);
    const bool everyStoredRow = order_.empty() || order_.size() == cells_.RowCount();
    for (std::size_t k = 0; k < count; ++k)
        rows[k] = static_cast<std::uint32_t>(everyStoredRow ? k : StoredRow(static_cast<std::int32_t>(k)));
    if (!everyStoredRow) std::sort(rows.begin(), rows.end());

    std::vector<KeyedRow> keyed;
    std::vector<std::uint32_t> rest;  // rows whose cell holds no value: ordered by their texts
    if (rule.kind == ColumnSortRule::Kind::Value && rule.key != nullptr) {
        keyed.reserve(count);
        // A run of equal texts (a time repeated within a second) is read once.
        std::string_view previous;
        bool havePrevious = false;
        std::optional<std::uint64_t> key;
        for (const std::uint32_t row : rows) {
            const std::string_view text = cells_.Row(row)(cell);
            if (!havePrevious || text != previous) key = rule.key(text);
            previous = text;
            havePrevious = true;
            if (key) {
                // Descending: the complement ascends, and ties still keep their stored order.
                keyed.push_back({direction == 1 ? *key : ~*key, row});
            } else {
                rest.push_back(row);
            }
        }
    } else {
        rest = std::move(rows);
    }

    // The texts: each distinct text ranked once by Compare, the rows then sorted by rank.
    std::vector<KeyedRow> ranked;
    if (!rest.empty()) {
        std::unordered_map<std::string_view, std::uint32_t> distinct;
        std::vector<std::string_view> texts;
        std::vector<std::uint32_t> textOf(rest.size());
        for (std::size_t k = 0; k < rest.size(); ++k) {
            const std::string_view text = cells_.Row(rest[k])(cell);
            auto [at, added] = distinct.try_emplace(text, static_cast<std::uint32_t>(texts.size()));
            if (added) texts.push_back(text);
            textOf[k] = at->second;
        }
        std::vector<SortKey> keys(texts.size());
        for (std::size_t t = 0; t < texts.size(); ++t) keys[t] = SortKey{texts[t], NumericValue(texts[t])};
        std::vector<std::uint32_t> byOrder(texts.size());
        for (std::uint32_t t = 0; t < byOrder.size(); ++t) byOrder[t] = t;
        MergeSort(byOrder,
                  [&](std::uint32_t a, std::uint32_t b) { return CompareKeys(keys[a], keys[b]) == direction; });
        std::vector<std::uint32_t> rank(texts.size());
        for (std::uint32_t r = 0; r < byOrder.size(); ++r) rank[byOrder[r]] = r;
        ranked.resize(rest.size());
        for (std::size_t k = 0; k < rest.size(); ++k) ranked[k] = {rank[textOf[k]], rest[k]};
        RadixSort(ranked);
    }
    RadixSort(keyed);

    // Values first on the click on which they ascend, last on the other.
    std::vector<std::uint32_t> order;
    order.reserve(count);
    const auto& first = direction == 1 ? keyed : ranked;
    const auto& second = direction == 1 ? ranked : keyed;
    for (const KeyedRow& entry : first) order.push_back(entry.row);
    for (const KeyedRow& entry : second) order.push_back(entry.row);
    TakeOrder(std::move(order));
}

// The new order of the items; the focused and the hovered item move with their rows.
void YListView::TakeOrder(std::vector<std::uint32_t> order) {
    const auto count = static_cast<std::int32_t>(order.size());
    auto storedOf = [&](std::int32_t index) -> std::int64_t {
        return index >= 0 && index < count ? static_cast<std::int64_t>(StoredRow(index)) : -1;
    };
    const std::int64_t focused = storedOf(listIndex_);
    const std::int64_t hovered = storedOf(hoverIndex_);
    for (std::int32_t k = 0; k < count; ++k) {
        if (order[static_cast<std::size_t>(k)] == focused) listIndex_ = k;
        if (order[static_cast<std::size_t>(k)] == hovered) hoverIndex_ = k;
    }
    order_.swap(order);
}

}  // namespace k2f
