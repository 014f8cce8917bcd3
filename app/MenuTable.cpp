#include "app/MenuTable.h"

#include <array>

namespace k2f {
namespace {

constexpr std::array kPositionFiles = {
    MenuItem{"打开POS", "打开POS", MenuCommand::OpenPositionFile},
    MenuItem{"清空列表", "清空列表", MenuCommand::ClearHitList},
    MenuItem{"另存PXT", "另存PXT", MenuCommand::SavePxt},
    MenuItem{"打开PXT", "导入PXT", MenuCommand::ImportPxt},
    MenuItem{"另存POS", "另存POS", MenuCommand::SavePos},
};
constexpr std::array kChange = {
    MenuItem{"addSector", "加 1 扇区（+）", MenuCommand::IncreaseSize},
    MenuItem{"subSector", "减 1 扇区（-）", MenuCommand::DecreaseSize},
    MenuItem{"按文件结构定大小", "按文件结构定大小", MenuCommand::SizeByStructure},
};
constexpr std::array kTicks = {
    MenuItem{"tickAll", "全部勾选", MenuCommand::TickAll},
    MenuItem{"tickNone", "全部取消", MenuCommand::TickNone},
    MenuItem{"tickInvert", "反向勾选", MenuCommand::InvertTicks},
    MenuItem{"tickSameKeyword", "勾选相同关键词", MenuCommand::TickSameKeyword},
};
constexpr std::array kExportData = {
    MenuItem{"打开磁盘", "打开磁盘", MenuCommand::OpenDisk},
    MenuItem{"打开镜像", "打开镜像", MenuCommand::OpenImage},
    MenuItem{"连续保存", "合并保存", MenuCommand::SaveMerged},
    MenuItem{"分别保存", "分别保存", MenuCommand::SaveSeparately},
    MenuItem{"按文件长度截取", "按文件长度截取", MenuCommand::ExactExport},
    MenuItem{"停止", "停止", MenuCommand::StopExport},
    MenuItem{"快速导出", "快速导出（先跳过坏区）", MenuCommand::QuickExport},
};
constexpr std::array kBar = {
    BarMenu{"POS文件", "POS文件", kPositionFiles, std::nullopt},
    BarMenu{"change", "大小微调", kChange, std::nullopt},
    BarMenu{"tick", "勾选", kTicks, std::nullopt},
    BarMenu{"导出数据", "导出数据", kExportData, std::nullopt},
    BarMenu{"simulSearch", "同步搜索", {}, MenuCommand::SimulSearch},
    BarMenu{"帮助", "帮助", {}, MenuCommand::ShowHelp},
};

}  // namespace

std::span<const BarMenu> MainMenuBar() { return kBar; }

}  // namespace k2f
