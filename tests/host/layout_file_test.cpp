/*
 * Checks that the form layouts embedded as resources load whole and hand the controls their stored
 * properties. LoadLayout turns one control of a form into a PropertyBag, and the tests compare its
 * keys and values with the constants written out here. For the list and the tree, the bag also
 * goes through a real control, which fills a second bag that must match the first. LoadForm covers
 * a form as a whole: caption, client size and object places. Loading faults arrive in an optional
 * vector of messages. A layout change must be matched in the tables and literals below.
 */
#include <gtest/gtest.h>

#include "tests/doubles/ManualTimerService.h"
#include "controls/common/Color.h"
#include "tests/doubles/PixelCanvas.h"
#include "controls/common/Timer.h"
#include "controls/listview/YListView.h"
#include "controls/treeview/YTreeView.h"
#include "platform/qt/LayoutFile.h"

namespace k2f {
namespace {

// Every stored key of the hit list; a key left out would silently take its "missing"
// value (HeaderHeight 24, clrHeaderFrame black) instead of the stored look.
const char* const kListViewKeys[] = {"DisMode",
                                     "Font",
                                     "BackColor",
                                     "ForeColor",
                                     "IsChangeHeader",
                                     "IsToolTip",
                                     "IsDrawFocus",
                                     "IsDrawHover",
                                     "Sort",
                                     "Style",
                                     "CheckSize",
                                     "HeaderHeight",
                                     "relItemLeft",
                                     "relItemTop",
                                     "relLeft",
                                     "relTop",
                                     "SmallWidth",
                                     "BigWidth",
                                     "SmallIconSize",
                                     "BigIconSize",
                                     "clrFrame",
                                     "clrListNormal",
                                     "clrListFrameUp",
                                     "clrListFillUp",
                                     "clrListFrameFocus",
                                     "clrListFillFocus",
                                     "clrCheckBoxFrame",
                                     "clrHeaderUp",
                                     "clrHeaderFromNormal",
                                     "clrHeaderFromUp",
                                     "clrHeaderFromDown",
                                     "clrHeaderTo",
                                     "clrHeaderSlep",
                                     "clrHeaderFrame",
                                     "clrIconFrameUp",
                                     "clrIconFillUp",
                                     "clrIconFrameFocus",
                                     "clrIconFillFocus"};

// The same kind of table for the drive tree. The test compares its length with the number of
// stored keys, so a name added to the layout but not here fails, and so does a name listed twice.
const char* const kTreeViewKeys[] = {"Font",       "BackColor",        "ForeColor",  "clrFrame",    "clrFocus",
                                     "clrUp",      "IsDrawFocus",      "IconSize",   "relLeft",     "relTop",
                                     "relItemTop", "relNodeLeft",      "relNodeTop", "IsDrawHover", "Style",
                                     "CheckSize",  "clrCheckBoxFrame", "ItemHeight"};

// Two checks together make the sets equal: each listed name must be found, and the totals must
// agree, which catches a stored key that the table lacks.
TEST(LayoutFile, Form1HoldsEveryKeyOfTheHitList) {
    std::vector<std::string> errors;
    const PropertyBag bag = LoadLayout(":/forms/Form1.layout", "YListView1", &errors);
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty vector.
    EXPECT_TRUE(errors.empty()) << errors.front();
    for (const char* key : kListViewKeys) EXPECT_NE(bag.Find(key), nullptr) << key;
    EXPECT_EQ(bag.Keys().size(), std::size(kListViewKeys));
    // Keys() is expected to give names in lower case, while the lookups above use mixed case, so
    // Find has to match without regard to case.
    EXPECT_EQ(bag.Keys().front(), "font");  // the order of a saved control
    EXPECT_EQ(bag.Keys().back(), "sort");
}

// The fallback passed to a read differs from the expected value, so that a missing key cannot pass
// unnoticed: DisMode is stored as 0 and falls back to -1, and a flag stored as false falls back to
// true. Keep this when adding a line.
TEST(LayoutFile, Form1GivesTheHitListItsStoredLook) {
    const PropertyBag bag = LoadLayout(":/forms/Form1.layout", "YListView1");
    EXPECT_EQ(bag.ReadInt("Style", 0), 1);
    EXPECT_EQ(bag.ReadInt("HeaderHeight", 0), 20);
    EXPECT_EQ(bag.ReadInt("DisMode", -1), 0);
    // ReadInt gives a plain integer; the cast brings it to the type that Rgb returns before the
    // two are compared.
    EXPECT_EQ(static_cast<Color>(bag.ReadInt("clrFrame", 0)), Rgb(70, 190, 247));
    EXPECT_EQ(static_cast<Color>(bag.ReadInt("clrListFillUp", 0)), Rgb(199, 235, 253));
    EXPECT_EQ(static_cast<Color>(bag.ReadInt("clrHeaderTo", 0)), Rgb(236, 248, 254));
    EXPECT_EQ(static_cast<Color>(bag.ReadInt("clrHeaderSlep", 0)), Rgb(56, 152, 198));
    EXPECT_EQ(static_cast<Color>(bag.ReadInt("BackColor", 0)), Rgb(255, 255, 255));
    EXPECT_EQ(static_cast<Color>(bag.ReadInt("ForeColor", 0)), SystemColor(kColorButtonText));
    EXPECT_TRUE(bag.ReadBool("IsDrawFocus", false));
    EXPECT_TRUE(bag.ReadBool("IsChangeHeader", false));
    EXPECT_FALSE(bag.ReadBool("IsToolTip", true));
    EXPECT_FALSE(bag.ReadBool("Sort", true));
    Font expected;
    expected.face = "宋体";
    expected.pointSize = 9;
    expected.bold = false;
    expected.charset = 134;
    // A fallback with a different face, so the comparison fails if the stored font is not read.
    Font other;
    other.face = "other";
    EXPECT_EQ(bag.ReadFont("Font", other), expected);
}

// The control saves exactly what it read: every key name of the file is one the control
// knows (a misspelt key would come back as its missing default), in the saved order.
TEST(LayoutFile, Form1ComesBackUnchangedFromTheHitList) {
    const PropertyBag loaded = LoadLayout(":/forms/Form1.layout", "YListView1");
    // The window and the timers are declared before the control that is built on them, so they are
    // destroyed after it.
    FakeControlWindow window({737, 457});
    ManualTimerService timers;
    const YListView list(window, timers, &loaded);
    PropertyBag saved;
    list.SaveProperties(saved);
    // This compares the order as well as the names; the loop below then compares the values.
    EXPECT_EQ(saved.Keys(), loaded.Keys());
    for (const std::string& key : loaded.Keys()) {
        // ASSERT rather than EXPECT, because the next line dereferences the pointer and a missing
        // key would be a null dereference.
        ASSERT_NE(saved.Find(key), nullptr) << key;
        EXPECT_TRUE(*saved.Find(key) == *loaded.Find(key)) << key;
    }
}

// Works like the two Form1 tests in one: the key set is compared by lookup and by total, then a
// sample of values is read with fallbacks that differ from what is stored, such as -1 for a Style
// of 0.
TEST(LayoutFile, SelectDiskGivesTheDriveTreeItsStoredLook) {
    std::vector<std::string> errors;
    const PropertyBag bag = LoadLayout(":/forms/selectDisk.layout", "YTreeView1", &errors);
    EXPECT_TRUE(errors.empty());
    for (const char* key : kTreeViewKeys) EXPECT_NE(bag.Find(key), nullptr) << key;
    EXPECT_EQ(bag.Keys().size(), std::size(kTreeViewKeys));
    EXPECT_EQ(bag.ReadInt("ItemHeight", 0), 18);
    EXPECT_EQ(bag.ReadInt("relNodeLeft", 0), 12);
    EXPECT_EQ(static_cast<Color>(bag.ReadInt("clrFocus", 0)), Rgb(56, 152, 198));
    EXPECT_EQ(static_cast<Color>(bag.ReadInt("clrUp", 0)), Rgb(107, 203, 249));
    EXPECT_TRUE(bag.ReadBool("IsDrawHover", false));
    EXPECT_EQ(bag.ReadInt("Style", -1), 0);
}

TEST(LayoutFile, SelectDiskComesBackUnchangedFromTheDriveTree) {
    // The tree needs a message service. This one turns a message shown while the tree is built or
    // saved into a test failure.
    struct NoMessages : MessageService {
        void ShowMessage(std::string_view, std::string_view, MessageIcon) override { ADD_FAILURE(); }
    } messages;
    const PropertyBag loaded = LoadLayout(":/forms/selectDisk.layout", "YTreeView1");
    FakeControlWindow window({300, 200});
    ManualTimerService timers;
    const YTreeView tree(window, timers, messages, {}, &loaded);
    PropertyBag saved;
    // The tree's counterpart of the list's SaveProperties; the same comparison of order and values
    // follows.
    tree.WriteProperties(saved);
    EXPECT_EQ(saved.Keys(), loaded.Keys());
    for (const std::string& key : loaded.Keys()) {
        ASSERT_NE(saved.Find(key), nullptr) << key;
        EXPECT_TRUE(*saved.Find(key) == *loaded.Find(key)) << key;
    }
}

// Every embedded form reads without a fault: its title, client area and the objects
// the window builds from it.
TEST(LayoutFile, EveryFormDescribesItsWindow) {
    // One row of expectations per form. The objects are names to look up in the loaded form, not a
    // full list of what it holds.
    struct Expected {
        const char* resource;
        const char* form;
        const char* caption;
        QSize client;
        std::vector<const char*> objects;
    };
    const Expected forms[] = {
        {":/forms/Form1.layout",
         "Form1",
         "Kestrand2File  0.4 （金秋版）",
         QSize(769, 517),
         {"Frame1", "YListView1", "Label1", "Command1", "Command2"}},
        {":/forms/selectDisk.layout",
         "selectDisk",
         "Select Disk",
         QSize(385, 411),
         {"YTreeView1", "Command1", "Command2"}},
        {":/forms/frmAbout.layout",
         "frmAbout",
         "使用提示",
         QSize(382, 431),
         {"Label1", "lblVersion", "cmdOK", "cmdSysInfo"}},
    };
    for (const Expected& expected : forms) {
        // A fresh vector for each form, so that a fault in one is not reported again for the next.
        std::vector<std::string> errors;
        const FormLayout form = LoadForm(expected.resource, expected.form, &errors);
        EXPECT_TRUE(errors.empty()) << expected.resource << ": " << errors.front();
        EXPECT_EQ(form.caption, expected.caption);
        EXPECT_EQ(form.ClientPixels().width, expected.client.width()) << expected.resource;
        EXPECT_EQ(form.ClientPixels().height, expected.client.height()) << expected.resource;
        // An object that comes back with a null place fails here, and its name is printed.
        for (const char* name : expected.objects) EXPECT_FALSE(PlaceOf(form, name).isNull()) << name;
    }
    EXPECT_EQ(CaptionOf(LoadForm(":/forms/selectDisk.layout", "selectDisk"), "Command2"), QStringLiteral("Cancle"));
}

// A failed load does not throw or stop the caller: the bag comes back empty and one message names
// the resource. A control given such a bag would find no stored keys in it.
TEST(LayoutFile, AMissingResourceGivesAnEmptyBagAndSaysSo) {
    std::vector<std::string> errors;
    const PropertyBag bag = LoadLayout(":/forms/Nothing.layout", "YListView1", &errors);
    EXPECT_TRUE(bag.Keys().empty());
    // This must stop the test on failure, since errors[0] is read next.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Nothing.layout"), std::string::npos);
}

}  // namespace
}  // namespace k2f
