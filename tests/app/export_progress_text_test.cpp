/*
 * Checks the texts for an export's progress, character for character, against figures set by hand.
 * It covers a short line, a list with one figure to a line, and a command line form with parts set
 * off by bars. Tests start from Trimming or from default figures and change their own copy, so the
 * expected strings show what one changed figure does to the text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/ExportProgressText.h"

namespace k2f::testing {
namespace {

// The five sector counts add up to the domain: 2520000 + 3479000 + 600 + 248 + 152 = 6000000. Keep
// that sum when changing one of them.
ExportFigures Trimming() {
    ExportFigures f;
    f.rescuing = true;
    f.phase = RescuePhase::Trim;
    f.domainSectors = 6000000;   // 2.9 GiB
    f.rescuedSectors = 2520000;  // 42 %
    f.nonTriedSectors = 3479000;
    f.toTrimSectors = 600;    // 300 KiB
    f.toScrapeSectors = 248;  // 124 KiB
    f.badSectors = 152;       // 76 KiB
    f.badAreas = 7;
    f.bytesPerSecond = 12.5 * 1024 * 1024;
    f.elapsedMs = 62000;
    f.sinceGoodReadMs = 3400;
    f.leftMs = 200000;
    f.reads = 1234;
    f.failedReads = 12;
    f.rowsDone = 2;
    f.rowsMarked = 6;
    return f;
}

TEST(ProgressTextTest, ShortLineGivesPhaseRescuedBadAndTimeLeft) {
    struct Case {
        const char* what;
        ExportFigures figures;
        std::string expected;
    };
    ExportFigures retry = Trimming();
    retry.phase = RescuePhase::Retry;
    retry.retryPass = 2;
    ExportFigures unknownLeft = Trimming();
    unknownLeft.leftMs.reset();
    ExportFigures silent = Trimming();
    // After 35 seconds without a good read, 无响应 takes the place of the time left; the 3.4 seconds
    // of Trimming do not cause that.
    silent.sinceGoodReadMs = 35000;
    ExportFigures waiting = Trimming();
    // Waiting replaces the phase and its percentage, and drops the time left.
    waiting.waiting = true;
    waiting.waitedMs = 65000;
    ExportFigures copying;
    copying.rowsDone = 3;
    copying.rowsMarked = 6;
    copying.bytesTotal = 1000;
    copying.bytesWritten = 999;
    copying.bytesPerSecond = 56.0 * 1024 * 1024;
    // 4000 seconds are 1 h 6 min 40 s; once hours are shown, the seconds are dropped.
    copying.leftMs = 4000000;
    ExportFigures done = Trimming();
    // 5999999 of 6000000 would round to 100%, so the percentage is cut instead and stays at 99
    // while a sector is left.
    done.rescuedSectors = done.domainSectors - 1;
    ExportFigures large = Trimming();
    large.rescuedSectors = std::int64_t{123} * 2 * 1024 * 1024 + 1000;  // 123.0005 GiB
    // 2^31 sectors are 1 TiB, of which 123 GiB is 12%.
    large.domainSectors = std::int64_t{1} << 31;
    large.badSectors = (std::int64_t{1} << 21) - 1;  // a sector short of 1 GiB: still shown as 1.0 GiB
    large.toTrimSectors = large.toScrapeSectors = 0;
    large.leftMs = 11u * 3600u * 1000u + 59u * 60u * 1000u;
    const Case cases[] = {
        {"three figures at most", large, "修边 12% · 已救 123 GiB · 坏 1.0 GiB · 剩 11 小时"},
        // The bad figure holds every sector not read yet after a failure: to trim and to scrape too.
        {"trim", Trimming(), "修边 42% · 已救 1.2 GiB · 坏 500 KiB · 剩 3 分 20 秒"},
        {"retry pass", retry, "重试 2 42% · 已救 1.2 GiB · 坏 500 KiB · 剩 3 分 20 秒"},
        {"no rate yet", unknownLeft, "修边 42% · 已救 1.2 GiB · 坏 500 KiB"},
        {"a read hangs", silent, "修边 42% · 已救 1.2 GiB · 坏 500 KiB · 无响应 35 秒"},
        {"waiting", waiting, "源盘无响应 1 分 5 秒 · 已救 1.2 GiB · 坏 500 KiB"},
        {"no failure", copying, "正在导出：3/6 个区域 · 56.0 MiB/s · 剩 1 小时 6 分"},
        {"one sector short of all", done, "修边 99% · 已救 2.9 GiB · 坏 500 KiB · 剩 3 分 20 秒"},
    };
    for (const Case& c : cases) EXPECT_EQ(ShortProgressLine(c.figures), c.expected) << c.what;
}

TEST(ProgressTextTest, FullFiguresGiveEveryFigureOnItsOwnLine) {
    ExportFigures f = Trimming();
    f.outages = 2;
    f.waiting = true;
    f.waitedMs = 4000;
    // Here 坏扇区 counts only the 152 bad sectors, with those to trim and to scrape on lines of their
    // own, where the short line adds all 1000 up to 500 KiB. Waiting removes neither the phase nor
    // the time left.
    const std::vector<std::string> expected = {
        "阶段：修边",
        "已救出：1.2 GiB（42.0%）",
        "未读取：1.7 GiB",
        "待修边：300.0 KiB",
        "待逐扇区读取：124.0 KiB",
        "坏扇区：76.0 KiB（152 个）",
        "坏区：7 处",
        "速度：12.5 MiB/s",
        "距上次成功读取：3 秒",
        "预计还需：3 分 20 秒",
        "已用时间：1 分 2 秒",
        "读取：1234 次（失败 12 次）",
        "源盘无响应：2 次，正在等待 4 秒",
        "区域：2/6 已完成",
    };
    EXPECT_EQ(ProgressFigureLines(f), expected);
}

TEST(ProgressTextTest, FullFiguresSayWhatIsNotKnownOrNotFailing) {
    ExportFigures f;
    // 7261 seconds; this form keeps the seconds beside the hours. With the other figures at their
    // defaults there are still 14 lines, so the indexes below hold.
    f.elapsedMs = 2 * 3600 * 1000 + 61000;
    const std::vector<std::string> lines = ProgressFigureLines(f);
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[0], "阶段：复制（未遇到读取错误）");
    EXPECT_EQ(lines[1], "已救出：0 字节（0.0%）");  // an empty domain is no division by zero
    EXPECT_EQ(lines[9], "预计还需：未知");
    EXPECT_EQ(lines[10], "已用时间：2 小时 1 分 1 秒");
    EXPECT_EQ(lines[12], "源盘无响应：0 次");
}

TEST(ProgressTextTest, CommandLineLineHoldsTheFiguresOfARescue) {
    ExportFigures f = Trimming();
    EXPECT_EQ(CommandLineProgressLine(f),
              "修边 | 已救 1.2 GiB (42.0%) | 待修边 300.0 KiB | 待逐扇区 124.0 KiB | 坏 76.0 KiB (7 处) | 12.5 MiB/s"
              " | 读取 1234 (失败 12) | 上次成功 3 秒前 | 区域 2/6 | 用时 1 分 2 秒 | 剩 3 分 20 秒");
    // An outage adds its part between the last good read and the regions. An unknown time left is
    // written as 未知, where the short line leaves it out.
    f.outages = 1;
    f.waiting = true;
    f.waitedMs = 75000;
    f.leftMs.reset();
    EXPECT_EQ(CommandLineProgressLine(f),
              "修边 | 已救 1.2 GiB (42.0%) | 待修边 300.0 KiB | 待逐扇区 124.0 KiB | 坏 76.0 KiB (7 处) | 12.5 MiB/s"
              " | 读取 1234 (失败 12) | 上次成功 3 秒前 | 无响应 1 次，已等待 1 分 15 秒 | 区域 2/6 | 用时 1 分 2 秒 | "
              "剩 未知");
    // With rescuing not set, the parts on trimming, scraping, bad areas and reads drop out; 4 of 8
    // sectors give 2.0 KiB and 50.0%.
    ExportFigures copying;
    copying.domainSectors = 8;
    copying.rescuedSectors = 4;
    copying.bytesPerSecond = 2048;
    copying.rowsDone = 1;
    copying.rowsMarked = 2;
    EXPECT_EQ(CommandLineProgressLine(copying),
              "复制 | 已救 2.0 KiB (50.0%) | 2.0 KiB/s | 区域 1/2 | 用时 0 秒 | 剩 未知");
}

}  // namespace
}  // namespace k2f::testing
