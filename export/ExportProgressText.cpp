/*
 * Words one snapshot of an export's figures for three readers: a window's label, a list of full
 * figures and a command line. Each public function reads only the snapshot it is given and keeps
 * nothing between calls, so they can be called in any order. All take the phase's name from one
 * helper; the label uses compact durations and sizes, the other two fuller ones, with sizes from
 * FormatByteCount. Sector counters become bytes here, at 512 bytes a sector.
 */
#include "export/ExportProgressText.h"

#include <algorithm>
#include <cstdio>

#include "export/Export.h"

namespace k2f {
namespace {

constexpr std::int64_t kSector = 512;

// Until rescuing is set the phase is ignored and the work counts as a plain copy. The switch has
// no default, so a compiler can warn when a phase is added without a name; the empty string after
// it serves a value outside the cases.
const char* PhaseName(const ExportFigures& figures) {
    if (!figures.rescuing) return "复制";
    switch (figures.phase) {
        case RescuePhase::Copy: return "复制";
        case RescuePhase::CopyBackward: return "反向复制";
        case RescuePhase::Sweep: return "补读";
        case RescuePhase::Trim: return "修边";
        case RescuePhase::Scrape: return "逐扇区";
        case RescuePhase::Retry: return "重试";
        case RescuePhase::Wait: return "等待源盘";
        case RescuePhase::Fill: return "填零";
    }
    return "";
}

// Only a retry carries a pass number, and only from 1 up: pass 2 reads "重试 2".
std::string PhaseText(const ExportFigures& figures) {
    std::string text = PhaseName(figures);
    if (figures.rescuing && figures.phase == RescuePhase::Retry && figures.retryPass > 0)
        text += " " + std::to_string(figures.retryPass);
    return text;
}

// Floored, so that 100 % means done.
int WholePercent(std::int64_t part, std::int64_t whole) {
    // An empty whole gives 0, not a division by zero.
    if (whole <= 0) return 0;
    // Multiplying as double keeps part * 100 from overflowing 64 bits. The cast drops the
    // fraction: 999 of 1000 is 99.9 and shows 99.
    return static_cast<int>(std::clamp<double>(static_cast<double>(part) * 100.0 / static_cast<double>(whole), 0, 100));
}

std::string TenthPercent(std::int64_t part, std::int64_t whole) {
    // Counted in thousandths, cut and not rounded, with the last digit then split off: 2 of 3
    // gives 666 and shows 66.6%.
    const long tenths = whole <= 0 ? 0
                                   : static_cast<long>(std::clamp<double>(
                                         static_cast<double>(part) * 1000.0 / static_cast<double>(whole), 0, 1000));
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "%";
}

// The label's durations: the two largest units, one past ten hours, so the line keeps
// its length.
std::string ShortDuration(std::uint32_t ms) {
    const std::uint32_t s = ms / 1000;
    if (s < 60) return std::to_string(s) + " 秒";
    // The last range that shows seconds beside minutes: 599 s reads "9 分 59 秒", 600 s reads "10
    // 分".
    if (s < 600) return std::to_string(s / 60) + " 分 " + std::to_string(s % 60) + " 秒";
    if (s < 3600) return std::to_string(s / 60) + " 分";
    // The minutes left over from whole hours: 7500 s is 125 minutes, and 125 % 60 is 5, so "2 小时 5
    // 分".
    if (s < 10 * 3600) return std::to_string(s / 3600) + " 小时 " + std::to_string(s / 60 % 60) + " 分";
    return std::to_string(s / 3600) + " 小时";
}

// Three figures at most: "1.2 GiB", "76 KiB", "1023 GiB".
std::string ShortBytes(std::int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " 字节";
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    // 5 is the last index of units, so the division stops at EiB.
    while (value >= 1023.95 && unit < 5) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    // With one decimal, 99.95 and more would print as 100.0, one figure too many, so whole numbers
    // take over there.
    std::snprintf(text, sizeof text, value < 99.95 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return text;
}

// Unlike ShortDuration, this keeps the seconds at every length: 3725000 ms is 3725 s, or "1 小时 2 分
// 5 秒".
std::string Duration(std::uint32_t ms) {
    const std::uint32_t s = ms / 1000;
    if (s < 60) return std::to_string(s) + " 秒";
    if (s < 3600) return std::to_string(s / 60) + " 分 " + std::to_string(s % 60) + " 秒";
    return std::to_string(s / 3600) + " 小时 " + std::to_string(s / 60 % 60) + " 分 " + std::to_string(s % 60) + " 秒";
}

std::string Sectors(std::int64_t sectors) { return FormatByteCount(sectors * kSector); }

std::string Rate(double bytesPerSecond) {
    // Converting a double beyond the 64-bit range is undefined in C++, so the rate is first held
    // between 0 and 9.0e18, just under the limit of about 9.22e18.
    return FormatByteCount(static_cast<std::int64_t>(std::clamp(bytesPerSecond, 0.0, 9.0e18))) + "/s";
}

// A missing estimate is said as "未知" here; the short label leaves that part out.
std::string Left(const ExportFigures& figures) { return figures.leftMs ? Duration(*figures.leftMs) : "未知"; }

// A read has hung this long: the label says so instead of the time left.
constexpr std::uint32_t kSilentSourceMs = 10000;

}  // namespace

std::string ShortProgressLine(const ExportFigures& figures) {
    const std::string dot = " · ";
    // Waiting for the source outranks everything else: no phase, percentage or time left is given.
    if (figures.waiting) {
        // Sectors still to be trimmed or scraped count as bad in the label; the longer texts list
        // them apart.
        return "源盘无响应 " + ShortDuration(figures.waitedMs) + dot + "已救 " +
               ShortBytes(figures.rescuedSectors * kSector) + dot + "坏 " +
               ShortBytes((figures.badSectors + figures.toTrimSectors + figures.toScrapeSectors) * kSector);
    }
    std::string text;
    if (figures.rescuing) {
        text = PhaseText(figures) + " " + std::to_string(WholePercent(figures.rescuedSectors, figures.domainSectors)) +
               "%" + dot + "已救 " + ShortBytes(figures.rescuedSectors * kSector) + dot + "坏 " +
               ShortBytes((figures.badSectors + figures.toTrimSectors + figures.toScrapeSectors) * kSector);
        // Returns before the time left is added, so the silence stands in its place.
        if (figures.sinceGoodReadMs >= kSilentSourceMs)
            return text + dot + "无响应 " + ShortDuration(figures.sinceGoodReadMs);
    } else {
        // The label's wording while every read succeeds; the rows counted as they complete.
        text = "正在导出：" + std::to_string(figures.rowsDone) + "/" + std::to_string(figures.rowsMarked) + " 个区域" +
               dot + ShortBytes(static_cast<std::int64_t>(std::clamp(figures.bytesPerSecond, 0.0, 9.0e18))) + "/s";
    }
    if (figures.leftMs) text += dot + "剩 " + ShortDuration(*figures.leftMs);
    return text;
}

// The same fourteen lines come in the same order whatever the figures: a condition only changes or
// lengthens the text of a line, so each keeps its index from call to call.
std::vector<std::string> ProgressFigureLines(const ExportFigures& figures) {
    std::vector<std::string> lines;
    // Uses PhaseName, not PhaseText, because the retry pass is added below in other words.
    std::string phase = "阶段：" + std::string(figures.rescuing ? PhaseName(figures) : "复制（未遇到读取错误）");
    if (figures.rescuing && figures.phase == RescuePhase::Retry && figures.retryPass > 0)
        phase += " 第 " + std::to_string(figures.retryPass) + " 遍";
    lines.push_back(phase);
    lines.push_back("已救出：" + Sectors(figures.rescuedSectors) + "（" +
                    TenthPercent(figures.rescuedSectors, figures.domainSectors) + "）");
    lines.push_back("未读取：" + Sectors(figures.nonTriedSectors));
    lines.push_back("待修边：" + Sectors(figures.toTrimSectors));
    lines.push_back("待逐扇区读取：" + Sectors(figures.toScrapeSectors));
    lines.push_back("坏扇区：" + Sectors(figures.badSectors) + "（" + std::to_string(figures.badSectors) + " 个）");
    lines.push_back("坏区：" + std::to_string(figures.badAreas) + " 处");
    lines.push_back("速度：" + Rate(figures.bytesPerSecond));
    lines.push_back("距上次成功读取：" + Duration(figures.sinceGoodReadMs));
    lines.push_back("预计还需：" + Left(figures));
    lines.push_back("已用时间：" + Duration(figures.elapsedMs));
    lines.push_back("读取：" + std::to_string(figures.reads) + " 次（失败 " + std::to_string(figures.failedReads) +
                    " 次）");
    std::string outages = "源盘无响应：" + std::to_string(figures.outages) + " 次";
    if (figures.waiting) outages += "，正在等待 " + Duration(figures.waitedMs);
    lines.push_back(outages);
    lines.push_back("区域：" + std::to_string(figures.rowsDone) + "/" + std::to_string(figures.rowsMarked) + " 已完成");
    return lines;
}

// The columns about damage, reads and outages come only while rescuing; a plain copy shows its
// phase, bytes rescued, rate, rows, time used and time left.
std::string CommandLineProgressLine(const ExportFigures& figures) {
    const std::string bar = " | ";
    std::string text = PhaseText(figures) + bar + "已救 " + Sectors(figures.rescuedSectors) + " (" +
                       TenthPercent(figures.rescuedSectors, figures.domainSectors) + ")";
    if (figures.rescuing) {
        text += bar + "待修边 " + Sectors(figures.toTrimSectors) + bar + "待逐扇区 " +
                Sectors(figures.toScrapeSectors) + bar + "坏 " + Sectors(figures.badSectors) + " (" +
                std::to_string(figures.badAreas) + " 处)";
    }
    text += bar + Rate(figures.bytesPerSecond);
    if (figures.rescuing) {
        text += bar + "读取 " + std::to_string(figures.reads) + " (失败 " + std::to_string(figures.failedReads) + ")" +
                bar + "上次成功 " + Duration(figures.sinceGoodReadMs) + "前";
        if (figures.outages > 0 || figures.waiting) text += bar + "无响应 " + std::to_string(figures.outages) + " 次";
        // Continues the outage column. The condition above includes waiting, so that column is
        // there even when its count is still 0.
        if (figures.waiting) text += "，已等待 " + Duration(figures.waitedMs);
    }
    text += bar + "区域 " + std::to_string(figures.rowsDone) + "/" + std::to_string(figures.rowsMarked) + bar +
            "用时 " + Duration(figures.elapsedMs) + bar + "剩 " + Left(figures);
    return text;
}

}  // namespace k2f
