#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/export_fixture.h"

namespace k2f::testing {
namespace {

using ::testing::HasSubstr;

std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct FaultyIoHolder {
    FaultySourceIo faulty;
};

class FaultySourceExportTest : public FaultyIoHolder, public ExportTest {
protected:
    FaultySourceExportTest() : ExportTest(faulty) { main.SourcePath = faulty.sourcePath; }
};

TEST_F(FaultySourceExportTest, UnreadableSectorsBecomeZerosAndTheRowKeepsItsMark) {
    faulty.bytes = PatternBytes(0, 80 * 512);
    faulty.badSectors = {5, 6, 40};
    AddRow(0, 64);
    AddRow(70, 2);

    const ExportReport report = main.ExportMerged(dir.File("out.bin"));

    std::vector<std::uint8_t> first = PatternBytes(0, 64 * 512);
    for (std::int64_t sector : {5, 6, 40})
        std::fill_n(first.begin() + sector * 512, 512, std::uint8_t{0});
    EXPECT_TRUE(ReadFileBytes(dir.File("out.bin")) == Concat({first, PatternBytes(70 * 512, 2 * 512)}));
    EXPECT_EQ(Marks(), (std::vector<bool>{true, false}));
    EXPECT_FALSE(report.AllCopied());
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_THAT(host.messages[0].text, HasSubstr("序号 1"));
    EXPECT_THAT(host.messages[0].text, HasSubstr("3 个扇区无法读取"));
}

class PastTheEndTest : public FaultySourceExportTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PastTheEndTest, RegionIsWrittenAsFarAsTheSourceGoesAndKeepsItsMark) {
    faulty.lengthKnown = GetParam();
    faulty.bytes = PatternBytes(0, 10 * 512);
    AddRow(8, 4);   // two sectors lie beyond the end
    AddRow(20, 3);  // wholly beyond it
    AddRow(0, 2);

    const ExportReport report = main.ExportMerged(dir.File("out.bin"));

