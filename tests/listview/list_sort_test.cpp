#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/listview/ListHarness.h"

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// AddressSanitizer reserves terabytes of address space: no cap on it can work there.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define K2F_UNDER_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef K2F_UNDER_ADDRESS_SANITIZER
#define K2F_UNDER_ADDRESS_SANITIZER 0
#endif

namespace k2f::testing {
namespace {

using ::k2f::testing::PrintTo;

// The expected orders of Chinese texts are those of the program's code page, GBK (936),
// whatever the environment of the test run says.
class GbkCodePage : public ::testing::Environment {
public:
    void SetUp() override {
        if (const char* name = std::getenv("KESTRAND_CODEPAGE")) saved_ = name;
        setenv("KESTRAND_CODEPAGE", "CP936", 1);
    }
    void TearDown() override {
        if (saved_.empty()) {
            unsetenv("KESTRAND_CODEPAGE");
        } else {
            setenv("KESTRAND_CODEPAGE", saved_.c_str(), 1);
        }
    }

private:
    std::string saved_;
};

const auto* const kGbkCodePage = ::testing::AddGlobalTestEnvironment(new GbkCodePage);

struct CompareCase {
    const char* name;
    const char* p;
    const char* q;
    int expected;
};

class ListCompare : public ::testing::TestWithParam<CompareCase> {};

TEST_P(ListCompare, OrdersTwoCellTexts) {
    const CompareCase& c = GetParam();
    EXPECT_EQ(YListView::Compare(c.p, c.q), c.expected);
}

// Numbers give +1 when p is the smaller; texts +1 when p's first differing character has
// the greater code. Codes of Chinese characters are GBK's: 啊 B0A1, 阿 B0A2, 一 D2BB
// (一 precedes 啊 in Unicode, follows it in GBK).
INSTANTIATE_TEST_SUITE_P(
    Texts, ListCompare,
    ::testing::Values(CompareCase{"SameText", "abc", "abc", 0}, CompareCase{"EqualNumbers", "5", "5.0", 0},
                      CompareCase{"SmallerNumberFirst", "9", "10", 1}, CompareCase{"LargerNumberFirst", "10", "9", -1},
                      CompareCase{"SpacesAndSign", " -12 ", "3", 1}, CompareCase{"Exponent", "1e3", "999", -1},
                      CompareCase{"DecimalPoint", "2.5", "2.25", -1}, CompareCase{"NumberAgainstText", "10", "9a", -1},
                      CompareCase{"LowercaseAboveUppercase", "apple", "Banana", 1},
                      CompareCase{"UppercaseBelowLowercase", "Banana", "cherry", -1},
                      CompareCase{"LongerAfterItsPrefix", "abc", "ab", 1},
                      CompareCase{"PrefixBeforeLonger", "ab", "abc", -1}, CompareCase{"EmptyBeforeText", "", "a", -1},
                      CompareCase{"ChineseAboveSingleByte", "中", "z", 1},
                      CompareCase{"SingleByteBelowChinese", "aa", "a中", -1},
                      CompareCase{"ChineseByCodePage", "一", "啊", 1}, CompareCase{"ChineseNeighbours", "啊", "阿", -1},
                      CompareCase{"ChineseAfterCommonPrefix", "关键字阿", "关键字啊", 1},
                      // A byte that formed no character (U+10FF00 + the byte) compares as that
                      // single byte: 0xAA above z, 0xFE above 0x81, and below any Chinese character.
                      CompareCase{"EscapedByteAboveAscii", "\xF4\x8F\xBE\xAA", "z", 1},
                      CompareCase{"EscapedBytesByTheirValue", "\xF4\x8F\xBF\xBE", "\xF4\x8F\xBE\x81", 1},
                      CompareCase{"EscapedByteBelowChinese", "\xF4\x8F\xBF\x96", "中", -1},
                      // Characters GBK lacks (Hangul, ä) come after all it has, by code point.
                      CompareCase{"LackingByCodePoint", "가", "나", -1},
                      CompareCase{"LackingByCodePointReversed", "나", "가", 1},
                      CompareCase{"LackingAfterChinese", "가", "中", 1},
                      CompareCase{"LackingAfterTheQuestionMark", "\xC3\xA4", "?", 1},
                      CompareCase{"ChineseBeforeLacking", "关键字中", "关键字가", -1},
                      // € is 0x80 in GBK, as is the byte that formed no character: the code point parts them.
                      CompareCase{"OneCodeTwoCharacters", "\xE2\x82\xAC", "\xF4\x8F\xBE\x80", -1}),
    [](const auto& info) { return std::string(info.param.name); });

// Every pair of differing texts has one order, the same both ways round, and the order is
// transitive, on the program's code page and on UTF-8, where every Chinese character is
// one the code page lacks.
TEST(ListCompareOrder, IsTotalOnEveryCodePage) {
    const std::vector<std::string> texts = {"",
                                            "a",
                                            "z",
                                            "?",
                                            "A",
                                            "中",
                                            "一",
                                            "啊",
                                            "가",
                                            "나",
                                            "\xC3\xA4",
                                            "\xE2\x82\xAC",
                                            "\xF0\x9F\x98\x80",
                                            "\xF4\x8F\xBE\x80",
                                            "\xF4\x8F\xBE\xAA",
                                            "\xF4\x8F\xBF\xBF",
                                            "a中",
                                            "a가",
                                            "中a",
                                            "가a",
                                            "\xFF",
                                            "\xFE",
                                            std::string("a\0b", 3),
                                            std::string("\0", 1)};
    for (const char* page : {"CP936", "UTF-8"}) {
        setenv("KESTRAND_CODEPAGE", page, 1);
        for (const std::string& p : texts) {
            for (const std::string& q : texts) {
                const int pq = YListView::Compare(p, q);
                EXPECT_EQ(pq, p == q ? 0 : -YListView::Compare(q, p)) << page << ": " << p << " / " << q;
                if (p != q) {
                    EXPECT_NE(pq, 0) << page << ": " << p << " / " << q;
                }
                for (const std::string& r : texts) {
                    if (pq == 1 && YListView::Compare(q, r) == 1) {
                        EXPECT_EQ(YListView::Compare(p, r), 1) << page << ": " << p << " > " << q << " > " << r;
                    }
                }
            }
        }
    }
    setenv("KESTRAND_CODEPAGE", "CP936", 1);
}

// The hit list with Sort on and columns C0..C3; rows get their texts per column.
class ListSort : public ::testing::Test {
protected:
    ListSort() {
        h.list.SetSort(true);
        h.AddColumns({50, 80, 80, 80});
        h.Settle();
    }
    void AddRow(const std::vector<std::string>& cells) {
        h.list.AddListItem(cells[0]);
        for (std::size_t k = 1; k < cells.size(); ++k) h.list.AddListSubItem(cells[k]);
    }
    // Presses the header of column c (C0 starts at x 2; columns 50, 80, 80, 80).
    void ClickHeader(int column) {
        static const int centres[] = {27, 92, 172, 252};
        h.Press(centres[column], 10);
        h.Release(centres[column], 10);
        h.clock.Advance(30);
    }
    std::vector<std::string> Column(int c) const {
        std::vector<std::string> out;
        for (int k = 0; k < h.list.ListCount(); ++k)
            out.push_back(c == 0 ? h.list.ListItem(k) : h.list.SubItem(k, c - 1));
        return out;
    }

