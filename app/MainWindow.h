#pragma once
#include <atomic>
#include <csignal>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/Export.h"
#include "export/ExportFigures.h"
#include "export/ExportOptions.h"
#include "hits/HitList.h"
#include "app/Host.h"
#include "app/RescueStrip.h"
#include "app/RunningCommand.h"
#include "app/Search.h"
#include "diskio/FileSystemInfo.h"
#include "system/KeepAwake.h"
#include "diskio/RawIo.h"

namespace k2f {

class YListView;

// The main window's state and commands, with no window of its own: the host builds the
// form and calls these; the command line and tests call them the same way.
class MainWindow {
public:
    MainWindow(Host& host, YListView& list, RawIo& io = SystemRawIo(), FileSystemInfo& files = SystemFileSystemInfo());

    // Form load: the list's events reach the commands below; the seven empty columns,
    // header sorting on.
    void Load();
    void InitHitListColumns();

    // --- menu commands ---------------------------------------------------------------------
    void OpenPositionFile();  // 打开POS
    void ClearHitList();      // 清空列表
    void SavePxt();           // 另存PXT
    void ImportPxt();         // 导入PXT
    void SavePos();           // 另存POS
    void IncreaseSize();      // Command1, 加 1 扇区（+）
    void DecreaseSize();      // Command2, 减 1 扇区（-）
    void SizeByStructure();   // 按文件结构定大小
    // 按文件长度截取: the options of the next 合并保存 and 分别保存 open with each file cut
    // from its hit to its last byte (export --exact) ticked; chosen again, unticked.
    void ToggleExactExport();
    void OpenDisk();         // 打开磁盘
    void OpenImage();        // 打开镜像
    void SaveMerged();       // 合并保存
    void SaveSeparately();   // 分别保存
    void StopExport();       // 停止
    void ShowHelp();         // 帮助
    void TickAll();          // 全部勾选
    void TickNone();         // 全部取消
    void InvertTicks();      // 反向勾选
    void TickSameKeyword();  // 勾选相同关键词: every row whose keyword is the current row's
    // The menu command, as its item runs it; the hosts press Command1 and Command2 for the
    // size commands themselves, as the items do.
    void RunMenuCommand(MenuCommand command);
    void SimulSearch();  // 同步搜索

    // --- events -----------------------------------------------------------------------------
    enum class CloseAnswer {
        Close,      // nothing runs: the window goes
        EndAtOnce,  // a load or an import runs: the program ends with it
        Wait,       // an export runs: the window stays (and goes once the export has ended, if so asked)
    };
    // The window's close box or Alt+F4. During an export it asks whether to stop and quit;
    // on 是 the export stops as 停止 does, writes its map and its report, and then the host
    // is asked to close the window.
    CloseAnswer OnCloseRequested();
    void OnItemClick(const std::string& text);
    // The keys moved the list's focus: the focused row becomes the current row.
    void OnItemFocus(const std::string& text);
    void OnListMouseDown(std::int16_t button, std::int16_t shift, float x, float y);
    // The list's header-click sort ran out of memory; the rows kept their order.
    void OnListSortFailed();
    // Key press on the window (character code), before the focused control sees it.
    void OnKeyPress(int character);

    // --- the work behind the commands, without dialogs ---------------------------------------
    // Appends the hits of one position file; false when the file could not be read at all.
    bool LoadPositionFile(const std::string& path);
    // Replaces the list with a PXT file's rows; false (list unchanged) when it cannot be read
    // or its header is wrong.
    bool LoadPxtFile(const std::string& path);
    // A file given to the program at start ("Open with", a file dropped on it): a position
    // file loads as 打开POS loads it, a PXT file as 导入PXT does; any other name is ignored.
    void OpenGivenFile(const std::string& path);
    // Several such files (a multiple selection, files dropped on the window), one after
    // another in order: position files stack, a PXT file replaces the list. Refused, with
    // the reason in the label, while a long command runs.
    void OpenGivenFiles(const std::vector<std::string>& paths);
    // Writes the list as a PXT file; false (old file kept) when it could not be written.
    bool SaveListView(YListView& list, std::int16_t columnCount, const std::string& fileName);
    // Writes the ticked rows, or every row when none is ticked, as a WinHex position file;
    // false when the stream failed. Rows at or past 2^48 bytes, which a record cannot
    // hold, are left out and counted in rowsLeftOut.
    bool WritePositionRows(std::ostream& out, std::int64_t* rowsLeftOut = nullptr) const;
    // The same into a file, replaced whole or not at all; false (message through the host,
    // old file kept) when it could not be written.
    bool SavePositionFile(const std::string& fileName);
    // The marked rows' regions, as they are now, copied out of SourcePath (合并保存,
    // 分别保存 after their dialogs). Each row copied in full loses its mark at once.
    ExportReport ExportMerged(const std::string& outputPath);
    ExportReport ExportSeparately(const std::string& chosenPath);

    // Searches SourcePath for the request's terms and appends the hits as rows, as a
    // position file's records make them (同步搜索 after its dialog). Refused, with a
    // message, when a term, the bounds or the source cannot be used.
    SearchReport Search(const SearchRequest& request);

    static std::string GetFileExt(const std::string& path);

