#include <algorithm>
#include <limits>

#include "app/HitList.h"
#include "app/MainWindow.h"
#include "app/WholeFile.h"
#include "controls/listview/YListView.h"
#include "support/CodePage.h"
#include "support/Conversions.h"
#include "support/FileDialog.h"
#include "support/Selection.h"

namespace k2f {
namespace {

constexpr const char* kPositionMagic = "WinHex Pos v2.1";
constexpr const char* kReaderTitle = "Kestrand";
constexpr std::size_t kHeaderBytes = 24;
// A record is read up to its keyword length field (bytes 32 and 33) before its keyword.
constexpr std::size_t kRecordFixedBytes = 34;
// Pending messages run at most this often during a load: often enough that the window
// stays live, rarely enough that a file of 250,000 hits loads in a fraction of a second.
constexpr std::uint32_t kPumpIntervalMs = 30;

std::uint32_t U16(const ByteBuffer& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

std::uint32_t U32(const ByteBuffer& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Where the records lie: fixed when the file is exactly header + N records of the first
// record's length, otherwise each record's own length leads to the next.
struct RecordLayout {
    std::uint64_t declaredCount = 0;  // RecordCount of the header
    std::uint64_t readableCount = 0;  // never more than the data can hold at 34 bytes a record
    std::uint64_t firstLength = 0;
    bool fixed = false;
    bool unicodeKeywords = false;     // header flag bit 0x01 of bytes 16..19
};

RecordLayout ReadLayout(const ByteBuffer& data) {
    RecordLayout layout;
    if (data.size() < kHeaderBytes) return layout;
    layout.declaredCount = U32(data, 20);
    layout.unicodeKeywords = (U32(data, 16) & 0x01) != 0;
    layout.firstLength = data.size() >= kHeaderBytes + 2 ? U16(data, kHeaderBytes) : 0;
    layout.fixed = data.size() == kHeaderBytes + layout.declaredCount * layout.firstLength;
    // A count beyond int32 is a damaged header: no rows, as the Windows reader gave.
    if (layout.declaredCount > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return layout;
    layout.readableCount = std::min<std::uint64_t>(layout.declaredCount, (data.size() - kHeaderBytes) / kRecordFixedBytes);
    return layout;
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
    WholeFile file = ReadWholeFile(io_, path);
    if (file.status != WholeFileStatus::Ok) {
        host_.ShowMessage(WholeFileFailureText(file, "位置文件", path), kReaderTitle, MessageIcon::Exclamation);
        return false;
    }
    // Known from the start, so that an export run during a pause of the load refuses it too.
    LoadedPositionFiles.push_back(path);
    const ByteBuffer& data = file.bytes;
    const std::size_t size = data.size();

    std::string magic = BytesToStr(data, 16);
    if (magic != kPositionMagic) host_.ShowMessage("版本不兼容，可能存在识别异常", kReaderTitle, MessageIcon::None);

    TimerService& clock = host_;
    std::uint32_t lastPump = clock.TickCount();
    const RecordLayout layout = ReadLayout(data);
    std::uint64_t read = 0;
    std::uint64_t p = kHeaderBytes;
    std::string_view lastKeywordData;
    std::string keyword;
    std::uint64_t lastFileTime = 0;
    std::string time;
    std::int32_t previousNumber = 0;  // the sequence number of the row this load appended last
    for (; read < layout.readableCount; ++read) {
        if (layout.fixed) p = kHeaderBytes + read * layout.firstLength;
        // Stop at the first record that does not lie within the data: no row is ever made
        // of bytes past the end.
        if (p + kRecordFixedBytes > size) break;
        std::uint64_t recordLength = layout.fixed ? layout.firstLength : U16(data, p);
        std::uint64_t keywordLength = U16(data, p + 32);
        std::uint64_t keywordBytes = keywordLength;
        if (layout.unicodeKeywords && kRecordFixedBytes + 2 * keywordLength <= recordLength) keywordBytes *= 2;
        if (p + kRecordFixedBytes + keywordBytes > size) break;

        std::int64_t offset = Bytes6ToNum(&data[p + 4]);
        // The hits of one search share their keyword and often their time: decode each
        // only when it differs from the record before.
        std::string_view keywordData(reinterpret_cast<const char*>(data.data()) + p + kRecordFixedBytes, keywordBytes);
        if (read == 0 || keywordData != lastKeywordData) {
            lastKeywordData = keywordData;
            keyword = layout.unicodeKeywords ? DecodeUtf16Le(keywordData) : DecodeCodePage(keywordData);
        }
        std::uint64_t fileTime = U32(data, p + 20) | (std::uint64_t{U32(data, p + 24)} << 32);
        if (read == 0 || fileTime != lastFileTime) {
            lastFileTime = fileTime;
            time = FormatHitTime(BytesToDate(&data[p + 20]));
        }
        AppendHitRow(list_, offset, keyword, time);

        // The new hit ends the region of the row before it: for the first record the row
        // next to last, whichever file that came from; after it the row of the record
        // before, which a header sort during a pause may have moved away from there.
        std::int32_t count = list_.ListCount();
        std::int32_t previous = read == 0 ? count - 2 : FindRowByNumber(list_, previousNumber, count - 2);
        if (previous >= 0)
            SetRowSize(list_, previous, offset / kSectorSize - HitCellValue(list_, previous, kStartSectorSubItem));
        previousNumber = count;  // AppendHitRow numbered the new row ListCount
        if (!layout.fixed) p += recordLength;

        // Reading the clock is itself not free: look at it every 64 records.
        if ((read & 63) != 63) continue;
        std::uint32_t now = clock.TickCount();
        if (now - lastPump >= kPumpIntervalMs) {
            host_.SetLabelCaption("正在读取位置文件：已读取 " + std::to_string(read + 1) + " 条记录");
            host_.ProcessPendingMessages();
            lastPump = clock.TickCount();
        }
    }
    // 清空列表 or a PXT import during a pause forgot the file while its later hits went on
    // into the emptied list.
    if (std::find(LoadedPositionFiles.begin(), LoadedPositionFiles.end(), path) == LoadedPositionFiles.end())
        LoadedPositionFiles.push_back(path);
    if (read < layout.declaredCount) {
        host_.ShowMessage("位置文件不完整或已损坏：文件头记录数为 " + std::to_string(layout.declaredCount) + "，只读取了 " +
                              std::to_string(read) + " 条记录。\n" + path,
                          kReaderTitle, MessageIcon::Exclamation);
    }

    host_.SetFrameCaption(ProgramSelection().SelectedSource + " | " + magic + " | " + "Found " +
                          std::to_string(list_.ListCount()) + " times");
    host_.SetLabelCaption("已读取 " + std::to_string(read) + " 条记录");
    return true;
}

}  // namespace k2f
