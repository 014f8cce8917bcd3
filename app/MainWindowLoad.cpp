#include <algorithm>
#include <memory>
#include <optional>
#include <new>

#include "hits/HitList.h"
#include "formats/InputFile.h"
#include "app/MainWindow.h"
#include "app/RecordTexts.h"
#include "app/Worker.h"
#include "formats/PositionDecoder.h"
#include "controls/listview/YListView.h"
#include "support/CodePage.h"
#include "support/Conversions.h"
#include "support/FileDialog.h"
#include "support/NumericText.h"
#include "support/Selection.h"

namespace k2f {
namespace {

bool Holds(const std::vector<std::string>& files, const std::string& path) {
    return std::find(files.begin(), files.end(), path) != files.end();
}

// The hits a load's worker decoded and the window appends, in file order. Keywords and
// times are stored once per batch where records share them.
struct HitBatch {
    struct Hit {
        std::int64_t offset;
        std::uint32_t keyword;  // into keywords
        std::uint32_t timeAt;   // into times
        std::uint32_t timeLength;
    };
    std::vector<Hit> hits;
    std::vector<std::string> keywords;
    std::string times;
};

// Batches decoded ahead of the window, at most.
constexpr std::size_t kBatchesAhead = 4;

// Thrown from the decoder's callback when the load was asked to stop.
struct LoadStopped {};

}  // namespace

void MainWindow::OpenPositionFile() {
    if (!IsEnabled(MenuCommand::OpenPositionFile)) return;
    std::string path = FileDialog(host_, false, "请选择文件", "Winhex Position Files |*.pos|所有文件 (*.*)|*.*", "");
    if (path.empty()) return;
    PositionFilePath = path;
    LoadPositionFile(path);
}

bool MainWindow::LoadPositionFile(const std::string& path) {
    CommandScope scope(*this, RunningCommand::LoadPositionFile);
    if (!scope.Started()) return false;
    StopRequested = false;
    // Taken at the start: the list may sort or scroll meanwhile, not grow.
    const std::int32_t rowsBefore = list_.ListCount();
    // The row the file's first hit ends the region of: the last row as the load starts,
    // found again by its number after whatever sort came before the first batch.
    const std::string lastNumberBefore = rowsBefore > 0 ? list_.ListItem(rowsBefore - 1) : std::string();
    const std::string startCaption = "正在读取位置文件：" + path;
    host_.SetLabelCaption(startCaption);

    // The window's side: appends a batch's hits, each ending the region of the row before it.
    // The load remembers the number of the last row it appended and, after the pause
    // between two batches in which a header sort may have moved it, finds it again by
    // that number. Within a batch nothing else changes the list, so the last row appended
    // stands next to the new one, and its start sector is the one the load wrote there.
    std::int32_t previousNumber = 0;
    std::int64_t previousSector = 0;
    // Set when the list was emptied during a pause: the rows there now are another
    // command's, and the next hit ends no region.
    bool listRebuilt = false;
    std::uint64_t appended = 0;
    auto appendBatch = [&](const HitBatch& batch) {
        // 清空列表 or a PXT import forgets the file; its later hits still go into the list.
        if (!Holds(LoadedPositionFiles, path)) {
            LoadedPositionFiles.push_back(path);
            listRebuilt = true;
        }
        bool pausedSincePrevious = appended != 0;
        for (const HitBatch::Hit& hit : batch.hits) {
            const std::int32_t countBefore = list_.ListCount();
            try {
                AppendHitRow(list_, hit.offset, batch.keywords[hit.keyword],
                             std::string_view(batch.times).substr(hit.timeAt, hit.timeLength));
            } catch (const std::bad_alloc&) {
                // A row without all its cells is no hit: take it out again.
                if (list_.ListCount() > countBefore) list_.RemoveListItem(list_.ListCount() - 1);
                throw;
            }
            ++appended;
            // The new hit ends the region of the row before it: for the first row of the file
            // the row next to last, whichever file that came from; after it the row of the
            // record before.
            const std::int32_t count = list_.ListCount();
            const std::int64_t sector = hit.offset / kSectorSize;
            std::int32_t previous = -1;
            std::int64_t previousStart = 0;
            if (listRebuilt) {
                // the row before is another command's
            } else if (appended == 1) {
                // A list emptied and filled again before the first batch is no longer the one
                // the load started on.
                if (rowsBefore > 0 && count - 1 == rowsBefore) {
                    previous = count - 2;
                    if (list_.ListItemView(previous) != lastNumberBefore) {
                        const std::optional<double> number = NumericValue(lastNumberBefore);
                        previous = number ? FindRowByNumber(list_, static_cast<std::int32_t>(*number), previous) : -1;
                    }
                }
                if (previous >= 0) previousStart = HitCellValue(list_, previous, kStartSectorSubItem);
            } else {
                previous = pausedSincePrevious ? FindRowByNumber(list_, previousNumber, count - 2) : count - 2;
                previousStart = previousSector;
            }
            listRebuilt = false;
            pausedSincePrevious = false;
            std::int64_t size = 0;
            // A start sector typed or imported near the 64-bit limit leaves the size as it is.
            if (previous >= 0 && !__builtin_sub_overflow(sector, previousStart, &size))
                SetRowSize(list_, previous, size);
            previousNumber = count;  // AppendHitRow numbered the new row ListCount
            previousSector = sector;
        }
    };

    PositionHeader header;
    PositionDecodeResult result;
    bool opened = false;  // a position file, whose records were read
    bool stopped = false;
    bool outOfMemory = false;
    ReaderMemoryReserve reserve;
    try {
        RunOnWorker(
            host_,
            [&](WorkerContext& context) {
                context.ShowCaption(startCaption);
                auto message = [&](std::string text, MessageIcon icon) {
                    context.Post([this, text = std::move(text), icon] { host_.ShowMessage(text, kReaderTitle, icon); });
                };
                InputFile input = OpenInputFile(io_, path);
                if (input.status != InputStatus::Ok) {
                    message(InputFailureText(input, "位置文件", path), MessageIcon::Exclamation);
                    return;
                }
                WatchedSource source(*input.source, context);
                ForwardReader reader(source);
                header = ReadPositionHeader(reader);
                if (reader.Error() != 0) {
                    message("无法读取位置文件：" + path + "\n" + ErrorText(reader.Error()), MessageIcon::Exclamation);
                    return;
                }
                if (!header.positionFile) {
                    message("不是 WinHex 位置文件，未读取：" + path, MessageIcon::Exclamation);
                    return;
                }
                // The records the file can hold at most, checked before any row is added.
                if (static_cast<std::int64_t>(header.readableCount) > std::int64_t{kMaxHitListRows} - rowsBefore) {
                    message("位置文件最多可有 " + std::to_string(header.readableCount) + " 条记录，列表已有 " +
                                std::to_string(rowsBefore) + " 行，合计会超过列表上限 " +
                                std::to_string(kMaxHitListRows) + " 行，未读取：" + path,
                            MessageIcon::Exclamation);
                    return;
                }
                opened = true;
                // Known from the start, so that an export started meanwhile refuses it too.
                context.Call([&] { LoadedPositionFiles.push_back(path); });
                if (!header.KnownVersion()) message("版本不兼容，可能存在识别异常", MessageIcon::None);

                RecordTexts texts;
                auto batch = std::make_shared<HitBatch>();
                std::uint64_t decoded = 0;
                auto post = [&] {
                    if (batch->hits.empty()) return;
                    context.PostWhenFewer(kBatchesAhead,
                                          [&appendBatch, done = std::move(batch)] { appendBatch(*done); });
                    context.ShowCaption("正在读取位置文件：已读取 " + std::to_string(decoded) + " 条记录");
                    batch = std::make_shared<HitBatch>();
                };
                std::uint64_t batchKeyword = 0;  // the KeywordsDecoded of the batch's last keyword
                result = DecodePositionRecords(reader, header, [&](const PositionRecord& record) {
                    const std::string& keyword = texts.Keyword(record);
                    if (batch->keywords.empty() || texts.KeywordsDecoded() != batchKeyword) {
                        batch->keywords.push_back(keyword);
                        batchKeyword = texts.KeywordsDecoded();
                    }
                    const std::string_view time = texts.Time(record);
                    const auto timeAt = static_cast<std::uint32_t>(batch->times.size());
                    batch->times.append(time);
                    batch->hits.push_back({record.offset, static_cast<std::uint32_t>(batch->keywords.size() - 1),
                                           timeAt, static_cast<std::uint32_t>(time.size())});
                    ++decoded;
                    // The records of a piece just read come fast: the stop is looked at every
                    // 64 and ends the load with what was decoded.
                    if ((decoded & 63) == 0 && context.StopRequested()) {
                        post();
                        throw LoadStopped{};
                    }
                    if (batch->hits.size() >= LoadBatchRecords) post();
                });
                post();
            },
            WorkerStopFlags{&StopRequested, InterruptFlag});
    } catch (const LoadStopped&) {
        stopped = true;
    } catch (const std::bad_alloc&) {
        reserve.Release();
        outOfMemory = true;
    }
    if (!opened) {
        host_.SetLabelCaption("未读取：" + path);
        return false;
    }
    if (stopped || outOfMemory) result.records = appended;
    if (outOfMemory) {
        host_.ShowMessage("内存不足：读取位置文件时内存不足，已读取 " + std::to_string(result.records) +
                              " 条记录，其余记录未读取。\n" + path,
                          kReaderTitle, MessageIcon::Exclamation);
    } else if (stopped) {
        host_.ShowMessage(
            "已停止读取位置文件，已读取 " + std::to_string(result.records) + " 条记录，其余记录未读取：" + path,
            kReaderTitle, MessageIcon::Exclamation);
    } else if (result.stop == PositionStop::ReadFailed) {
        host_.ShowMessage("读取位置文件时出错，已读取 " + std::to_string(result.records) + " 条记录，其余记录未读取：" +
                              path + "\n" + ErrorText(result.error),
                          kReaderTitle, MessageIcon::Exclamation);
    } else if (result.stop != PositionStop::Complete) {
        host_.ShowMessage("位置文件不完整或已损坏：文件头记录数为 " + std::to_string(header.declaredCount) +
                              "，只读取了 " + std::to_string(result.records + result.offsetsPast48Bits) +
                              " 条记录。\n" + path,
                          kReaderTitle, MessageIcon::Exclamation);
    } else if (result.bytesAfterRecords != 0) {
        host_.ShowMessage("位置文件可能已损坏：文件头所记的 " + std::to_string(header.declaredCount) +
                              " 条记录之后还有 " + std::to_string(result.bytesAfterRecords) + " 字节，未读取。\n" +
                              path,
                          kReaderTitle, MessageIcon::Exclamation);
    }
    if (!outOfMemory && !stopped && result.offsetsPast48Bits != 0) {
        host_.ShowMessage("位置文件中有 " + std::to_string(result.offsetsPast48Bits) +
                              " 条记录的偏移超出 48 位（不小于 2^48 字节），不是有效的位置，未加入列表。\n" + path,
                          kReaderTitle, MessageIcon::Exclamation);
    }

    host_.SetFrameCaption(VisibleCaption(ProgramSelection().SelectedSource + " | " + header.magic + " | " + "Found " +
                                         std::to_string(list_.ListCount()) + " times"));
    host_.SetLabelCaption("已读取 " + std::to_string(result.records) + " 条记录");
    return !outOfMemory && result.stop != PositionStop::ReadFailed;
}

}  // namespace k2f
