/*
 * Saves the list as a PXT file and loads one back into it. Saving goes through ReplaceFileContent,
 * which gives a producer a byte sink and turns the outcome into an error code; WriteThroughStream
 * adapts that sink for producers that need an ostream. Loading runs on a worker that first counts
 * the rows, then empties the list on the window's thread and posts decoded rows there in batches.
 * Until the list is emptied, a failure or a stop leaves it untouched; after that, the rows already
 * appended stay.
 */
#include "app/PxtFile.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <ostream>
#include <vector>

#include "hits/HitList.h"
#include "formats/InputFile.h"
#include "app/Worker.h"
#include "app/MainWindow.h"
#include "controls/listview/YListView.h"
#include "diskio/AtomicReplace.h"
#include "diskio/RawIo.h"
#include "support/FileDialog.h"

namespace k2f {
namespace {

// An output stream's buffer that hands its bytes to a sink in pieces.
class SinkStreamBuffer : public std::streambuf {
public:
    // The sink is held by reference and must outlive this buffer. Setting the put area to the
    // whole 1 MiB (2^20 bytes) means the sink is called only when that is full or on a flush.
    explicit SinkStreamBuffer(const PxtEncoder::Sink& sink) : sink_(sink), buffer_(std::size_t{1} << 20) {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }
    bool Flush() {
        const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
        // A failure sticks: once the sink has refused a piece it is not called again, and later
        // bytes are dropped as the put area is reset below.
        if (pending > 0 && !failed_) failed_ = !sink_(std::string_view(pbase(), pending));
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return !failed_;
    }

protected:
    // Called when the put area is full. Flush empties it, so there is room to store the byte that
    // did not fit; an eof argument asks for the flush alone. Returning eof makes the stream go
    // bad, which WriteThroughStream checks.
    int_type overflow(int_type ch) override {
        if (!Flush()) return traits_type::eof();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }
    int sync() override { return Flush() ? 0 : -1; }

private:
    const PxtEncoder::Sink& sink_;
    std::vector<char> buffer_;
    bool failed_ = false;
};

}  // namespace

bool WriteThroughStream(const PxtEncoder::Sink& sink, const std::function<bool(std::ostream&)>& write) {
    SinkStreamBuffer buffer(sink);
    std::ostream out(&buffer);
    const bool written = write(out);
    // Flush comes first so that the last partial piece reaches the sink whatever write returned;
    // destroying the buffer would not send it. Success needs all three: the flush, the writer's
    // own verdict and a stream still in good state.
    return buffer.Flush() && written && static_cast<bool>(out);
}

// Returns 0 on success, otherwise an error code for ErrorText. The producer reports failure by
// returning false.
int ReplaceFileContent(const std::string& requestedPath, const std::function<bool(const PxtEncoder::Sink&)>& produce) {
    // Saving through a symbolic link replaces the file it points to, not the link. Paths
    // are UTF-8 on every system (on Windows a plain string would be the ANSI code page).
    std::error_code ignored;
    // canonical fails for a file that does not exist yet and leaves an empty path; the requested
    // path is then used as given.
    const std::filesystem::path resolved =
        std::filesystem::canonical(std::u8string(requestedPath.begin(), requestedPath.end()), ignored);
    const std::u8string resolvedText = resolved.u8string();
    const std::string path = resolved.empty() ? requestedPath : std::string(resolvedText.begin(), resolvedText.end());
    const ReplaceResult result = SystemFileReplacer().Replace(path, produce);
    if (result.Ok()) return 0;
    // A writer that gave up without a failed write has failed to put its bytes out.
    if (result.failedStep == ReplaceStep::Produce) return SystemErrorCode(OwnError::InputOutput);
    return result.error;
}

// The replaced-cell count is read after Finish and is set even when writing failed. Pass null if
// it is not wanted.
bool WritePxt(const YListView& list, std::int32_t columnCount, const PxtEncoder::Sink& sink,
              std::uint64_t* cellsReplaced) {
    PxtEncoder encoder(sink);
    const std::int32_t count = list.ListCount();
    // One cell more than the column count: 6 columns give 7 cells per row, and a negative count is
    // taken as 0 and gives 1.
    const auto cells = static_cast<std::size_t>(std::max(columnCount, 0)) + 1;
    for (std::int32_t row = 0; row < count; ++row) encoder.PutRowOf(cells, list.RowTexts(row));
    const bool written = encoder.Finish();
    if (cellsReplaced != nullptr) *cellsReplaced = encoder.CellsWithBreaksReplaced();
    return written;
}

std::string PxtBreaksReplacedText(std::uint64_t cells) {
    return std::to_string(cells) +
           " 个单元格中的制表符、换行符或回车符在 PXT 文件中写成了空格（它们会打乱 PXT 的列和行）；另存POS "
           "会原样保存这些字节。";
}

void MainWindow::SavePxt() {
    // A cancelled dialog also overwrites SavePath, with an empty name, which SaveListView then
    // turns down without a message.
    SavePath = FileDialog(host_, true, "保存文件到", "*.pxt", "Kestrand.pxt");
    SaveListView(list_, static_cast<std::int16_t>(PxtColumnCount(list_)), SavePath);
}

// True means the file was written, even if some cells had breaks replaced by spaces; the user is
// told of those only after the save has succeeded.
bool MainWindow::SaveListView(YListView& list, std::int16_t columnCount, const std::string& fileName) {
    if (fileName.empty()) return false;
    std::uint64_t replaced = 0;
    int error = ReplaceFileContent(
        fileName, [&](const PxtEncoder::Sink& sink) { return WritePxt(list, columnCount, sink, &replaced); });
    if (error != 0) {
        host_.ShowMessage("无法保存 PXT 文件：" + fileName + "\n" + ErrorText(error) + "\n原有文件（如有）未被改动。",
                          kApplicationTitle, MessageIcon::Exclamation);
        return false;
    }
    if (replaced != 0)
        host_.ShowMessage(PxtBreaksReplacedText(replaced) + "\n" + fileName, kApplicationTitle,
                          MessageIcon::Information);
    return true;
}

void MainWindow::ImportPxt() {
    if (!IsEnabled(MenuCommand::ImportPxt)) return;
    std::string path = FileDialog(host_, false, "请选择文件", "Winhex Position Txt |*.pxt", "");
    if (path.empty()) return;  // the list stays as it was
    PositionFilePath = path;
    LoadPxtFile(path);
}

namespace {

// The rows an import's worker decoded and the window appends: each row's cells (the
// fields after the first) in turn.
struct PxtBatch {
    std::vector<std::string> cells;
    std::vector<std::uint8_t> cellsOfRow;
};

// Bounds the batches waiting for the window, so that a fast decoder does not pile up rows in
// memory.
constexpr std::size_t kPxtBatchesAhead = 4;

// Thrown out of the decoder's row callback to end the import early, and caught around RunOnWorker.
struct ImportStopped {};

}  // namespace

// Returns true for a complete import and also for one the user stopped after the list was
// replaced. It returns false if the command could not start, the list was not replaced, reading
// failed midway or memory ran out.
bool MainWindow::LoadPxtFile(const std::string& path) {
    CommandScope scope(*this, RunningCommand::ImportPxt);
    if (!scope.Started()) return false;
    // Cleared only once the command has started, so that a stop left over from an earlier command
    // does not end this one.
    StopRequested = false;
    const std::string startCaption = "正在导入 PXT 文件：" + path;
    host_.SetLabelCaption(startCaption);

    std::uint64_t imported = 0;
    bool rowOpen = false;    // a row was begun and may lack some of its cells
    std::int32_t rowAt = 0;  // where it was begun
    // Runs on the window's thread. rowOpen and rowAt mark the row being built, so that the
    // out-of-memory handler can remove one that lacks cells; imported counts finished rows only.
    auto appendBatch = [&](const PxtBatch& batch) {
        std::size_t cell = 0;
        for (const std::uint8_t cells : batch.cellsOfRow) {
            rowOpen = true;
            rowAt = list_.ListCount();
            list_.AddListItem(std::to_string(list_.ListCount() + 1));  // numbered anew; field 0 is not used
            for (std::uint8_t c = 0; c < cells; ++c) list_.AddListSubItem(batch.cells[cell++]);
            rowOpen = false;
            ++imported;
        }
    };

    bool replaced = false;  // the header and the count passed: the list was emptied for the file
    bool stopped = false;
    PxtDecodeResult result;
    ReaderMemoryReserve reserve;
    try {
        RunOnWorker(
            host_,
            [&](WorkerContext& context) {
                context.ShowCaption(startCaption);
                auto message = [&](std::string text, MessageIcon icon) {
                    // The text moves into the posted closure because the worker's own string may
                    // be gone by the time the window shows it.
                    context.Post([this, text = std::move(text), icon] { host_.ShowMessage(text, kReaderTitle, icon); });
                };
                InputFile input = OpenInputFile(io_, path);
                if (input.status != InputStatus::Ok) {
                    message(InputFailureText(input, "PXT 文件", path), MessageIcon::Exclamation);
                    return;
                }
                WatchedSource source(*input.source, context);
                // A first pass checks the header and counts the rows: only a file that passes
                // both replaces the list; an empty file fails the header check.
                const PxtDecodeResult counted = CountPxtRows(source);
                if (counted.status == PxtStatus::ReadFailed) {
                    message("无法读取 PXT 文件：" + path + "\n" + ErrorText(counted.error), MessageIcon::Exclamation);
                    return;
                }
                if (counted.status == PxtStatus::WrongHeader) {
                    message("版本不兼容，识别异常", MessageIcon::None);
                    return;
                }
                // Checked before the list is touched, so a file too long for it is turned down
                // whole instead of being cut off.
                if (counted.rows > static_cast<std::uint64_t>(kMaxHitListRows)) {
                    message("PXT 文件有 " + std::to_string(counted.rows) + " 行，超过列表上限 " +
                                std::to_string(kMaxHitListRows) + " 行，未导入：" + path,
                            MessageIcon::Exclamation);
                    return;
                }
                // Last chance to stop with the old list intact.
                if (context.StopRequested()) return;
                // The list belongs to the window's thread, so the worker has it emptied there,
                // ahead of the first batch. A file with a valid header and no rows still ends up
                // here and leaves an empty list.
                context.Call([&] {
                    list_.Clear();
                    InitHitListColumns();
                    // An imported file is an input: no export may write into it.
                    LoadedPositionFiles.push_back(path);
                    replaced = true;
                });

                auto batch = std::make_shared<PxtBatch>();
                std::uint64_t decoded = 0;
                // Moves the batch into the closure and starts a new one, so the worker does not
                // write to rows the window is reading. The caption counts decoded rows, which may
                // be ahead of those appended.
                auto post = [&] {
                    if (batch->cellsOfRow.empty()) return;
                    context.PostWhenFewer(kPxtBatchesAhead,
                                          [&appendBatch, done = std::move(batch)] { appendBatch(*done); });
                    context.ShowCaption("正在导入 PXT 文件：已导入 " + std::to_string(decoded) + " 条记录");
                    batch = std::make_shared<PxtBatch>();
                };
                result = DecodePxt(source, [&](std::span<const std::string_view> fields) {
                    if (decoded >= counted.rows) return;  // the file grew since it was counted
                    // Field 0 is skipped and fields beyond the list's columns are dropped. A row
                    // with 4 fields yields last = 3 and cells from fields 1 to 3, if the list has
                    // that many sub-items.
                    const std::size_t last = std::min<std::size_t>(fields.size() - 1, kHitListSubItems);
                    for (std::size_t field = 1; field <= last; ++field)
                        batch->cells.push_back(PxtCellText(fields[field]));
                    batch->cellsOfRow.push_back(static_cast<std::uint8_t>(last));
                    ++decoded;
                    // The stop flag is polled at rows 64, 128 and so on. The rows decoded so far
                    // are posted before the throw, so they are not lost.
                    if ((decoded & 63) == 0 && context.StopRequested()) {
                        post();
                        throw ImportStopped{};
                    }
                    if (batch->cellsOfRow.size() >= LoadBatchRecords) post();
                });
                // Hands over the last batch, which is usually not full.
                post();
            },
            WorkerStopFlags{&StopRequested, InterruptFlag});
    } catch (const ImportStopped&) {
        stopped = true;
    } catch (const std::bad_alloc&) {
        // Released first, so that removing the row and building the messages have memory to work
        // with.
        reserve.Release();
        if (rowOpen && list_.ListCount() > rowAt) list_.RemoveListItem(rowAt);
        host_.ShowMessage(
            "内存不足：导入 PXT 文件时内存不足，已导入 " + std::to_string(imported) + " 条记录，其余未导入。\n" + path,
            kReaderTitle, MessageIcon::Exclamation);
        host_.SetLabelCaption("已导入 " + std::to_string(imported) + " 条记录");
        return false;
    }
    // Covers the worker's early returns; where one had a reason to report, it has already posted
    // its message.
    if (!replaced) {
        host_.SetLabelCaption("未导入：" + path);
        return false;
    }
    host_.SetLabelCaption("已导入 " + std::to_string(imported) + " 条记录");
    if (stopped) {
        host_.ShowMessage("已停止导入 PXT 文件，已导入 " + std::to_string(imported) + " 条记录，其余未导入：" + path,
                          kReaderTitle, MessageIcon::Exclamation);
        return true;
    }
    if (result.status == PxtStatus::ReadFailed) {
        host_.ShowMessage("读取 PXT 文件时出错，已导入 " + std::to_string(imported) + " 条记录，其余未导入：" + path +
                              "\n" + ErrorText(result.error),
                          kReaderTitle, MessageIcon::Exclamation);
        return false;
    }
    return true;
}

}  // namespace k2f
