#include <QApplication>
#include <QTest>
#include <cstdlib>

#include "tests/host/form1_fixture.h"

namespace k2f::testing {
namespace {

// The window tells an unknown KESTRAND_CODEPAGE once, in a message box that names the
// code page used instead, and says nothing when the setting is known.
TEST(Form1CodePage, AnUnknownCodePageIsToldOnceWhenTheWindowIsUp) {
    for (const char* setting : {"GBK", "NO-SUCH-PAGE"}) {
        SCOPED_TRACE(setting);
        setenv("KESTRAND_CODEPAGE", setting, 1);
        Form1 form;
        std::vector<std::string> messages;
        form.Host().messageHook = [&](std::string_view text, std::string_view, MessageIcon) {
            messages.emplace_back(text);
        };
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        unsetenv("KESTRAND_CODEPAGE");
        if (std::string(setting) == "GBK") {
            EXPECT_TRUE(messages.empty());
            continue;
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("NO-SUCH-PAGE"), std::string::npos) << messages[0];
        EXPECT_NE(messages[0].find("CP936"), std::string::npos) << messages[0];
    }
}

}  // namespace
}  // namespace k2f::testing
