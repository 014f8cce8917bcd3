#include <algorithm>
#include <new>

#include "app/HitList.h"
#include "app/InputFile.h"
#include "app/MainWindow.h"
#include "app/MessagePump.h"
#include "app/PositionDecoder.h"
#include "controls/listview/YListView.h"
#include "support/CodePage.h"
#include "support/Conversions.h"
#include "support/FileDialog.h"
#include "support/Selection.h"

namespace k2f {
namespace {

// The text of a record's description and time. The hits of one search share their
// keyword, decoded only when it differs from the record before, and mostly their day.
class RecordTexts {
public:
    const std::string& Keyword(const PositionRecord& record) {
        if (!haveKeyword_ || record.utf16 != lastUtf16_ || record.description != lastDescription_) {
            haveKeyword_ = true;
            lastUtf16_ = record.utf16;
            lastDescription_.assign(record.description);
            keyword_ = record.utf16 ? DecodeUtf16Le(record.description) : DecodeCodePage(record.description);
        }
        return keyword_;
    }

    std::string_view Time(const PositionRecord& record) {
        if (!record.hasTime) return {};  // version 1.0 stores none: the cell stays empty
        return time_.Format(record.fileTime);
    }

private:
    bool haveKeyword_ = false;
    bool lastUtf16_ = false;
    std::string lastDescription_;
    std::string keyword_;
    HitTimeText time_;
};

bool Holds(const std::vector<std::string>& files, const std::string& path) {
    return std::find(files.begin(), files.end(), path) != files.end();
}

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
    InputFile input = OpenInputFile(io_, path);
    if (input.status != InputStatus::Ok) {
        host_.ShowMessage(InputFailureText(input, "位置文件", path), kReaderTitle, MessageIcon::Exclamation);
        return false;
    }
    ForwardReader reader(*input.source);
    const PositionHeader header = ReadPositionHeader(reader);
    if (reader.Error() != 0) {
        host_.ShowMessage("无法读取位置文件：" + path + "\n" + ErrorText(reader.Error()), kReaderTitle,
                          MessageIcon::Exclamation);
        return false;
    }
    if (!header.positionFile) {
        host_.ShowMessage("不是 WinHex 位置文件，未读取：" + path, kReaderTitle, MessageIcon::Exclamation);
        return false;
    }
    // The records the file can hold at most, checked before any row is added.
    const std::int32_t rowsBefore = list_.ListCount();
    if (static_cast<std::int64_t>(header.readableCount) > std::int64_t{kMaxHitListRows} - rowsBefore) {
        host_.ShowMessage("位置文件最多可有 " + std::to_string(header.readableCount) + " 条记录，列表已有 " +
                              std::to_string(rowsBefore) + " 行，合计会超过列表上限 " +
                              std::to_string(kMaxHitListRows) + " 行，未读取：" + path,
                          kReaderTitle, MessageIcon::Exclamation);
        return false;
    }
    // Known from the start, so that an export run during a pause of the load refuses it too.
    LoadedPositionFiles.push_back(path);
    if (!header.KnownVersion()) host_.ShowMessage("版本不兼容，可能存在识别异常", kReaderTitle, MessageIcon::None);

    ThrottledPump pump(host_);
    RecordTexts texts;
    // The load works on the rows it appended: it remembers the number of the last one and,
    // after a pause in which a header sort may have moved it, finds it again by that
    // number. Between pauses nothing else changes the list, so the last row appended
    // stands next to the new one, and its start sector is the one the load wrote there.
    std::int32_t previousNumber = 0;
    std::int64_t previousSector = 0;
    bool pausedSincePrevious = false;
    // Set when the list was emptied during a pause: the rows there now are another
    // command's, and the next hit ends no region.
    bool listRebuilt = false;
    std::uint64_t appended = 0;
    auto appendRecord = [&](const PositionRecord& record) {
        const std::int32_t countBefore = list_.ListCount();
        try {
            AppendHitRow(list_, record.offset, texts.Keyword(record), texts.Time(record));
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
        const std::int64_t sector = record.offset / kSectorSize;
        std::int32_t previous = -1;
        std::int64_t previousStart = 0;
        if (appended == 1) {
            previous = count - 2;
            if (previous >= 0) previousStart = HitCellValue(list_, previous, kStartSectorSubItem);
        } else if (!listRebuilt) {
            previous = pausedSincePrevious ? FindRowByNumber(list_, previousNumber, count - 2) : count - 2;
            previousStart = previousSector;
        }
        listRebuilt = false;
        pausedSincePrevious = false;
        std::int64_t size = 0;
        // A start sector typed or imported near the 64-bit limit leaves the size as it is.
        if (previous >= 0 && !__builtin_sub_overflow(sector, previousStart, &size)) SetRowSize(list_, previous, size);
        previousNumber = count;  // AppendHitRow numbered the new row ListCount
        previousSector = sector;

        // Reading the clock is itself not free: look at it every 64 records.
        if ((record.index & 63) != 63) return;
        const bool pumped = pump.Run([&] { return "正在读取位置文件：已读取 " + std::to_string(record.index + 1) + " 条记录"; });
        pausedSincePrevious = pumped;
        // 清空列表 or a PXT import forgets the file; its later hits still go into the list.
        if (pumped && !Holds(LoadedPositionFiles, path)) {
            LoadedPositionFiles.push_back(path);
            listRebuilt = true;
        }
    };

    ReaderMemoryReserve reserve;
    PositionDecodeResult result;
    bool outOfMemory = false;
    try {
        result = DecodePositionRecords(reader, header, appendRecord);
    } catch (const std::bad_alloc&) {
        reserve.Release();
        outOfMemory = true;
        result.records = appended;
    }
    if (outOfMemory) {
        host_.ShowMessage("内存不足：读取位置文件时内存不足，已读取 " + std::to_string(result.records) +
                              " 条记录，其余记录未读取。\n" + path,
                          kReaderTitle, MessageIcon::Exclamation);
    } else if (result.stop == PositionStop::ReadFailed) {
        host_.ShowMessage("读取位置文件时出错，已读取 " + std::to_string(result.records) + " 条记录，其余记录未读取：" +
                              path + "\n" + ErrorText(result.error),
                          kReaderTitle, MessageIcon::Exclamation);
    } else if (result.stop != PositionStop::Complete) {
        host_.ShowMessage("位置文件不完整或已损坏：文件头记录数为 " + std::to_string(header.declaredCount) + "，只读取了 " +
                              std::to_string(result.records + result.offsetsPast48Bits) + " 条记录。\n" + path,
                          kReaderTitle, MessageIcon::Exclamation);
    } else if (result.bytesAfterRecords != 0) {
        host_.ShowMessage("位置文件可能已损坏：文件头所记的 " + std::to_string(header.declaredCount) + " 条记录之后还有 " +
                              std::to_string(result.bytesAfterRecords) + " 字节，未读取。\n" + path,
                          kReaderTitle, MessageIcon::Exclamation);
    }
    if (!outOfMemory && result.offsetsPast48Bits != 0) {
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
