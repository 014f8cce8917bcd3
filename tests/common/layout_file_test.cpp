#include <gtest/gtest.h>

#include "controls/common/LayoutFile.h"

namespace k2f {
namespace {

TEST(ParseLayout, ReadsValuesOfEveryKindForTheNamedControlOnly) {
    const PropertyBag bag = ParseLayout(
        "# comment\r\n"
        "\r\n"
        "List.count = -7\r\n"
        "List.colour = &H80000012&\n"
        "List.hex = 0x00F7BE46\n"
        "List.big = 4294967295\n"
        "List.on = True\n"
        "List.off = false\n"
        "List.font = \"楷体\", 10.5, 700, 0, italic, strikeout\n"
        "Other.count = 3\n",
        "List");
    EXPECT_EQ(bag.Keys(), (std::vector<std::string>{"count", "colour", "hex", "big", "on", "off", "font"}));
    EXPECT_EQ(bag.ReadInt("count", 0), -7);
    EXPECT_EQ(static_cast<std::uint32_t>(bag.ReadInt("colour", 0)), 0x80000012u);
    EXPECT_EQ(bag.ReadInt("hex", 0), 0x00F7BE46);
    EXPECT_EQ(bag.ReadInt("big", 0), -1);
    EXPECT_TRUE(bag.ReadBool("on", false));
    EXPECT_FALSE(bag.ReadBool("off", true));
    const Font font = bag.ReadFont("font", {});
    EXPECT_EQ(font.face, "楷体");
    EXPECT_DOUBLE_EQ(font.pointSize, 10.5);
    EXPECT_TRUE(font.bold);
    EXPECT_TRUE(font.italic);
    EXPECT_FALSE(font.underline);
    EXPECT_TRUE(font.strikeout);
    EXPECT_EQ(font.charset, 0);
}

// A damaged line costs only its own key, and the error names the line.
TEST(ParseLayout, ReportsUnreadableLinesAndKeepsTheRest) {
    const char* const bad[] = {
        "List.x",                      // no value
        "nodot = 1",                   // no control
        "List. = 1",                   // no key
        "List.x = twelve",             // not a number
        "List.x = 99999999999",        // too large
        "List.x = &HZZ&",              // bad hex
        "List.x = 宋体, 9, 400",       // font without character set
        "List.x = 宋体, big, 400, 1",  // bad font size
        "List.x = 宋体, 9, 400, 1, wavy",
    };
    for (const char* line : bad) {
        std::vector<std::string> errors;
        const PropertyBag bag = ParseLayout(std::string("List.good = 1\n") + line + "\n", "List", &errors);
        ASSERT_EQ(errors.size(), 1u) << line;
        EXPECT_EQ(errors[0].rfind("line 2: ", 0), 0u) << errors[0];
        EXPECT_EQ(bag.Keys(), (std::vector<std::string>{"good"})) << line;
    }
}

// A form as its layout file describes it: title, client area, and the objects in the
// order the file first names them, each with its place, caption and font.
TEST(ParseForm, ReadsTheFormAndThePlacesCaptionsAndFontsOfItsObjects) {
    std::vector<std::string> errors;
    const FormLayout form = ParseForm(
        "# the about box\r\n"
        "frmAbout.caption = \"使用提示\"\r\n"
        "frmAbout.clientsize = 5730, 6465\n"
        "Label1.font = 微软雅黑, 10.5, 400, 134\n"
        "Label1.place = 360, 360, 4935, 5415\n"
        "cmdOK.place = 3960, 5880, 1500, 345\n"
        "cmdOK.caption = \"确定\"\n"
        "cmdSysInfo.caption = \"系统信息(&S)...\"\n"
        "cmdSysInfo.place = -15, 6480, 1485, 0\n"
        "List.sort = True\n"
        "List.place = 0, 0, 15, 15\n"
        "Quote.caption = \"say \"hi\"\"\n"
        "Quote.place = 1, 2, 3, 4\n",
        "frmAbout", &errors);
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(form.caption, "使用提示");
    EXPECT_EQ(form.clientWidth, 5730);
    EXPECT_EQ(form.clientHeight, 6465);
    EXPECT_EQ(form.ClientPixels(), (Size{382, 431}));
    std::vector<std::string> names;
    for (const FormObject& object : form.objects) names.push_back(object.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Label1", "cmdOK", "cmdSysInfo", "List", "Quote"}));

    const FormObject* label = form.Find("Label1");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->Pixels(), (Rect{24, 24, 24 + 329, 24 + 361}));
    EXPECT_EQ(label->caption, "");
    ASSERT_TRUE(label->font.has_value());
    EXPECT_EQ(label->font->face, "微软雅黑");
    EXPECT_DOUBLE_EQ(label->font->pointSize, 10.5);
    EXPECT_EQ(form.Find("cmdOK")->caption, "确定");
    EXPECT_FALSE(form.Find("cmdOK")->font.has_value());
    EXPECT_EQ(form.Find("cmdSysInfo")->caption, "系统信息(&S)...");
    EXPECT_EQ(form.Find("cmdSysInfo")->Pixels(), (Rect{-1, 432, -1 + 99, 432}));
    EXPECT_EQ(form.Find("Quote")->caption, "say \"hi\"");
    EXPECT_EQ(form.Find("frmAbout"), nullptr);
    EXPECT_EQ(form.Find("Nothing"), nullptr);
}

// The form's keys are not a control's stored properties: a control placed on the form
// keeps exactly the keys it saves.
TEST(ParseLayout, LeavesThePlaceAndCaptionToTheForm) {
    const PropertyBag bag = ParseLayout(
        "List.place = 120, 240, 11055, 6855\nList.caption = \"x\"\nList.clientsize = 1, 2\nList.style = 1\n", "List");
    EXPECT_EQ(bag.Keys(), (std::vector<std::string>{"style"}));
}

TEST(ParseForm, ReportsWhatItCannotReadAndKeepsTheRest) {
    const char* const bad[] = {
        "Form.caption = unquoted",       // not quoted
        "Form.clientsize = 100",         // no height
        "Form.clientsize = 0, 100",      // no area
        "Box.place = 1, 2, 3",           // three numbers
        "Box.place = 1, 2, -3, 4",       // negative width
        "Box.place = 1, 2, three, 4",    // not a number
        "Box.font = 宋体, 9",            // font without weight and character set
        "Loose.caption = \"no place\"",  // a caption for nothing on the form
        "no key here",
    };
    for (const char* line : bad) {
        std::vector<std::string> errors;
        const FormLayout form =
            ParseForm(std::string("Form.caption = \"T\"\nForm.clientsize = 150, 300\nGood.place = 15, 30, 45, 60\n") +
                          line + "\n",
                      "Form", &errors);
        ASSERT_EQ(errors.size(), 1u) << line;
        EXPECT_EQ(form.caption, "T") << line;
        EXPECT_EQ(form.ClientPixels(), (Size{10, 20})) << line;
        ASSERT_NE(form.Find("Good"), nullptr) << line;
        EXPECT_EQ(form.Find("Good")->Pixels(), (Rect{1, 2, 4, 6})) << line;
    }
}

TEST(ParseForm, SaysWhenTheFormHasNoClientSize) {
    std::vector<std::string> errors;
    const FormLayout form = ParseForm("Other.clientsize = 10, 10\nBox.place = 0, 0, 15, 15\n", "Form", &errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Form"), std::string::npos);
    EXPECT_EQ(form.objects.size(), 1u);
}

// Twips are 1/1440 inch: 15 to a pixel at 96 dots per inch, 10 at 144 (150 %).
struct TwipsCase {
    const char* name;
    int dotsPerInch;
    Rect expected;
};

class TwipsRectAt : public testing::TestWithParam<TwipsCase> {};

// The hit list's frame on the main window: 120, 120, 11295, 7215 twips.
TEST_P(TwipsRectAt, PlacesAStoredControlInClientPixels) {
    const TwipsCase& c = GetParam();
    EXPECT_EQ(TwipsRect(120, 120, 11295, 7215, c.dotsPerInch), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Dpi, TwipsRectAt,
                         testing::Values(TwipsCase{"at_100_percent", 96, {8, 8, 8 + 753, 8 + 481}},
                                         TwipsCase{"at_125_percent", 120, {10, 10, 10 + 941, 10 + 601}},
                                         TwipsCase{"at_150_percent", 144, {12, 12, 12 + 1129, 12 + 721}},
                                         TwipsCase{"at_200_percent", 192, {16, 16, 16 + 1506, 16 + 962}}),
                         [](const testing::TestParamInfo<TwipsCase>& info) { return std::string(info.param.name); });

// Parts of a pixel are dropped, as the form layer does: the main window's client area of
// 11535 x 7755 twips is 769 x 517 pixels, and 14 twips are no pixel at all.
TEST(TwipsToPixels, TruncatesPartsOfAPixel) {
    EXPECT_EQ(TwipsToPixels(11535), 769);
    EXPECT_EQ(TwipsToPixels(7755), 517);
    EXPECT_EQ(TwipsToPixels(14), 0);
    EXPECT_EQ(TwipsToPixels(255, 144), 25);
}

}  // namespace
}  // namespace k2f
