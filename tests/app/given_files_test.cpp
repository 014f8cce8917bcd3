#include <gtest/gtest.h>

#include "hits/HitList.h"
#include "tests/app/core_fixture.h"

namespace k2f::testing {
namespace {

class GivenFilesTest : public CoreTest {};

// Files given together (several opened with the program, a drop) load one after another:
// position files stack and chain, a PXT file replaces what came before it.
TEST_F(GivenFilesTest, LoadInOrderAsTheirMenuCommandsWould) {
    const std::string first = WritePos("一.pos", HitsAtSectors({10, 20}));
    const std::string second = WritePos("二.pos", HitsAtSectors({50}));
    main.OpenGivenFiles({first, second});
    EXPECT_EQ(Column(kSizeSubItem), (std::vector<std::string>{"10", "30", "0"}));

    ASSERT_TRUE(main.SaveListView(list, 6, dir.File("保存.pxt")));
    main.OpenGivenFiles({first, dir.File("保存.pxt"), second});
    EXPECT_EQ(Column(kStartSectorSubItem), (std::vector<std::string>{"10", "20", "50", "50"}));
}

TEST_F(GivenFilesTest, AreRefusedWhileALongCommandRuns) {
    const std::string first = WritePos("一.pos", HitsAtSectors({10, 20}));
    MainWindow::CommandScope running(main, RunningCommand::Export);
    ASSERT_TRUE(running.Started());
    main.OpenGivenFiles({first});
    EXPECT_EQ(list.ListCount(), 0);
    EXPECT_FALSE(host.labelCaption.empty());
}

}  // namespace
}  // namespace k2f::testing
