#include <gtest/gtest.h>

#include <string>

#include "app/Search.h"

namespace k2f {
namespace {

struct FormCase {
    const char* name;
    SearchFormFields fields;
    const char* named;  // a part of the message; empty: the form is taken
};

SearchFormFields Fields(std::string terms) {
    SearchFormFields fields;
    fields.terms = std::move(terms);
    return fields;
}

SearchFormFields Aligned(std::string modulus, std::string remainder) {
    SearchFormFields fields = Fields("abc");
    fields.aligned = true;
    fields.modulus = std::move(modulus);
    fields.remainder = std::move(remainder);
    return fields;
}

SearchFormFields Range(std::string from, std::string to) {
    SearchFormFields fields = Fields("abc");
    fields.fromSector = std::move(from);
    fields.toSector = std::move(to);
    return fields;
}

class SearchFormTest : public ::testing::TestWithParam<FormCase> {
protected:
    void SetUp() override { unsetenv("KESTRAND_CODEPAGE"); }
};

TEST_P(SearchFormTest, TakesTheFieldsOrNamesWhatToMend) {
    const FormCase& c = GetParam();
    SearchRequest request;
    std::string why;
    const bool taken = TakeSearchForm(c.fields, request, why);
    if (std::string(c.named).empty()) {
        EXPECT_TRUE(taken) << why;
    } else {
        EXPECT_FALSE(taken);
        EXPECT_NE(why.find(c.named), std::string::npos) << why;
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, SearchFormTest,
                         ::testing::Values(FormCase{"OneTerm", Fields("abc"), ""},
                                           FormCase{"CrLfAndAFinalNewline", Fields("abc\r\nhex:FF\r\n"), ""},
                                           FormCase{"Nothing", Fields(""), "请输入搜索词"},
                                           FormCase{"BlankLineInside", Fields("abc\n\nxyz"), "第 2 行"},
                                           FormCase{"MalformedHex", Fields("abc\nxyz\nhex:F"), "第 3 行"},
                                           FormCase{"NotInTheCodePage", Fields("\xF0\x9F\x98\x80"), "第 1 行"},
                                           FormCase{"SectorBoundaries", Aligned("512", "0"), ""},
                                           FormCase{"LargestModulus", Aligned("1048576", "1048575"), ""},
                                           FormCase{"ModulusZero", Aligned("0", "0"), "模数"},
                                           FormCase{"ModulusTooLarge", Aligned("1048577", "0"), "模数"},
                                           FormCase{"ModulusNotANumber", Aligned("5x", "0"), "模数"},
                                           FormCase{"RemainderNotBelow", Aligned("512", "512"), "余数"},
                                           FormCase{"RemainderEmpty", Aligned("512", ""), "余数"},
                                           FormCase{"RangeBothEnds", Range("10", "10"), ""},
                                           FormCase{"RangeOpenEnd", Range(" 10 ", ""), ""},
                                           FormCase{"RangeBackwards", Range("11", "10"), "起始扇区"},
                                           FormCase{"RangeNegative", Range("-1", ""), "起始扇区"},
                                           FormCase{"RangeNotANumber", Range("", "1e3"), "结束扇区"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SearchFormValuesTest, TheRequestCarriesTheLinesOptionsAlignmentAndRange) {
    SearchFormFields fields;
    fields.terms = "Kestrand\r\nhex:FF D8\n";
    fields.matchCase = true;
    fields.utf16 = true;
    fields.aligned = true;
    fields.modulus = "4096";
    fields.remainder = "12";
    fields.fromSector = "8";
    fields.toSector = "99";
    SearchRequest request;
    std::string why;
    ASSERT_TRUE(TakeSearchForm(fields, request, why)) << why;
    EXPECT_EQ(request.lines, (std::vector<std::string>{"Kestrand", "hex:FF D8"}));
    EXPECT_TRUE(request.terms.matchCase);
    EXPECT_TRUE(request.terms.utf16);
    EXPECT_EQ(request.alignment.modulus, 4096u);
    EXPECT_EQ(request.alignment.remainder, 12u);
    EXPECT_EQ(request.fromSector, 8);
    EXPECT_EQ(request.toSector, 99);
    // Alignment off: every offset, whatever the fields say.
    fields.aligned = false;
    ASSERT_TRUE(TakeSearchForm(fields, request, why)) << why;
    EXPECT_EQ(request.alignment.modulus, 1u);
}

}  // namespace
}  // namespace k2f
