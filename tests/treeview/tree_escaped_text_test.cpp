#include <gtest/gtest.h>

#include <string>

#include "tests/treeview/TreeFixture.h"

namespace k2f::testing {
namespace {

// A volume label with a byte that formed no character (U+10FF00 + the byte) paints as its
// hexadecimal code, in a text box as wide as what it shows; the node keeps its text.
TEST_F(TreeFixture, ANodePaintsAnEscapedByteAsItsHexadecimalCode) {
    const std::string label = "D\xF4\x8F\xBF\xBF";
    AddRootWithChildren({label});
    Settle();
    const PixelCanvas& frame = window->Paint();
    ASSERT_EQ(frame.Texts().size(), 2u);
    EXPECT_EQ(frame.Texts()[1].text, "D<FF>");
    const Rect& box = frame.Texts()[1].rect;
    const Rect& rootBox = frame.Texts()[0].rect;
    // Both boxes add the same padding to their text's width: "root" and "D<FF>" in ASCII.
    EXPECT_EQ(box.Width() - rootBox.Width(), AsciiWidth("D<FF>") - AsciiWidth("root"));
    EXPECT_EQ(tree->TreeText(1), label);
}

}  // namespace
}  // namespace k2f::testing