    PropertyBag layout = HitListLayout();
    ListHarness h{&layout};
};

TEST_F(ListSort, NumbersAscendFirstAndDescendOnTheNextClick) {
    for (const char* n : {"10", "9", "100"}) AddRow({"r", n});
    ClickHeader(1);
    EXPECT_EQ(Column(1), (std::vector<std::string>{"9", "10", "100"}));
    ClickHeader(1);
    EXPECT_EQ(Column(1), (std::vector<std::string>{"100", "10", "9"}));
    ClickHeader(1);
    EXPECT_EQ(h.list.SortDirection(), -1) << "three clicks sorted with 1, -1, 1";
    EXPECT_EQ(Column(1), (std::vector<std::string>{"9", "10", "100"}));
}

TEST_F(ListSort, TextsDescendByCodeFirst) {
    for (const char* t : {"apple", "Banana", "cherry"}) AddRow({t});
    ClickHeader(0);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"cherry", "apple", "Banana"}));
}

TEST_F(ListSort, ChineseSortsBeforeSingleBytesFirstAndAfterThemNext) {
    for (const char* t : {"key-a", "key中", "key-b"}) AddRow({t});
    ClickHeader(0);
    EXPECT_EQ(Column(0)[0], "key中");
    ClickHeader(0);
    EXPECT_EQ(Column(0)[2], "key中");
}

