// Stored properties: construction values, the defaults of missing keys, the keys read and
// written, the run-time setters and the disk dialog's stored tree.
#include <functional>

#include "tests/treeview/TreeFixture.h"

namespace k2f::testing {
namespace {

// Checks how the tree control gets its properties from a property bag, writes them back and guards
// them at run time. Load builds a fake window and a control on it: a null bag leaves the
// construction values, while a bag that is present, even empty, goes through the reading of keys
// with their own defaults. Tests of the run-time setters use the fixture's own tree instead. The
// control works on the window held by the fixture, so a control returned by Load has to be gone
// before the next Load replaces that window.
class TreeProperties : public TreeFixture {
protected:
    // The fixture's tree is dropped before its window is replaced, because a control still acts on
    // its window while it is being destroyed. The caller owns the result, and the loops below let
    // it die at the end of each pass for the same reason.
    std::unique_ptr<YTreeView> Load(const PropertyBag* bag, Size client = {200, 200}) {
        tree.reset();
        window = std::make_unique<FakeControlWindow>(client);
        return std::make_unique<YTreeView>(*window, clock, messages, YTreeView::EndProgramFunction(), bag);
    }
};

TEST_F(TreeProperties, ANewControlHasItsConstructionValues) {
    const auto t = Load(nullptr);
    EXPECT_EQ(t->clrFrame(), Rgb(70, 190, 247));
    EXPECT_EQ(t->clrFocus(), Rgb(56, 152, 198));
    EXPECT_EQ(t->clrUp(), Rgb(107, 203, 249));
    EXPECT_EQ(t->clrCheckBoxFrame(), Rgb(70, 190, 247));
    EXPECT_EQ(t->BackColor(), Rgb(255, 255, 255));
    EXPECT_EQ(t->ItemHeight(), 18);
    EXPECT_EQ(t->relNodeLeft(), 12);
    EXPECT_EQ(t->relItemTop(), 3);
    EXPECT_TRUE(t->IsDrawHover());
    EXPECT_TRUE(t->IsDrawFocus());
    // The 4 is relTop (2) taken off at both top and bottom: 196 / 18 gives 10 whole rows.
    EXPECT_EQ(t->RowsFit(), (200 - 4) / 18);
}

// An empty bag is not the same as no bag: a missing ItemHeight reads as 20, where a new control
// has 18, and a missing relNodeLeft reads as 19 instead of 12. The two sets of defaults must stay
// apart, or forms saved without these keys change their look.
TEST_F(TreeProperties, AFormWithoutTreeKeysReadsTheOlderDefaults) {
    const PropertyBag empty;
    const auto t = Load(&empty);
    EXPECT_EQ(t->clrFrame(), Rgb(179, 214, 255));
    EXPECT_EQ(t->clrFocus(), Rgb(129, 164, 205));
    EXPECT_EQ(t->clrUp(), Rgb(165, 195, 231));
    EXPECT_EQ(t->clrCheckBoxFrame(), Rgb(0, 0, 0));
    EXPECT_EQ(t->ItemHeight(), 20);
    EXPECT_EQ(t->relNodeLeft(), 19);
    EXPECT_FALSE(t->IsDrawHover());
    EXPECT_FALSE(t->IsDrawFocus());
    EXPECT_EQ(t->relLeft(), 2);
    EXPECT_EQ(t->IconSize(), 16);
    // BackColor has no fixed default for a missing key. It keeps what the control already holds,
    // here the white from construction.
    EXPECT_EQ(t->BackColor(), Rgb(255, 255, 255)) << "the current value";
    EXPECT_EQ(t->GetFont(), Font{});
    EXPECT_EQ(t->RowsFit(), (200 - 4) / 20);
}

struct KeyCase {
    const char* key;  // as saved forms hold it, in lower case
    PropertyValue value;
    // Returns the property in the type the bag stores, so that one comparison serves fonts, flags,
    // numbers and colours. Colours are cast to a signed 32-bit number for that.
    std::function<PropertyValue(const YTreeView&)> read;
};

// Each bag holds a single key, so a key that is ignored or read into another property leaves its
// own property at the default and fails. The values are picked to differ from those defaults, such
// as IconSize 24 against 16 and ItemHeight 30 against 20.
TEST_F(TreeProperties, EveryKeyIsReadIntoItsProperty) {
    const Font courier{"Courier", 12.0, true, false, false, false, 0};
    const KeyCase cases[] = {
        {"font", courier, [](const YTreeView& t) { return PropertyValue(t.GetFont()); }},
        {"backcolor", 0x112233, [](const YTreeView& t) { return PropertyValue(std::int32_t(t.BackColor())); }},
        {"forecolor", 0x445566, [](const YTreeView& t) { return PropertyValue(std::int32_t(t.ForeColor())); }},
        {"clrframe", 0x010203, [](const YTreeView& t) { return PropertyValue(std::int32_t(t.clrFrame())); }},
        {"clrfocus", 0x040506, [](const YTreeView& t) { return PropertyValue(std::int32_t(t.clrFocus())); }},
        {"clrup", 0x070809, [](const YTreeView& t) { return PropertyValue(std::int32_t(t.clrUp())); }},
        {"isdrawfocus", true, [](const YTreeView& t) { return PropertyValue(t.IsDrawFocus()); }},
        {"iconsize", 24, [](const YTreeView& t) { return PropertyValue(t.IconSize()); }},
        {"relleft", 5, [](const YTreeView& t) { return PropertyValue(t.relLeft()); }},
        {"reltop", 6, [](const YTreeView& t) { return PropertyValue(t.relTop()); }},
        {"relitemtop", 7, [](const YTreeView& t) { return PropertyValue(t.relItemTop()); }},
        {"relnodeleft", 8, [](const YTreeView& t) { return PropertyValue(t.relNodeLeft()); }},
        {"relnodetop", 9, [](const YTreeView& t) { return PropertyValue(t.relNodeTop()); }},
        {"isdrawhover", true, [](const YTreeView& t) { return PropertyValue(t.IsDrawHover()); }},
        {"style", 1, [](const YTreeView& t) { return PropertyValue(t.Style()); }},
        {"checksize", 14, [](const YTreeView& t) { return PropertyValue(t.CheckSize()); }},
        {"clrcheckboxframe", 0x0A0B0C,
         [](const YTreeView& t) { return PropertyValue(std::int32_t(t.clrCheckBoxFrame())); }},
        {"itemheight", 30, [](const YTreeView& t) { return PropertyValue(t.ItemHeight()); }},
    };
    for (const auto& c : cases) {
        PropertyBag bag;
        bag.Set(c.key, c.value);
        const auto t = Load(&bag);
        EXPECT_EQ(c.read(*t), c.value) << c.key;
    }
}

// The count is the client height less twice relTop, divided by ItemHeight plus relNodeTop, rounded
// down: 190 / 32 gives 5. The keys are in mixed case here and in lower case above, and both
// spellings must reach the same property.
TEST_F(TreeProperties, RowsFitFollowsTheStoredSpacing) {
    PropertyBag bag;
    bag.Set("relTop", 5);
    bag.Set("ItemHeight", 30);
    bag.Set("relNodeTop", 2);
    EXPECT_EQ(Load(&bag)->RowsFit(), (200 - 10) / 32);
    // Setting a key again replaces its value, so only the gap of 2 is left as row height: 190 / 2
    // gives 95.
    bag.Set("ItemHeight", 0);
    EXPECT_EQ(Load(&bag)->RowsFit(), (200 - 10) / 2);
    // Row height and gap are now both 0, which would be a division by zero without a check of its
    // own.
    bag.Set("relNodeTop", 0);
    EXPECT_EQ(Load(&bag)->RowsFit(), 0) << "a layout without row height fits no row";
}

// A refused value leaves the property as it was and is not clamped: relLeft 32768 gives 2, not
// 32767. relLeft accepts 1 to 32767, while relNodeLeft and relNodeTop also accept 0. For the
// designer-only properties the expected number is simply the construction value, as with
// ItemHeight, which stays 18 after a call with 30.
TEST_F(TreeProperties, RunTimeSettersKeepTheirRangesAndLeaveDesignerOnlyPropertiesAlone) {
    const struct {
        const char* name;
        std::function<void(YTreeView&)> set;
        std::function<std::int32_t(const YTreeView&)> read;
        std::int32_t expected;
    } cases[] = {
        {"ItemHeight", [](YTreeView& t) { t.SetItemHeight(30); }, [](const YTreeView& t) { return t.ItemHeight(); },
         18},
        {"relTop", [](YTreeView& t) { t.SetrelTop(9); }, [](const YTreeView& t) { return t.relTop(); }, 2},
        {"IconSize", [](YTreeView& t) { t.SetIconSize(20); }, [](const YTreeView& t) { return t.IconSize(); }, 16},
        {"relNodeLeft after IconSize", [](YTreeView& t) { t.SetIconSize(20); },
         [](const YTreeView& t) { return t.relNodeLeft(); }, 12},
        {"relItemTop", [](YTreeView& t) { t.SetrelItemTop(9); }, [](const YTreeView& t) { return t.relItemTop(); }, 3},
        {"CheckSize with Style 0", [](YTreeView& t) { t.SetCheckSize(16); },
         [](const YTreeView& t) { return t.CheckSize(); }, 12},
        {"relLeft 0", [](YTreeView& t) { t.SetrelLeft(0); }, [](const YTreeView& t) { return t.relLeft(); }, 2},
        {"relLeft 1", [](YTreeView& t) { t.SetrelLeft(1); }, [](const YTreeView& t) { return t.relLeft(); }, 1},
        {"relNodeLeft 0", [](YTreeView& t) { t.SetrelNodeLeft(0); }, [](const YTreeView& t) { return t.relNodeLeft(); },
         0},
        {"relNodeLeft -1", [](YTreeView& t) { t.SetrelNodeLeft(-1); },
         [](const YTreeView& t) { return t.relNodeLeft(); }, 12},
        {"relNodeTop 3", [](YTreeView& t) { t.SetrelNodeTop(3); }, [](const YTreeView& t) { return t.relNodeTop(); },
         3},
        {"relNodeTop -1", [](YTreeView& t) { t.SetrelNodeTop(-1); }, [](const YTreeView& t) { return t.relNodeTop(); },
         0},
        // Spacings past a mouse message's 16-bit coordinates would overflow the layout's sums.
        {"relLeft 32767", [](YTreeView& t) { t.SetrelLeft(32767); }, [](const YTreeView& t) { return t.relLeft(); },
         32767},
        {"relLeft 32768", [](YTreeView& t) { t.SetrelLeft(32768); }, [](const YTreeView& t) { return t.relLeft(); }, 2},
        {"relNodeLeft 32767", [](YTreeView& t) { t.SetrelNodeLeft(32767); },
         [](const YTreeView& t) { return t.relNodeLeft(); }, 32767},
        {"relNodeLeft 2^31 - 1", [](YTreeView& t) { t.SetrelNodeLeft(2147483647); },
         [](const YTreeView& t) { return t.relNodeLeft(); }, 12},
        {"relNodeTop 32767", [](YTreeView& t) { t.SetrelNodeTop(32767); },
         [](const YTreeView& t) { return t.relNodeTop(); }, 32767},
        {"relNodeTop 2^31 - 1", [](YTreeView& t) { t.SetrelNodeTop(2147483647); },
         [](const YTreeView& t) { return t.relNodeTop(); }, 0},
        {"RowsFit after relNodeTop", [](YTreeView& t) { t.SetrelNodeTop(3); },
         [](const YTreeView& t) { return t.RowsFit(); }, 10},
        {"Style 7", [](YTreeView& t) { t.SetStyle(7); }, [](const YTreeView& t) { return t.Style(); }, 7},
    };
    for (const auto& c : cases) {
        // A new tree for each case, since the expected numbers of refused calls count on untouched
        // construction values.
        MakeTree();
        c.set(*tree);
        EXPECT_EQ(c.read(*tree), c.expected) << c.name;
    }
    MakeTree();
    tree->SetFont(Font{"Arial", 20.0});
    EXPECT_EQ(tree->GetFont(), Font{});

    // The largest spacings still lay out, paint and hit-test: the rows start past the window.
    MakeTree();
    AddRootWithChildren({"a"});
    tree->SetrelLeft(32767);
    tree->SetrelNodeLeft(32767);
    tree->SetrelNodeTop(32767);
    tree->Relayout();
    window->Paint();
    // With the construction spacing, y = 11 is the middle of the first row (2 + 18 / 2). The click
    // misses only because the large spacings have moved the row away, so no event may be raised.
    ClickAt(30, 11);
    EXPECT_EQ(tree->HitTest(Point{30, 11}).index, -1);
    EXPECT_TRUE(events.empty());
}

// Takes a bag through a control into a second bag. The vector comparison fixes the order as well
// as the set of keys, so a key that is added, lost or moved in WriteProperties fails here.
TEST_F(TreeProperties, AllKeysAreSavedInTheirOrderAndReadBack) {
    PropertyBag original = SelectDiskTreeProperties();
    original.Set("Style", 1);
    // 15 is neither the construction value (12) nor the default of a missing key (19), so it can
    // come back only if it was really read and written.
    original.Set("relNodeLeft", 15);
    original.Set("clrUp", std::int32_t(Rgb(1, 2, 3)));
    const auto first = Load(&original);
    PropertyBag saved;
    first->WriteProperties(saved);
    EXPECT_EQ(saved.Keys(), (std::vector<std::string>{"font", "backcolor", "forecolor", "clrframe", "clrfocus", "clrup",
                                                      "isdrawfocus", "iconsize", "relleft", "reltop", "relitemtop",
                                                      "relnodeleft", "relnodetop", "isdrawhover", "style", "checksize",
                                                      "clrcheckboxframe", "itemheight"}));
    for (const auto& key : saved.Keys()) {
        // Stops the test on a missing key, because the next line dereferences the result of Find.
        ASSERT_NE(original.Find(key), nullptr) << key;
        EXPECT_EQ(*saved.Find(key), *original.Find(key)) << key;
    }
}

TEST_F(TreeProperties, TheDiskDialogsTreeIsStoredWithItsDesignValues) {
    const PropertyBag stored = SelectDiskTreeProperties();
    EXPECT_EQ(stored.Keys().size(), 18u);
    const auto t = Load(&stored);
    EXPECT_EQ(t->GetFont(), (Font{"宋体", 9.0, false, false, false, false, 134}));
    EXPECT_EQ(t->BackColor(), 0x00FFFFFFu);
    // The colour is kept exactly as stored, high bit included, and is not turned into a plain RGB
    // value on reading.
    EXPECT_EQ(t->ForeColor(), 0x80000012u);
    // Colours are stored with blue in the highest of the three bytes: F7, BE, 46 is blue 247,
    // green 190, red 70, the same frame colour a new control has.
    EXPECT_EQ(t->clrFrame(), 0x00F7BE46u);
    EXPECT_EQ(t->clrFocus(), 0x00C69838u);
    EXPECT_EQ(t->clrUp(), 0x00F9CB6Bu);
    EXPECT_EQ(t->clrCheckBoxFrame(), 0x00F7BE46u);
    EXPECT_TRUE(t->IsDrawFocus());
    EXPECT_TRUE(t->IsDrawHover());
    EXPECT_EQ(t->IconSize(), 16);
    EXPECT_EQ(t->relLeft(), 2);
    EXPECT_EQ(t->relTop(), 2);
    EXPECT_EQ(t->relItemTop(), 3);
    EXPECT_EQ(t->relNodeLeft(), 12);
    EXPECT_EQ(t->relNodeTop(), 0);
    EXPECT_EQ(t->Style(), 0);
    EXPECT_EQ(t->CheckSize(), 12);
    EXPECT_EQ(t->ItemHeight(), 18);
}

// 750 twips are 50 pixels at 15 twips to the pixel. Each side is corrected by itself, so 49 x 300
// becomes 50 x 300, and a side of exactly 50 stays.
TEST_F(TreeProperties, ASideResizedBelow50PixelsGoesBackTo750Twips) {
    const struct {
        Size before;
        Size after;
    } cases[] = {{{49, 300}, {50, 300}}, {{300, 10}, {300, 50}}, {{50, 50}, {50, 50}}, {{0, 0}, {50, 50}}};
    for (const auto& c : cases) {
        const auto t = Load(nullptr, c.before);
        // The control resizes its own window from inside the resize handler, so the result is read
        // from the window and not from the control.
        t->OnResize();
        EXPECT_EQ(window->ClientSize(), c.after) << c.before.width << "x" << c.before.height;
    }
}

TEST_F(TreeProperties, TheControlPaintsItsWindowAndGivesTheWindowBackWhenItGoes) {
    auto t = Load(nullptr);
    EXPECT_EQ(SendWindowMessage(window->Handle(), WM_PAINT, 0, 0), 0);
    EXPECT_EQ(window->paints, 1);
    // The control goes first while the window lives on. Its destructor has to take its procedure
    // off the window, or the messages sent below would reach a destroyed object.
    t.reset();
    EXPECT_EQ(GetWindowProcedure(window->Handle()), nullptr);
    EXPECT_EQ(SendWindowMessage(window->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(10, 10)), 0);
    EXPECT_EQ(SendWindowMessage(window->Handle(), WM_PAINT, 0, 0), 0);
    // Still the one paint from before the reset: the second WM_PAINT found no procedure and
    // returned 0 without painting.
    EXPECT_EQ(window->paints, 1);
}

}  // namespace
}  // namespace k2f::testing
