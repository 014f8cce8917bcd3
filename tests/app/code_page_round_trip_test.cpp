#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/app/core_fixture.h"

namespace k2f::testing {
namespace {

// Keyword bytes that form no GBK character between ones that do: the user-defined area
// (AAA1, A140, FEFE), 0xFF, a lead byte before the tab that ends its field, and 0x80,
// which is the euro sign.
const std::string kOddKeyword = "\xAA\xA1\xA1\x40\xFE\xFE\xFF\xCA\xFD\x80\xD6";

class CodePageRoundTripTest : public CoreTest {
protected:
    void SetUp() override { unsetenv("KESTRAND_CODEPAGE"); }
};

TEST_F(CodePageRoundTripTest, AnImportedPxtSavesAgainByteForByte) {
    const std::string bytes =
        "WinHex Pos v2.1\r\n"
        "1\t200\t512\t1\t7\t" +
        kOddKeyword +
        "\t2000/1/1\r\n"
        "2\t400\t1024\t2\t0\t\xFF\t\xB8\xB4\x81\r\n";
    const std::string imported = dir.File("windows.pxt");
    WriteFileText(imported, bytes);
    ASSERT_TRUE(main.LoadPxtFile(imported));
    ASSERT_EQ(list.ListCount(), 2);
    EXPECT_EQ(list.SubItem(1, 4), "\xF4\x8F\xBF\xBF");  // 0xFF alone, escaped, in its own cell
    const std::string saved = dir.File("saved.pxt");
    ASSERT_TRUE(main.SaveListView(list, 6, saved));
    EXPECT_EQ(ReadFileText(saved), bytes);
}

TEST_F(CodePageRoundTripTest, AKeywordReadsTheSameFromAPositionFileAndFromThePxtItWasSavedTo) {
    PosHit hit;
    hit.offset = 512;
    hit.keyword = kOddKeyword;
    ASSERT_TRUE(main.LoadPositionFile(WritePos("odd.pos", {hit})));
    const std::string fromPosition = list.SubItem(0, 4);
    const std::string saved = dir.File("saved.pxt");
    ASSERT_TRUE(main.SaveListView(list, 6, saved));
    EXPECT_NE(ReadFileText(saved).find("\t" + kOddKeyword + "\t"), std::string::npos);

    ASSERT_TRUE(main.LoadPxtFile(saved));
    EXPECT_EQ(list.SubItem(0, 4), fromPosition);
}

}  // namespace
}  // namespace k2f::testing
