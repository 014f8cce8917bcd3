#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/CommandLineHost.h"

namespace k2f {
namespace {

std::string Written(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
}

// A log (not a terminal) that gets every progress line: the result line of a command
// comes after any message, whatever was printed before it.
TEST(CommandLineHost, TheLastCaptionIsTheLastLineAfterAMessage) {
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    CommandLineHost host(log, 0);

    host.SetLabelCaption("已导出 1/2 个区域");
    host.ShowMessage("序号 2：3 个扇区无法读取（已写入零）", "Kestrand2File", MessageIcon::Exclamation);
    host.PrintFinalCaption();

    EXPECT_EQ(Written(log),
              "已导出 1/2 个区域\nkestrand2file: 序号 2：3 个扇区无法读取（已写入零）\n已导出 1/2 个区域\n");
    std::fclose(log);
}

}  // namespace
}  // namespace k2f