TEST_F(ListSort, TheDirectionAlternatesAcrossColumns) {
    for (const char* n : {"2", "1", "3"}) AddRow({"r", n, "x", n});
    ClickHeader(1);
    EXPECT_EQ(Column(1), (std::vector<std::string>{"1", "2", "3"}));
    ClickHeader(3);
    EXPECT_EQ(Column(3), (std::vector<std::string>{"3", "2", "1"}));
}

TEST_F(ListSort, RowsMoveWholeWithTheirChecks) {
    AddRow({"a", "3", "three"});
    AddRow({"b", "1", "one"});
    AddRow({"c", "2", "two"});
    h.list.SetItemState(1, true);  // "b"
    ClickHeader(1);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(Column(2), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_TRUE(h.list.Selected(0));
    EXPECT_FALSE(h.list.Selected(1));
    EXPECT_FALSE(h.list.Selected(2));
}

// Numbers in every form a cell takes sort by their values: leading zeros, signs, up to and
// past 15 digits, fractions and exponents.
TEST_F(ListSort, NumbersOfEveryFormSortByValue) {
    const std::vector<std::string> ascending = {
        "-1e3", "-5", "-0", "+3", "3.5", "9", "0010", "999999999999999", "1000000000000000", "12345678901234567890"};
    for (std::size_t k = 0; k < ascending.size(); ++k) AddRow({"r", ascending[(k * 7) % ascending.size()]});
    ClickHeader(1);
    EXPECT_EQ(Column(1), ascending);
}

// Long texts repeated far apart in the list, more different ones than the sort keeps track
// of: every pair of neighbours after the sort is in order by Compare.
TEST_F(ListSort, LongRepeatedTextsSortByTheirCharacters) {
    const int rows = 12000;
    for (int k = 0; k < rows; ++k) AddRow({"r", "", "a longer keyword " + std::to_string((k * 7919) % 5000)});
    ClickHeader(2);
    const std::vector<std::string> texts = Column(2);
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(rows));
    for (std::size_t k = 1; k < texts.size(); ++k)
        ASSERT_NE(YListView::Compare(texts[k - 1], texts[k]), -1) << texts[k - 1] << " before " << texts[k];
}

// The focus bar and the hover highlight stay on the rows they marked.
TEST_F(ListSort, FocusAndHoverMoveWithTheirRows) {
    for (const char* n : {"30", "10", "20", "40"}) AddRow({"row" + std::string(n), n});
    const int rowY = 2 + 20 + 18 / 2;  // the middle of the first row
    h.Press(100, rowY + 2 * 18);       // focus "row20"
    h.Release(100, rowY + 2 * 18);
    h.Move(100, rowY + 3 * 18);  // hover "row40"
    ASSERT_EQ(h.list.ListIndex(), 2);
    ASSERT_EQ(h.list.HoverIndex(), 3);
    struct Step {
        const char* order;  // first column after the click, joined
        int focus;
        int hover;
    } steps[] = {{"row10 row20 row30 row40", 1, 3}, {"row40 row30 row20 row10", 2, 0}};
    for (const Step& step : steps) {
        h.Press(92, 10);  // no move in between: the pointer stays where it hovered
        h.Release(92, 10);
        std::string joined;
        for (const std::string& text : Column(0)) joined += (joined.empty() ? "" : " ") + text;
        EXPECT_EQ(joined, step.order);
        EXPECT_EQ(h.list.ListIndex(), step.focus) << step.order;
        EXPECT_EQ(h.list.HoverIndex(), step.hover) << step.order;
    }
}