    // --- the one long command ---------------------------------------------------------------
    RunningCommand Running() const { return running_; }
    // False for the commands that would change what a running load, import or export works
    // on; the others (停止, 另存PXT, 另存POS, the size keys, 帮助) stay enabled.
    bool IsEnabled(MenuCommand command) const;
    // Whether a choice of the menu is ticked; nullopt for a command that is no choice.
    std::optional<bool> IsChecked(MenuCommand command) const;
    // 快速导出（先跳过坏区）: the options of the next exports open with it ticked: a failing
    // source read with the copying passes only, the map keeping the rest for an export
    // without it. The options' last choice sets it too.
    void ToggleQuickExport();

    // Marks a long command as running for its lifetime and tells the host, so it greys the
    // disabled commands; refused (Started() false) while another runs.
    class CommandScope {
    public:
        CommandScope(MainWindow& window, RunningCommand command);
        ~CommandScope();
        CommandScope(const CommandScope&) = delete;
        CommandScope& operator=(const CommandScope&) = delete;
        bool Started() const { return started_; }

    private:
        MainWindow& window_;
        bool started_ = false;
    };

    // An export's progress as it runs, on the window's thread: the label's short line, the
    // figures beside the rescue picture, the picture of the marked regions' sectors.
    void ShowExportProgress(const ExportFigures& figures);
    // The same in two parts, for the export on the worker, whose label line goes through the
    // worker (so the note on a read that has not returned follows it): the line, the rest.
    std::string ExportProgressLine(const ExportFigures& figures) const;
    void ShowExportFigures(const ExportFigures& figures);
    void ShowRescueMap(std::shared_ptr<const RescueMap> map, const std::vector<SectorRegion>& domain);
    // What the rescue picture shows; shown from the first map of an export until the next
    // export starts or the list is emptied.
    const RescueView& Rescue() const { return rescue_; }
    void ClearRescuePicture();
    // The same figures on the taskbar button: the bytes written of all, red once a read
    // failed; EndTaskbarProgress clears it when the export has ended.
    void ShowTaskbarProgress(const ExportFigures& figures);
    void EndTaskbarProgress();

    YListView& List() { return list_; }

    // --- state ------------------------------------------------------------------------------
    std::int32_t CurrentRowNumber = 0;
    std::string SourcePath;
    std::atomic<bool> StopRequested{false};
    // A stop raised outside the message loop (the command line points it at its Ctrl-C
    // flag): an export looks at it after every read, as at StopRequested, so the read in
    // hand is the last even when no pending messages ran since the stop came.
    const volatile std::sig_atomic_t* InterruptFlag = nullptr;
    std::string PositionFilePath;
    // The input files whose rows the list holds: each position file LoadPositionFile read
    // and the PXT file imported, since the list was last emptied. No export writes into one.
    std::vector<std::string> LoadedPositionFiles;
    // How many rows not copied in full the closing message of an export names; the
    // command line names every one.
    std::size_t ExportRowsNamed = kExportMessageRowLimit;
    // The command line's mapfile, proofs and retries for the next export.
    ExportExtras ExportExtra;
    bool QuickExport = false;
    // What keeps the machine awake while an export runs (the system's sleep inhibitor);
    // empty: nothing.
    std::function<std::shared_ptr<void>()> KeepAwakeWhileExporting = KeepMachineAwake;
    // The label's progress line made of an export's figures; the command line gives its own.
    // Called on the export's thread too: it reads the figures and nothing else.
    std::function<std::string(const ExportFigures&)> ProgressLine;
    std::string SavePath;
    std::string SaveExt;
    // The screen's dots per inch, by which the host scales the columns it builds.
    int ColumnDpi = 96;
    // The rows a search fills the list up to; the list's limit, lower in tests.
    std::int32_t SearchRowLimit = kMaxHitListRows;
    // How often a search with a map keeps the list and the map during the run.
    std::uint32_t SearchMapSaveIntervalMs = 5000;
    // The records a load or an import hands the window at a time: enough that posting costs
    // nothing beside the appends, few enough that the window takes a click between two
    // batches well within 100 ms. Lower in tests, so that a pause falls within a small file.
    std::size_t LoadBatchRecords = 16384;

private:
    ExportRequest TakeExportRequest(OutputRule rule, const std::string& outputPath) const;
    void TakeExactRegions(ExportRequest& request);
    ExportReport RunExport(OutputRule rule, const std::string& outputPath);
    bool OffersResume(const ExportRequest& request);
    ExportOptionsForm ExportOptionsFormFor(const ExportRequest& request);
    std::optional<ExportChoices> AskExportOptions(const ExportOptionsForm& form);
    void TakeExportChoices(ExportRequest& request, const ExportChoices& choices);
    void ShowNothingTicked();
    void ShowExportReport(const ExportReport& report);

    RunningCommand running_ = RunningCommand::None;
    RescueView rescue_;
    bool closeWhenDone_ = false;  // the window was closed during the export: it goes once that ends
    Host& host_;
    YListView& list_;
    RawIo& io_;
    FileSystemInfo& files_;
};

// What 另存POS and `pos` say of the rows WritePositionRows left out.
std::string PositionRowsLeftOutText(std::int64_t rows);

}  // namespace k2f
