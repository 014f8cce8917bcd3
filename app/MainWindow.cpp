#include "app/MainWindow.h"

#include <cmath>
#include <limits>

#include "app/CommandLine.h"
#include "hits/HitList.h"
#include "controls/listview/YListView.h"
#include "support/Conversions.h"
#include "support/NumericText.h"
#include "support/Selection.h"

namespace k2f {
namespace {

// The current row is the one that carries the number CurrentRowNumber; after a header
// sort it no longer stands at position CurrentRowNumber - 1, so FindRowByNumber looks.
// A row without a size cell, or one whose size would leave the 64-bit range, is left as
// it is.
void ChangeSize(YListView& list, std::int32_t rowNumber, std::int64_t delta) {
    std::int32_t row = FindRowByNumber(list, rowNumber);
    if (row < 0) return;
    std::int64_t size = 0;
    if (__builtin_add_overflow(HitCellValue(list, row, kSizeSubItem), delta, &size)) return;
    SetRowSize(list, row, size);
}

}  // namespace

MainWindow::MainWindow(Host& host, YListView& list, RawIo& io, FileSystemInfo& files)
    : host_(host), list_(list), io_(io), files_(files) {}

void MainWindow::Load() {
    list_.ItemClick = [this](const std::string& text) { OnItemClick(text); };
    list_.ItemFocus = [this](const std::string& text) { OnItemFocus(text); };
    list_.MouseDown = [this](std::int16_t button, std::int16_t shift, float x, float y) {
        OnListMouseDown(button, shift, x, y);
    };
    list_.SortFailed = [this] { OnListSortFailed(); };
    InitHitListColumns();
}

void MainWindow::InitHitListColumns() {
    // The columns are built on a list just emptied (form load, 清空列表, a PXT import):
    // no position file's hits remain in it, and no row is current until one is clicked,
    // or + would resize a row of the new list that happens to carry the old number.
    LoadedPositionFiles.clear();
    CurrentRowNumber = 0;
    k2f::InitHitListColumns(list_, ColumnDpi);
}

void MainWindow::ClearHitList() {
    if (!IsEnabled(MenuCommand::ClearHitList)) return;
    host_.SetFrameCaption("Information");
    list_.Clear();
    InitHitListColumns();
    host_.SetLabelCaption("列表已清空");
    ClearRescuePicture();
    host_.RepaintWindow();
}

void MainWindow::IncreaseSize() { ChangeSize(list_, CurrentRowNumber, +1); }

void MainWindow::DecreaseSize() { ChangeSize(list_, CurrentRowNumber, -1); }

void MainWindow::StopExport() { StopRequested = true; }

void MainWindow::ToggleQuickExport() {
    if (!IsEnabled(MenuCommand::QuickExport)) return;
    QuickExport = !QuickExport;
    host_.CommandStateChanged();
}

void MainWindow::ShowHelp() { host_.ShowAboutBox(); }

void MainWindow::SimulSearch() {
    if (!IsEnabled(MenuCommand::SimulSearch)) return;
    // With no source open, the search first asks for an image, as 打开镜像 does.
    if (SourcePath.empty()) OpenImage();
    if (SourcePath.empty()) return;
    const std::optional<SearchRequest> request = host_.ShowSearchDialog();
    if (request) Search(*request);
}

void MainWindow::OpenDisk() {
    if (!IsEnabled(MenuCommand::OpenDisk)) return;
    // Cancelled, the source and its caption stay what they were.
    if (!host_.ShowSelectDisk()) return;
    const Selection& selection = ProgramSelection();
    SourcePath = "\\\\.\\" + selection.SelectedDevice;
    host_.SetFrameCaption(VisibleCaption(selection.SelectedSource));
}

void MainWindow::OnItemClick(const std::string& text) {
    std::optional<double> value = NumericValue(text);
    if (!value) return;
    double rounded = std::nearbyint(*value);  // half to even
    if (!(rounded >= std::numeric_limits<std::int32_t>::min() && rounded <= std::numeric_limits<std::int32_t>::max()))
        return;
    CurrentRowNumber = static_cast<std::int32_t>(rounded);
}

void MainWindow::OnListMouseDown(std::int16_t button, std::int16_t, float x, float y) {
    // The four number columns copy their cell of the current row wherever the press lands
    // in them, on the header too, as the columns stand now: scrolled, resized or widened.
    // A column edge belongs to no column and copies nothing.
    std::string text;
    if (button == 1) {
        const std::int32_t column =
            list_.ColumnAt(static_cast<std::int32_t>(std::floor(x)), static_cast<std::int32_t>(std::floor(y)));
        const std::int32_t subItem = column - 1;  // sub-item k stands in column k + 1
        if (subItem >= kHexOffsetSubItem && subItem <= kSizeSubItem) {
            text = list_.SubItem(FindRowByNumber(list_, CurrentRowNumber), subItem);
            // Nothing shows that a copy happened; the label says what the clipboard now holds.
            if (!text.empty()) host_.SetLabelCaption("已复制" + list_.HeaderItem(column) + "：" + text);
        }
    }
    host_.SetClipboardText(text);
}

void MainWindow::OnItemFocus(const std::string& text) { OnItemClick(text); }

void MainWindow::TickAll() {
    list_.SetItemStates([](std::int32_t, bool) { return true; });
}

void MainWindow::TickNone() {
    list_.SetItemStates([](std::int32_t, bool) { return false; });
}

void MainWindow::InvertTicks() {
    list_.SetItemStates([](std::int32_t, bool checked) { return !checked; });
}

void MainWindow::TickSameKeyword() {
    const std::int32_t current = FindRowByNumber(list_, CurrentRowNumber);
    if (current < 0) {
        host_.SetLabelCaption("请先点击一行，再勾选与它关键词相同的行");
        return;
    }
    const std::string keyword = list_.SubItem(current, kKeywordSubItem);
    std::int32_t ticked = 0;
    list_.SetItemStates([&](std::int32_t row, bool checked) {
        if (list_.SubItemView(row, kKeywordSubItem) != keyword) return checked;
        ++ticked;
        return true;
    });
    host_.SetLabelCaption("已勾选关键词为“" + VisibleCaption(keyword) + "”的 " + std::to_string(ticked) + " 行");
}

void MainWindow::RunMenuCommand(MenuCommand command) {
    switch (command) {
        case MenuCommand::OpenPositionFile: OpenPositionFile(); break;
        case MenuCommand::ClearHitList: ClearHitList(); break;
        case MenuCommand::SavePxt: SavePxt(); break;
        case MenuCommand::ImportPxt: ImportPxt(); break;
        case MenuCommand::SavePos: SavePos(); break;
        case MenuCommand::IncreaseSize: IncreaseSize(); break;
        case MenuCommand::DecreaseSize: DecreaseSize(); break;
        case MenuCommand::SizeByStructure: SizeByStructure(); break;
        case MenuCommand::ExactExport: ToggleExactExport(); break;
        case MenuCommand::TickAll: TickAll(); break;
        case MenuCommand::TickNone: TickNone(); break;
        case MenuCommand::InvertTicks: InvertTicks(); break;
        case MenuCommand::TickSameKeyword: TickSameKeyword(); break;
        case MenuCommand::OpenDisk: OpenDisk(); break;
        case MenuCommand::OpenImage: OpenImage(); break;
        case MenuCommand::SaveMerged: SaveMerged(); break;
        case MenuCommand::SaveSeparately: SaveSeparately(); break;
        case MenuCommand::StopExport: StopExport(); break;
        case MenuCommand::ShowHelp: ShowHelp(); break;
        case MenuCommand::SimulSearch: SimulSearch(); break;
        case MenuCommand::QuickExport: ToggleQuickExport(); break;
    }
}

void MainWindow::OnListSortFailed() {
    host_.ShowMessage("内存不足：排序未完成", kApplicationTitle, MessageIcon::Exclamation);
}

void MainWindow::OnKeyPress(int character) {
    switch (character) {
        case 'a':
        case 'A':
        case '+': IncreaseSize(); break;
        case 's':
        case 'S':
        case '-': DecreaseSize(); break;
        default: break;
    }
}

bool MainWindow::IsEnabled(MenuCommand command) const {
    if (running_ == RunningCommand::None) return true;
    switch (command) {
        case MenuCommand::OpenPositionFile:
        case MenuCommand::ClearHitList:
        case MenuCommand::ImportPxt:
        case MenuCommand::OpenDisk:
        case MenuCommand::OpenImage:
        case MenuCommand::SaveMerged:
        case MenuCommand::SaveSeparately:
        case MenuCommand::SizeByStructure:
        case MenuCommand::ExactExport:  // an export took its way of cutting when it started
        case MenuCommand::SimulSearch:
        case MenuCommand::QuickExport:  // the running export took it when it started
            return false;
        case MenuCommand::SavePxt:
        case MenuCommand::SavePos:
        case MenuCommand::IncreaseSize:
        case MenuCommand::DecreaseSize:
        case MenuCommand::StopExport:
        case MenuCommand::ShowHelp:
        // An export took its rows when it started: ticks now count for the next one.
        case MenuCommand::TickAll:
        case MenuCommand::TickNone:
        case MenuCommand::InvertTicks:
        case MenuCommand::TickSameKeyword: return true;
    }
    return true;
}

std::optional<bool> MainWindow::IsChecked(MenuCommand command) const {
    if (command == MenuCommand::ExactExport) return ExportExtra.exact;
    if (command == MenuCommand::QuickExport) return QuickExport;
    return std::nullopt;
}

void MainWindow::ToggleExactExport() {
    if (!IsEnabled(MenuCommand::ExactExport)) return;
    ExportExtra.exact = !ExportExtra.exact;
    host_.SetLabelCaption(ExportExtra.exact ? "导出时按文件长度截取：从命中处到文件结构的末尾"
                                            : "导出时按整扇区导出区域");
    host_.CommandStateChanged();
}

MainWindow::CommandScope::CommandScope(MainWindow& window, RunningCommand command) : window_(window) {
    if (window_.running_ != RunningCommand::None) return;
    window_.running_ = command;
    started_ = true;
    if (command == RunningCommand::Export) window_.ClearRescuePicture();
    window_.host_.CommandStateChanged();
}

MainWindow::CommandScope::~CommandScope() {
    if (!started_) return;
    window_.running_ = RunningCommand::None;
    window_.host_.CommandStateChanged();
    if (window_.closeWhenDone_) {
        window_.closeWhenDone_ = false;
        window_.host_.CloseMainWindow();
    }
}

MainWindow::CloseAnswer MainWindow::OnCloseRequested() {
    if (running_ == RunningCommand::None) return CloseAnswer::Close;
    if (running_ != RunningCommand::Export) return CloseAnswer::EndAtOnce;
    if (closeWhenDone_) return CloseAnswer::Wait;  // asked already: the export is stopping
    if (host_.AskYesNo("正在导出。停止导出并退出程序吗？\n\n是：像“停止”一样在当前这次读取之后停止，"
                       "写下映射文件和导出结果，然后退出。\n否：继续导出，不退出。",
                       kApplicationTitle)) {
        StopRequested = true;
        closeWhenDone_ = true;
    }
    return CloseAnswer::Wait;
}

std::string MainWindow::GetFileExt(const std::string& path) {
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = path.substr(dot + 1);
    // A folder separator after the last dot means the dot belongs to a folder name.
    if (ext.empty() || ext.find_first_of("\\/") != std::string::npos) return {};
    return ext;
}

void MainWindow::OpenGivenFile(const std::string& path) {
    switch (WindowFileOf(path)) {
        case WindowFile::PositionFile:
            PositionFilePath = path;
            LoadPositionFile(path);
            break;
        case WindowFile::Pxt:
            PositionFilePath = path;
            LoadPxtFile(path);
            break;
        case WindowFile::None: break;
    }
}

void MainWindow::OpenGivenFiles(const std::vector<std::string>& paths) {
    if (running_ != RunningCommand::None) {
        host_.SetLabelCaption("正在执行其他命令，拖入的文件未载入");
        return;
    }
    for (const std::string& path : paths) OpenGivenFile(path);
}

}  // namespace k2f