// After a sort the last item shown is not the last one added; sub-items go to the one shown.
TEST_F(ListSort, SubItemsAfterASortGoToTheLastItemShown) {
    AddRow({"b", "1"});
    AddRow({"a", "2"});
    h.list.SetItemState(0, true);  // "b"
    ClickHeader(1);
    ClickHeader(1);  // descending: "a" (2) then "b" (1)
    ASSERT_EQ(Column(0), (std::vector<std::string>{"a", "b"}));
    h.list.AddListSubItem("late");
    EXPECT_EQ(Column(2), (std::vector<std::string>{"", "late"}));
    EXPECT_EQ(Column(1), (std::vector<std::string>{"2", "1"}));
    EXPECT_TRUE(h.list.Selected(1));
    h.list.AddListItem("c");
    h.list.AddListSubItem("3");
    EXPECT_EQ(Column(0), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(Column(1), (std::vector<std::string>{"2", "1", "3"}));
}

TEST_F(ListSort, TheHeaderClickArrivesAfterTheSort) {
    for (const char* n : {"2", "1"}) AddRow({"r", n});
    std::string firstSeen;
    h.list.HeaderClick = [&](const std::string&) { firstSeen = h.list.SubItem(0, 0); };
    ClickHeader(1);
    EXPECT_EQ(firstSeen, "1");
}

TEST_F(ListSort, NothingIsSortedWhileSortIsOff) {
    h.list.SetSort(false);
    for (const char* n : {"2", "1"}) AddRow({"r", n});
    ClickHeader(1);
    EXPECT_EQ(Column(1), (std::vector<std::string>{"2", "1"}));
    EXPECT_EQ(h.list.SortDirection(), 0);
}

TEST_F(ListSort, RowsLackingTheColumnSortAsEmptyTexts) {
    AddRow({"b", "x"});
    AddRow({"a"});
    ClickHeader(1);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"b", "a"}));
}

// Many rows: a numeric column must come out in the order of its values, and a column that
// mixes numbers and texts (no consistent order) must still keep every row.
TEST_F(ListSort, ManyRowsSortByValueAndMixedColumnsKeepEveryRow) {
    std::mt19937 random(7);
    std::vector<std::string> mixed = {"12", "7", "key", "关键", "-3", "2.5", "Key", "", " 8 ", "1e2"};
    for (int k = 0; k < 3000; ++k) {
        AddRow({std::to_string(k), std::to_string(random() % 5000), mixed[random() % mixed.size()]});
    }
    std::vector<std::string> before = Column(0);
    ClickHeader(1);
    const std::vector<std::string> numbers = Column(1);
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end(),
                               [](const std::string& a, const std::string& b) { return std::stod(a) < std::stod(b); }));
    ClickHeader(2);
    std::vector<std::string> after = Column(0);
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace k2f::testing

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !K2F_UNDER_ADDRESS_SANITIZER
namespace k2f::testing {
namespace {

// Bytes of address space the process holds now.
std::size_t AddressSpaceBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// With no memory left for the sort, a header click keeps the order, reports the failure
// and still raises HeaderClick; nothing escapes to end the program. The list is built in a
// child process whose address space is then capped just above what it holds.
TEST(ListSortMemory, ASortWithoutMemoryKeepsTheOrderAndReportsIt) {
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const PropertyBag layout = HitListLayout();
        ListHarness h(&layout);
        h.list.SetSort(true);
        h.list.AddHeaderItem("C0", 50);
        h.list.AddHeaderItem("C1", 80);
        const int rows = 400000;  // the sort needs 20 bytes a row, 8 MB
        for (int row = 0; row < rows; ++row) {
            h.list.AddListItem(std::to_string(row));
            h.list.AddListSubItem(std::to_string(rows - row));
        }
        h.Settle();
        int failures = 0;
        int headerClicks = 0;
        h.list.SortFailed = [&] { ++failures; };
        h.list.HeaderClick = [&](const std::string&) { ++headerClicks; };
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = AddressSpaceBytes() + (2u << 20);
        setrlimit(RLIMIT_AS, &limit);
        h.Press(92, 10);
        const bool unchanged = h.list.ListItem(0) == "0" && h.list.SubItem(0, 0) == std::to_string(rows) &&
                               h.list.ListItem(rows - 1) == std::to_string(rows - 1);
        _exit(failures == 1 && headerClicks == 1 && unchanged && h.list.SortDirection() == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace k2f::testing
#endif
