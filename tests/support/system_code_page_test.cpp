/*
 * Checks the system's code page converters: which names open one, and how far Decode and Encode
 * get on input they can't finish. Both return the count of input bytes used and put the converted
 * start in the caller's string. The stop tests open the default code page and expect GBK bytes, so
 * they depend on that default.
 */
#include <gtest/gtest.h>

#include <string>

#include "diskio/codepage/SystemCodePage.h"

namespace k2f {
namespace {

struct OpenCase {
    const char* name;
    int longest;  // 0: the system knows no such code page
};

class OpenSystemCodePageTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenSystemCodePageTest, KnowsCodePagesByNumberAndNameAndTheirLongestCharacter) {
    const OpenCase& c = GetParam();
    const auto codePage = OpenSystemCodePage(c.name);
    if (c.longest == 0) {
        EXPECT_EQ(codePage, nullptr);
        return;
    }
    // ASSERT rather than EXPECT, since the next line dereferences the pointer.
    ASSERT_NE(codePage, nullptr);
    EXPECT_EQ(codePage->LongestCharacter(), c.longest);
}

INSTANTIATE_TEST_SUITE_P(Names, OpenSystemCodePageTest,
                         ::testing::Values(OpenCase{"936", 2}, OpenCase{"CP936", 2}, OpenCase{"GBK", 2},
                                           OpenCase{"ISO-8859-1", 1}, OpenCase{"GB18030", 4}, OpenCase{"UTF-8", 4},
                                           OpenCase{"NO-SUCH-PAGE", 0}, OpenCase{"", 0}));

struct StopCase {
    // Becomes the test's name suffix, so it must be unique and use letters and digits only.
    const char* name;
    std::string input;
    std::size_t used;
    std::string output;
};

// A converter converts the start it can and says where it stopped, keeping nothing of a
// failed call for the next.
class SystemCodePageStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(SystemCodePageStops, DecodeStopsBeforeWhatFormsNoCharacter) {
    const StopCase& c = GetParam();
    const auto gbk = OpenSystemCodePage(DefaultCodePageName());
    ASSERT_NE(gbk, nullptr);
    // The prefix proves that Decode appends and leaves earlier text alone, even when it converts
    // nothing.
    std::string out = "kept:";
    EXPECT_EQ(gbk->Decode(c.input, out), c.used);
    EXPECT_EQ(out, "kept:" + c.output);
}

// 0xD6 is a lead byte, so at the end of "LeadCutOff" it waits for a partner and the count stays at
// 2. In "ByteFF" the literal is split because "\xFFb" would read as one longer hex escape.
INSTANTIATE_TEST_SUITE_P(Gbk, SystemCodePageStops,
                         ::testing::Values(StopCase{"Whole", "a\xD6\xD0", 3, "a中"},
                                           StopCase{"ByteFF", "a\xFF" "b", 1, "a"},
                                           StopCase{"LeadCutOff", "\xD6\xD0\xD6", 2, "中"},
                                           StopCase{"BadTrail", "\x81\x20", 0, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SystemCodePage, EncodeStopsBeforeACharacterTheCodePageLacksOrBrokenUtf8) {
    const auto gbk = OpenSystemCodePage(DefaultCodePageName());
    ASSERT_NE(gbk, nullptr);
    const struct {
        std::string input;
        std::size_t used;
        std::string output;
    } cases[] = {{"a中", 4, "a\xD6\xD0"}, {"a\xF0\x9F\x98\x80" "b", 1, "a"}, {"中\xC3", 3, "\xD6\xD0"}};
    for (const auto& c : cases) {
        std::string out;
        // Counts are in UTF-8 bytes: "a中" uses 1 + 3 = 4 and yields three GBK bytes.
        EXPECT_EQ(gbk->Encode(c.input, out), c.used) << c.input;
        EXPECT_EQ(out, c.output) << c.input;
    }
}

}  // namespace
}  // namespace k2f
