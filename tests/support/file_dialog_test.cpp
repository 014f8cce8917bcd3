/*
 * Drives FileDialog through a fake host that replays queued answers and records the requests and
 * message boxes it receives. The fake clock moves only when a queued answer is given, by the time
 * stored with it, so each test decides how long a dialog seemed to stay open. That time matters
 * because FileDialog asks again after a return that came too quickly.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "support/FileDialog.h"

namespace k2f {
namespace {

// Each dialog takes `answerMs` on the clock and gives the next queued answer.
class FakeDialogHost : public FileDialogHost {
public:
    std::deque<std::pair<std::string, std::uint32_t>> answers;  // path, time the dialog stays open
    std::vector<FileDialogRequest> requests;
    std::vector<std::string> messages;
    std::vector<std::string> titles;
    std::uint32_t now = 0xFFFFFFF0u;  // just before the tick wraps

    std::string ShowFileDialog(const FileDialogRequest& request) override {
        requests.push_back(request);
        // An empty queue answers like a cancel and leaves the clock where it is.
        if (answers.empty()) return {};
        auto [path, ms] = answers.front();
        answers.pop_front();
        // Unsigned addition wraps: after 19 ms the tick goes from 0xFFFFFFF0 to 3, and the 32-bit
        // difference 3 - 0xFFFFFFF0 is still 19.
        now += ms;
        return path;
    }
    std::uint32_t TickCount() override { return now; }
    void ShowMessage(std::string_view text, std::string_view title, MessageIcon icon) override {
        messages.emplace_back(text);
        titles.emplace_back(title);
        EXPECT_EQ(icon, MessageIcon::Exclamation);
    }
};

TEST(FileDialog, NameOf260CharactersIsShownAnd261Refused) {
    FakeDialogHost host;
    // 500 ms is well past the quick-return limit, so exactly one dialog is expected.
    host.answers.push_back({"/tmp/chosen.pos", 500});
    EXPECT_EQ(FileDialog(host, false, "t", "f", std::string(260, 'n')), "/tmp/chosen.pos");
    ASSERT_EQ(host.requests.size(), 1u);
    EXPECT_EQ(host.requests[0].fileName, std::string(260, 'n'));
    EXPECT_TRUE(host.messages.empty());

    EXPECT_EQ(FileDialog(host, true, "t", "f", std::string(261, 'n')), "");
    EXPECT_EQ(host.requests.size(), 1u);  // no dialog
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], "Filename Length Overflow");
    EXPECT_EQ(host.titles[0], "Kestrand2File - FileDialog Function");
}

TEST(FileDialog, PassesItsArgumentsToTheHost) {
    FakeDialogHost host;
    host.answers.push_back({"/out/x.bin", 100});
    // The two empty strings only fill the parameters that stand before the ExistingFile argument.
    FileDialog(host, true, "保存文件到", "*.*", "Kestrand.pxt", "", "", ExistingFile::Append);
    ASSERT_EQ(host.requests.size(), 1u);
    const FileDialogRequest& r = host.requests[0];
    EXPECT_TRUE(r.isSave);
    EXPECT_EQ(r.title, "保存文件到");
    EXPECT_EQ(r.filter, "*.*");
    EXPECT_EQ(r.fileName, "Kestrand.pxt");
    EXPECT_EQ(r.existing, ExistingFile::Append);
}

TEST(FileDialog, QuickReturnIsAskedAgainWithAnEmptyName) {
    // The limit is 20 ms. At 19 the first answer is dropped, although it holds a path, and the
    // second dialog decides; at 20 the first answer counts.
    struct Case {
        std::uint32_t firstMs;
        std::size_t dialogs;
        const char* result;
    } cases[] = {{0, 2, "/second"}, {19, 2, "/second"}, {20, 1, "/first"}};
    for (const Case& c : cases) {
        FakeDialogHost host;  // its clock wraps during the first dialog
        host.answers.push_back({"/first", c.firstMs});
        host.answers.push_back({"/second", 300});
        EXPECT_EQ(FileDialog(host, false, "t", "f", "bad|name"), c.result) << c.firstMs;
        // ASSERT rather than EXPECT, because requests[1] is read below and must exist.
        ASSERT_EQ(host.requests.size(), c.dialogs) << c.firstMs;
        if (c.dialogs == 2) {
            EXPECT_EQ(host.requests[1].fileName, "");
        }
    }
}

TEST(FileDialog, CancelGivesEmptyAndTrailingNulsAreCut) {
    FakeDialogHost host;
    // 400 ms makes this a real cancel and not a quick return that would be asked again.
    host.answers.push_back({"", 400});
    EXPECT_EQ(FileDialog(host, false, "t", "f", ""), "");
    // The explicit length 9 keeps the three NULs after the six characters of the path; without it
    // the string would end at the first NUL.
    host.answers.push_back({std::string("/a.pos\0\0\0", 9), 400});
    EXPECT_EQ(FileDialog(host, false, "t", "f", ""), "/a.pos");
}

}  // namespace
}  // namespace k2f
