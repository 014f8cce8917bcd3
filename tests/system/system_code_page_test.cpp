#include <gtest/gtest.h>

#include <string>

#include "system/SystemCodePage.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace k2f {
namespace {

struct OpenCase {
    const char* name;
    int longest;  // 0: the system knows no such code page
};

class OpenSystemCodePageTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenSystemCodePageTest, KnowsCodePagesByNumberAndNameAndTheirLongestCharacter) {
    const OpenCase& c = GetParam();
#ifdef _WIN32
    // Wine, for one, has no GB18030 (code page 54936).
    if (std::string(c.name) == "GB18030" && !IsValidCodePage(54936)) GTEST_SKIP() << "this system has no GB18030";
#endif
    const auto codePage = OpenSystemCodePage(c.name);
    if (c.longest == 0) {
        EXPECT_EQ(codePage, nullptr);
        return;
    }
    ASSERT_NE(codePage, nullptr);
    EXPECT_EQ(codePage->LongestCharacter(), c.longest);
}

INSTANTIATE_TEST_SUITE_P(Names, OpenSystemCodePageTest,
                         ::testing::Values(OpenCase{"936", 2}, OpenCase{"CP936", 2}, OpenCase{"GBK", 2},
                                           OpenCase{"ISO-8859-1", 1}, OpenCase{"GB18030", 4}, OpenCase{"UTF-8", 4},
                                           OpenCase{"NO-SUCH-PAGE", 0}, OpenCase{"", 0}));

struct StopCase {
    const char* codePage;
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
    const auto codePage = OpenSystemCodePage(c.codePage);
    ASSERT_NE(codePage, nullptr);
    std::string out = "kept:";
    EXPECT_EQ(codePage->Decode(c.input, out), c.used);
    EXPECT_EQ(out, "kept:" + c.output);
}

// The user-defined areas, and bytes 0x80 to 0x9F that a code page leaves undefined, form
// no character on either system, though Windows maps them into the private use area and
// to the C1 controls; a user area that iconv too maps into the private use area stays
// characters on both.
INSTANTIATE_TEST_SUITE_P(CodePages, SystemCodePageStops,
                         ::testing::Values(StopCase{"CP936", "Whole", "a\xD6\xD0", 3, "a中"},
                                           StopCase{"CP936", "ByteFF",
                                                    "a\xFF"
                                                    "b",
                                                    1, "a"},
                                           StopCase{"CP936", "LeadCutOff", "\xD6\xD0\xD6", 2, "中"},
                                           StopCase{"CP936", "BadTrail", "\x81\x20", 0, ""},
                                           StopCase{"CP936", "UserAreaAAA1", "a\xAA\xA1", 1, "a"},
                                           StopCase{"CP936", "UserAreaA140", "\xD6\xD0\xA1\x40", 2, "中"},
                                           StopCase{"CP936", "UnassignedA2AB", "\xA2\xAB", 0, ""},
                                           StopCase{"CP949", "UserAreaC9A1", "a\xC9\xA1", 1, "a"},
                                           StopCase{"CP949", "Byte80", "a\x80", 1, "a"},
                                           StopCase{"CP932", "Byte80", "a\x80", 1, "a"},
                                           StopCase{"CP932", "UserAreaF040", "\xF0\x40", 2, "\xEE\x80\x80"},
                                           StopCase{"CP950", "UserArea8140", "a\x81\x40", 1, "a"},
                                           StopCase{"CP950", "C6A1", "\xC6\xA1", 2, "\xEF\x9A\xB1"},
                                           StopCase{"CP950", "Byte80", "\x80", 1, "\xC2\x80"},
                                           StopCase{"CP1252", "Byte81", "a\x81", 1, "a"}),
                         [](const auto& info) { return std::string(info.param.codePage) + "_" + info.param.name; });

TEST(SystemCodePage, EncodeStopsBeforeACharacterTheCodePageLacksOrBrokenUtf8) {
    const struct {
        const char* codePage;
        std::string input;
        std::size_t used;
        std::string output;
    } cases[] = {{"CP936", "a中", 4, "a\xD6\xD0"},
                 {"CP936",
                  "a\xF0\x9F\x98\x80"
                  "b",
                  1, "a"},
                 {"CP936", "中\xC3", 3, "\xD6\xD0"},
                 // U+E000, where Windows puts the user-defined code AAA1
                 {"CP936", "a\xEE\x80\x80", 1, "a"},
                 // U+0081, where Windows puts the undefined byte 0x81
                 {"CP1252", "a\xC2\x81", 1, "a"}};
    for (const auto& c : cases) {
        const auto codePage = OpenSystemCodePage(c.codePage);
        ASSERT_NE(codePage, nullptr) << c.codePage;
        std::string out;
        EXPECT_EQ(codePage->Encode(c.input, out), c.used) << c.codePage << " " << c.input;
        EXPECT_EQ(out, c.output) << c.codePage << " " << c.input;
    }
}

}  // namespace
}  // namespace k2f