    EXPECT_TRUE(ReadFileBytes(dir.File("out.bin")) == Concat({PatternBytes(8 * 512, 2 * 512), PatternBytes(0, 2 * 512)}));
    EXPECT_EQ(Marks(), (std::vector<bool>{true, true, false}));
    EXPECT_EQ(report.regionsCopied, 1);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_THAT(host.messages[0].text, HasSubstr("序号 1：超出源的末尾，缺少 1024 字节"));
    EXPECT_THAT(host.messages[0].text, HasSubstr("序号 2：超出源的末尾，缺少 1536 字节"));
}

INSTANTIATE_TEST_SUITE_P(SourceLength, PastTheEndTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Known" : "FoundByReading"; });

TEST_F(FaultySourceExportTest, NegativeSizeIsSkippedAndNamed) {
    faulty.bytes = PatternBytes(0, 16 * 512);
    AddRow(0, 2);
    AddRow(4, -3);
    AddRow(6, 1);

    main.ExportMerged(dir.File("out.bin"));

    EXPECT_TRUE(ReadFileBytes(dir.File("out.bin")) == Concat({PatternBytes(0, 2 * 512), PatternBytes(6 * 512, 512)}));
    EXPECT_EQ(Marks(), (std::vector<bool>{false, true, false}));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_THAT(host.messages[0].text, HasSubstr("序号 2：大小为负（-3 扇区）"));
    for (const auto& read : faulty.reads) EXPECT_NE(read.offset, 4 * 512);
}

TEST_F(FaultySourceExportTest, InterruptDuringTheThirdOfFiveRegionsStopsAfterItWithoutAPump) {
    faulty.bytes = PatternBytes(0, 64 * 512);
    for (int row = 0; row < 5; ++row) AddRow(row * 8, 4);
    volatile std::sig_atomic_t interrupt = 0;
    main.InterruptFlag = &interrupt;
    // The clock stands still, so no pending messages run after the first: the flag alone stops it.
    faulty.onRead = [&interrupt](std::int64_t offset) {
        if (offset == 2 * 8 * 512) interrupt = 1;
    };

    const ExportReport report = main.ExportMerged(dir.File("out.bin"));

    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(Marks(), (std::vector<bool>{false, false, false, true, true}));
    EXPECT_TRUE(ReadFileBytes(dir.File("out.bin")) ==
                Concat({PatternBytes(0, 4 * 512), PatternBytes(8 * 512, 4 * 512), PatternBytes(16 * 512, 4 * 512)}));
}

TEST_F(FaultySourceExportTest, MessageNamesTheFirstFortyRowsAndCountsTheRest) {
    faulty.bytes = PatternBytes(0, 4 * 512);
    for (int row = 0; row < 45; ++row) AddRow(0, -1);

    const ExportReport report = main.ExportMerged(dir.File("out.bin"));

    EXPECT_EQ(report.problems.size(), 45u);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_THAT(host.messages[0].text, HasSubstr("序号 40："));
    EXPECT_THAT(host.messages[0].text, ::testing::Not(HasSubstr("序号 41：")));
    EXPECT_THAT(host.messages[0].text, HasSubstr("另有 5 项"));
}

TEST_F(ExportTest, FullOutputEndsTheExportAtOnceAndKeepsEveryMark) {
    const std::string image = dir.File("image.img");
    WritePattern(image, 0, 16 * 512);
    main.SourcePath = image;
    AddRow(0, 2);
    AddRow(2, 2);
    AddRow(4, 2);

    const ExportReport report = main.ExportMerged("/dev/full");

    EXPECT_FALSE(report.AllCopied());
    EXPECT_EQ(report.regionsCopied, 0);
    EXPECT_EQ(Marks(), (std::vector<bool>{true, true, true}));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_THAT(host.messages[0].text, HasSubstr("序号 1：写入"));
    EXPECT_THAT(host.messages[0].text, HasSubstr("导出已中止"));
    EXPECT_THAT(host.messages[0].text, HasSubstr("其后仍有 2 个勾选的行未导出"));
}

struct OpenFailureCase {
    const char* name;
    const char* image;  // the file that exists, inside the test folder
    const char* source;
    const char* mergedOutput;
    const char* separateChoice;
    const char* says;
    const char* mergedPathShown;
    const char* separatePathShown;
};

class OpenFailureTest : public ExportTest, public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(OpenFailureTest, MessageSaysWhichAndWhyAndNothingIsWritten) {
    const OpenFailureCase& c = GetParam();
    WritePattern(dir.File(c.image), 0, 8 * 512);
    const auto imageBytes = ReadFileBytes(dir.File(c.image));
    main.SourcePath = dir.File(c.source);
    AddRow(0, 2);

    for (bool separately : {false, true}) {
        SCOPED_TRACE(separately ? "separately" : "merged");
        host.messages.clear();
        const ExportReport report = separately ? main.ExportSeparately(dir.File(c.separateChoice))
                                               : main.ExportMerged(dir.File(c.mergedOutput));

        EXPECT_FALSE(report.AllCopied());
        EXPECT_TRUE(list.Selected(0));
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_THAT(host.messages[0].text, HasSubstr(c.says));
        EXPECT_THAT(host.messages[0].text,
                    HasSubstr(dir.File(separately ? c.separatePathShown : c.mergedPathShown)));
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{c.image}));
    EXPECT_TRUE(ReadFileBytes(dir.File(c.image)) == imageBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Opens, OpenFailureTest,
    ::testing::Values(OpenFailureCase{"MissingSource", "image.img", "missing.img", "out.bin", "out.bin", "无法打开源",
                                      "missing.img", "missing.img"},
                      OpenFailureCase{"OutputInAMissingFolder", "image.img", "image.img", "missing/out.bin",
                                      "missing/out.bin", "无法打开输出文件", "missing/out.bin", "missing/out_0.bin"},
                      OpenFailureCase{"OutputIsTheSource", "image_0.img", "image_0.img", "image_0.img", "image.img",
                                      "就是源", "image_0.img", "image_0.img"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace k2f::testing
