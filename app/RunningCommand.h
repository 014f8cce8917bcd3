#pragma once

namespace k2f {

// The long commands: each lets pending window messages run while it works, so other
// commands could start inside it. Only one runs at a time; the window greys the commands
// that would change what it works on (see MainWindow::IsEnabled).
enum class RunningCommand {
    None,
    LoadPositionFile,  // 打开POS, or the command line's list of position files
    ImportPxt,         // 导入PXT
    Export,            // 合并保存, 分别保存
    SizeByStructure,   // 按文件结构定大小
    Search,            // 同步搜索
};

// The window's menu commands, for asking which are enabled.
enum class MenuCommand {
    OpenPositionFile,  // 打开POS
    ClearHitList,      // 清空列表
    SavePxt,           // 另存PXT
    ImportPxt,         // 导入PXT
    IncreaseSize,      // 加 1 扇区（+）
    DecreaseSize,      // 减 1 扇区（-）
    OpenDisk,          // 打开磁盘
    OpenImage,         // 打开镜像
    SaveMerged,        // 合并保存
    SaveSeparately,    // 分别保存
    StopExport,        // 停止
    ShowHelp,          // 帮助
    SavePos,           // 另存POS
    TickAll,           // 全部勾选
    TickNone,          // 全部取消
    InvertTicks,       // 反向勾选
    TickSameKeyword,   // 勾选相同关键词
    SizeByStructure,   // 按文件结构定大小
    ExactExport,       // 按文件长度截取: a choice, ticked or not
    SimulSearch,       // 同步搜索
    QuickExport,       // 快速导出（先跳过坏区）, a choice that stays ticked
};

}  // namespace k2f
