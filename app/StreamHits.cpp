/*
 * Converts position files or one PXT file into PXT text, a position file or a mapfile, passing
 * rows one at a time from a reader to a sink. Prepare must run before Write: it opens the inputs,
 * reads their headers, parses the row list and, where needed, makes a silent pass to count rows.
 * Write then reads the inputs again, this time with messages, into the sink for the requested
 * text. The inputs, row ranges and expected row count are shared between these steps.
 */
#include "app/StreamHits.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <span>

#include "app/Host.h"
#include "formats/InputFile.h"
#include "app/MessagePump.h"
#include "app/RecordTexts.h"
#include "formats/PositionDecoder.h"
#include "app/StreamRows.h"
#include "formats/RescueMap.h"
#include "diskio/RawIo.h"
#include "support/CodePage.h"
#include "support/Conversions.h"
#include "support/NumericText.h"

namespace k2f {

// What Prepare learned of one file. It outlives the closing of the source, so that later passes
// can report a bad header or failed count without working it out again.
struct HitStream::Input {
    std::string path;
    InputFile file;
    PositionHeader header;
    int headerError = 0;
    PxtDecodeResult counted;  // a PXT file's first reading
};

namespace {

// The texts a PXT line's fields become in the list's cells: the code page's text, ASCII as
// it stands; a column that repeats its bytes is decoded once.
class PxtCellTexts {
public:
    // Field k + 1 becomes cell k, as field 0 is the row number; missing fields become empty. The
    // views point into the line or into text_, so they hold only until the next call or the end of
    // the line's own bytes.
    std::span<const std::string_view, 6> Of(std::span<const std::string_view> fields) {
        for (std::size_t k = 0; k < texts_.size(); ++k) {
            const std::size_t field = k + 1;
            if (field >= fields.size()) {
                texts_[k] = {};
            } else if (pxt_detail::IsAscii(fields[field])) {
                texts_[k] = fields[field];
            } else {
                // ASCII cells in between do not disturb the remembered bytes, so a column that
                // alternates between ASCII and one other text still decodes that text once.
                if (!decoded_[k] || fields[field] != bytes_[k]) {
                    bytes_[k].assign(fields[field]);
                    text_[k] = PxtCellText(fields[field]);
                    decoded_[k] = true;
                }
                texts_[k] = text_[k];
            }
        }
        return texts_;
    }

private:
    std::array<std::string_view, 6> texts_{};
    std::array<std::string, 6> bytes_;
    std::array<std::string, 6> text_;
    std::array<bool, 6> decoded_{};
};

// A number's text in a buffer of its own: decimal, or upper-case hexadecimal.
class Digits {
public:
    // The view points into this object's buffer and is overwritten by the next call. A 64-bit
    // decimal takes at most 20 characters with its sign, so 24 are enough.
    std::string_view Decimal(std::int64_t value) {
        const auto end = std::to_chars(text_, text_ + sizeof text_, value).ptr;
        return {text_, static_cast<std::size_t>(end - text_)};
    }
    // Digits are laid down from the end of the buffer, lowest first, so none need reversing. The
    // loop runs at least once, so 0 gives "0" and not an empty text.
    std::string_view Hex(std::uint64_t value) {
        char* at = text_ + sizeof text_;
        do {
            *--at = "0123456789ABCDEF"[value & 0xF];
            value >>= 4;
        } while (value != 0);
        return {at, static_cast<std::size_t>(text_ + sizeof text_ - at)};
    }

private:
    char text_[24];
};

// The numbers of rows one after another: each text the one before counted on by one.
class RunningNumber {
public:
    // Saves a full conversion for each row. From 199, the two nines become zeros and the 1 becomes
    // 2; from 999, the nines use up the text and a 1 is put in front, giving 1000. The first
    // number, a jump, or a number not above 0 is converted afresh, since the carry works on
    // positive digits alone.
    std::string_view Of(std::int64_t number) {
        if (number <= 0 || number != last_ + 1 || last_ == 0) {
            const std::string_view text = digits_.Decimal(number);
            begin_ = text_ + sizeof text_ - text.size();
            std::copy(text.begin(), text.end(), begin_);
        } else {
            char* at = text_ + sizeof text_;
            while (at != begin_ && at[-1] == '9') *--at = '0';
            if (at == begin_)
                *--begin_ = '1';
            else
                ++at[-1];
        }
        last_ = number;
        return {begin_, static_cast<std::size_t>(text_ + sizeof text_ - begin_)};
    }

private:
    Digits digits_;
    std::int64_t last_ = 0;
    char text_[24];
    char* begin_ = text_ + sizeof text_;
};

// A row comes in one of two forms: with cells, its numbers are read from their texts; without,
// they are in the numeric fields.
std::int64_t StartOf(const HitStream::Row& row) {
    return row.cells ? CellValue(row.cells[kStartSectorSubItem]) : row.startSector;
}
std::int64_t SizeOf(const HitStream::Row& row) {
    return row.cells ? CellValue(row.cells[kSizeSubItem]) : row.sizeSectors;
}

class PxtRows : public HitStream::RowSink {
public:
    explicit PxtRows(const PxtEncoder::Sink& sink) : encoder_(sink) {}
    // Both forms give seven columns, the row number first. A row with cells holds the other six,
    // hence k - 1, and its numbers are passed on as the texts they were, not converted and printed
    // again.
    void Put(const HitStream::Row& row) override {
        if (row.cells != nullptr) {
            const std::string_view* cells = row.cells;
            const std::string_view number = number_.Of(row.number);
            const auto at = [&](std::size_t k) { return k == 0 ? number : cells[k - 1]; };
            // The flag must tell truly which form the cells are in: a file's own bytes go to one
            // call, decoded texts to the other.
            row.storedCells ? encoder_.PutStoredRowOf(7, at) : encoder_.PutRowOf(7, at);
            return;
        }
        const std::string_view texts[] = {number_.Of(row.number),
                                          hex_.Hex(static_cast<std::uint64_t>(row.offset)),
                                          offset_.Decimal(row.offset),
                                          sector_.Decimal(row.startSector),
                                          size_.Decimal(row.sizeSectors),
                                          row.keyword,
                                          row.time};
        encoder_.PutRow(texts);
    }
    // Lets ReadPxtFile hand over the fields as they stand in the file, without decoding them
    // through PxtCellTexts.
    bool TakesStoredCells() const override { return true; }
    bool Finish() { return encoder_.Finish(); }
    std::uint64_t Replaced() const { return encoder_.CellsWithBreaksReplaced(); }

private:
    PxtEncoder encoder_;
    RunningNumber number_;
    // One buffer for each number column, because the views of a row must stay valid together until
    // PutRow has taken them.
    Digits hex_, offset_, sector_, size_;
};

// Gathers the selected rows' regions into a map. Nothing reaches the output before Finish, so a
// reading that fails leaves the output without a byte from here.
class DomainRows : public HitStream::RowSink {
public:
    explicit DomainRows(std::function<bool(std::int64_t)> selected) : selected_(std::move(selected)) {}
    void Put(const HitStream::Row& row) override {
        if (!selected_(row.number)) return;
        // A region whose bytes do not fit 64 bits is none (the list's RowRegion).
        const std::int64_t start = StartOf(row);
        const std::int64_t size = SizeOf(row);
        std::int64_t startBytes = 0, sizeBytes = 0, end = 0;
        if (__builtin_mul_overflow(start, kSectorSize, &startBytes) ||
            __builtin_mul_overflow(size, kSectorSize, &sizeBytes))
            return;
        // Once the end in bytes is known to fit, the end in sectors cannot overflow either. A size
        // of 0, as the last hit of a position file has, marks no region.
        if (start < 0 || size <= 0 || __builtin_add_overflow(startBytes, sizeBytes, &end)) return;
        // The map is the union of the regions: a region that overlaps or touches the run
        // gathered so far joins it, and the map is painted once a run.
        const std::int64_t last = start + size;
        // With a run from 100 to 108, a region of 16 at 104 extends it to 120, and one that starts
        // at 120 still joins. A region that starts before 100 closes the run and begins another,
        // even if the two overlap; painting both gives the same union.
        if (haveRun_ && start >= runStart_ && start <= runEnd_) {
            runEnd_ = std::max(runEnd_, last);
            return;
        }
        if (haveRun_) map_.Set(runStart_, runEnd_ - runStart_, SectorStatus::Finished);
        haveRun_ = true;
        runStart_ = start;
        runEnd_ = last;
    }
    bool Finish(const PxtEncoder::Sink& sink) {
        // The last run is still waiting, as Put paints a run only when the next one begins.
        if (haveRun_) map_.Set(runStart_, runEnd_ - runStart_, SectorStatus::Finished);
        haveRun_ = false;
        return WriteMapfile(map_, MapfileState{}, nullptr, sink);
    }

private:
    RescueMap map_;
    bool haveRun_ = false;
    std::int64_t runStart_ = 0;
    std::int64_t runEnd_ = 0;
    std::function<bool(std::int64_t)> selected_;
};

// Counts the rows, and those a position file would hold.
class RowCounter : public HitStream::RowSink {
public:
    explicit RowCounter(std::function<bool(std::int64_t)> selected) : selected_(std::move(selected)) {}
    // rows counts every row, to check the row list against; written is the smaller count of rows
    // that are selected and whose offset a position file can hold.
    void Put(const HitStream::Row& row) override {
        ++rows;
        if (selected_(row.number) && PositionFileHolds(OffsetOf(row))) ++written;
    }
    std::uint64_t rows = 0;
    std::uint64_t written = 0;

private:
    std::function<bool(std::int64_t)> selected_;
};

// For a pass made for the sake of its messages alone.
class NoRows : public HitStream::RowSink {
public:
    void Put(const HitStream::Row&) override {}
};

}  // namespace

HitStream::HitStream(RawIo& io, Host& host, StreamRequest request)
    : io_(io), host_(host), request_(std::move(request)) {}
HitStream::~HitStream() = default;

// An input can be read twice, once silently to count; without the flag the user would see the same
// messages on both passes.
void HitStream::Say(bool speak, const std::string& text, MessageIcon icon) {
    if (speak) host_.ShowMessage(text, kReaderTitle, icon);
}

// Relies on the ranges parsed in Prepare; without a row list each row is selected.
bool HitStream::Selected(std::int64_t number) const { return !request_.rows || NamesRow(ranges_, number); }

// Gives back a file that failed to open, so that its failure can be reported, or one whose source
// is still open. Otherwise the file is opened anew into the caller's object, which must live as
// long as the reading does.
InputFile& HitStream::Opened(Input& in, InputFile& reopened) {
    if (in.file.status != InputStatus::Ok || in.file.source) return in.file;
    reopened = OpenInputFile(io_, in.path);
    return reopened;
}

bool HitStream::Read(bool speak, RowSink& rows) {
    return request_.pxtFile ? ReadPxtFile(speak, rows) : ReadPositionFiles(speak, rows);
}

// Reads the files as one list: row numbers run on from file to file, and so does the held hit. A
// row is put only once the next record gives its size, so the sink runs one row behind the
// decoder.
bool HitStream::ReadPositionFiles(bool speak, RowSink& rows) {
    constexpr MessageIcon kExclamation = MessageIcon::Exclamation;
    std::int64_t count = 0;
    // The hit whose region the next hit ends, in this file or the next one.
    Row pending;
    bool held = false;
    // Declared outside the loop because the held row carries its keyword and time over into the
    // next file.
    RecordTexts texts;
    for (const std::unique_ptr<Input>& in : inputs_) {
        const std::string& path = in->path;
        InputFile reopened;
        InputFile& file = Opened(*in, reopened);
        if (file.status != InputStatus::Ok) {
            Say(speak, InputFailureText(file, "位置文件", path), kExclamation);
            return false;
        }
        if (in->headerError != 0) {
            Say(speak, "无法读取位置文件：" + path + "\n" + ErrorText(in->headerError), kExclamation);
            return false;
        }
        const PositionHeader& header = in->header;
        if (!header.positionFile) {
            Say(speak, "不是 WinHex 位置文件，未读取：" + path, kExclamation);
            return false;
        }
        // Compares with the room left: with a limit of 1000 and 900 rows so far, a file that may
        // hold 101 records is refused before any of them is read. Rows of earlier files have
        // already gone to the sink.
        if (static_cast<std::int64_t>(header.readableCount) > request_.rowLimit - count) {
            Say(speak,
                "位置文件最多可有 " + std::to_string(header.readableCount) + " 条记录，列表已有 " +
                    std::to_string(count) + " 行，合计会超过列表上限 " + std::to_string(request_.rowLimit) +
                    " 行，未读取：" + path,
                kExclamation);
            return false;
        }
        // An unknown version is a warning and not a failure; the records are still read.
        if (!header.KnownVersion()) Say(speak, "版本不兼容，可能存在识别异常", MessageIcon::None);

        ThrottledPump pump(host_);
        ForwardReader reader(*file.source);
        const PositionDecodeResult result = DecodePositionRecords(reader, header, [&](const PositionRecord& record) {
            const std::int64_t sector = record.offset / kSectorSize;
            if (held) {
                // Start sectors 10, 18 and 5 give the first hit a size of 8 and the second -13. A
                // negative size is kept in the row, and DomainRows passes over it.
                std::int64_t size = 0;
                // A start sector near the 64-bit limit leaves the size as it is.
                if (!__builtin_sub_overflow(sector, pending.startSector, &size)) pending.sizeSectors = size;
                rows.Put(pending);
            }
            held = true;
            pending.number = ++count;
            pending.offset = record.offset;
            pending.startSector = sector;
            pending.sizeSectors = 0;
            pending.keyword = texts.Keyword(record);
            pending.time = texts.Time(record);
            pending.hasTime = record.hasTime;
            pending.fileTime = record.fileTime;
            // The index counts from 0, so the progress text is offered after 64, 128 and so on
            // records; the pump decides whether to show it.
            if (speak && (record.index & 63) == 63)
                pump.Run([&] { return "正在读取位置文件：已读取 " + std::to_string(record.index + 1) + " 条记录"; });
        });
        if (result.stop == PositionStop::ReadFailed) {
            Say(speak,
                "读取位置文件时出错，已读取 " + std::to_string(result.records) + " 条记录，其余记录未读取：" + path +
                    "\n" + ErrorText(result.error),
                kExclamation);
        } else if (result.stop != PositionStop::Complete) {
            // Unlike a read error, a damaged or short file does not end the reading: the rows it
            // gave are kept and the next file follows. The count adds the records left out for
            // their offset, since they were read too.
            Say(speak,
                "位置文件不完整或已损坏：文件头记录数为 " + std::to_string(header.declaredCount) + "，只读取了 " +
                    std::to_string(result.records + result.offsetsPast48Bits) + " 条记录。\n" + path,
                kExclamation);
        } else if (result.bytesAfterRecords != 0) {
            Say(speak,
                "位置文件可能已损坏：文件头所记的 " + std::to_string(header.declaredCount) + " 条记录之后还有 " +
                    std::to_string(result.bytesAfterRecords) + " 字节，未读取。\n" + path,
                kExclamation);
        }
        // Stands apart from the chain above, so this message can follow any of those.
        if (result.offsetsPast48Bits != 0) {
            Say(speak,
                "位置文件中有 " + std::to_string(result.offsetsPast48Bits) +
                    " 条记录的偏移超出 48 位（不小于 2^48 字节），不是有效的位置，未加入列表。\n" + path,
                kExclamation);
        }
        if (speak) host_.SetLabelCaption("已读取 " + std::to_string(result.records) + " 条记录");
        // Left until here so that the messages and the caption come first. The held row is not put
        // in this case.
        if (result.stop == PositionStop::ReadFailed) return false;
    }
    // The last hit ends no region: its size stays 0.
    if (held) rows.Put(pending);
    return true;
}

// Reads the first input alone and expects Prepare to have counted its rows. A bad header, a failed
// count or too many rows is reported from that count, before any row goes to the sink.
bool HitStream::ReadPxtFile(bool speak, RowSink& rows) {
    constexpr MessageIcon kExclamation = MessageIcon::Exclamation;
    Input& in = *inputs_.front();
    const std::string& path = in.path;
    InputFile reopened;
    InputFile& file = Opened(in, reopened);
    if (file.status != InputStatus::Ok) {
        Say(speak, InputFailureText(file, "PXT 文件", path), kExclamation);
        return false;
    }
    if (in.counted.status == PxtStatus::ReadFailed) {
        Say(speak, "无法读取 PXT 文件：" + path + "\n" + ErrorText(in.counted.error), kExclamation);
        return false;
    }
    if (in.counted.status == PxtStatus::WrongHeader) {
        Say(speak, "版本不兼容，识别异常", MessageIcon::None);
        return false;
    }
    if (in.counted.rows > static_cast<std::uint64_t>(request_.rowLimit)) {
        Say(speak,
            "PXT 文件有 " + std::to_string(in.counted.rows) + " 行，超过列表上限 " + std::to_string(request_.rowLimit) +
                " 行，未导入：" + path,
            kExclamation);
        return false;
    }
    ThrottledPump pump(host_);
    PxtCellTexts cells;
    const bool stored = rows.TakesStoredCells();
    std::array<std::string_view, 6> short_;  // the cells of a line of fewer than seven fields
    std::uint64_t imported = 0;
    const PxtDecodeResult result = DecodePxt(*file.source, [&](std::span<const std::string_view> fields) {
        if (imported >= in.counted.rows) return;  // the file grew since it was counted
        Row row;
        row.number = static_cast<std::int64_t>(++imported);  // numbered anew; field 0 is not used
        row.storedCells = stored;
        if (!stored) {
            // These views are good for this one Put; the next line overwrites them.
            row.cells = cells.Of(fields).data();
        } else if (fields.size() >= 7) {
            row.cells = fields.data() + 1;
        } else {
            // A line of four fields fills the first three cells and leaves the other three empty,
            // so a sink can always read six.
            for (std::size_t k = 0; k < short_.size(); ++k) short_[k] = k + 1 < fields.size() ? fields[k + 1] : "";
            row.cells = short_.data();
        }
        rows.Put(row);
        if (speak && (imported & 63) == 0)
            pump.Run([&] { return "正在导入 PXT 文件：已导入 " + std::to_string(imported) + " 条记录"; });
    });
    // Set before the failure check, so the caption shows how many rows came through even when the
    // reading broke off.
    if (speak) host_.SetLabelCaption("已导入 " + std::to_string(imported) + " 条记录");
    if (result.status == PxtStatus::ReadFailed) {
        Say(speak,
            "读取 PXT 文件时出错，已导入 " + std::to_string(imported) + " 条记录，其余未导入：" + path + "\n" +
                ErrorText(result.error),
            kExclamation);
        return false;
    }
    return true;
}

// Opens and checks the inputs and finds out how many rows will be written. On false, the messages
// about the inputs have already been shown, and the caller must not go on to Write.
bool HitStream::Prepare() {
    // A list that does not parse leaves the ranges empty and is not refused here. A row list
    // always brings on the counting pass, after which RowListProblem judges its text.
    if (request_.rows) {
        if (const auto ranges = ParseRowList(*request_.rows)) ranges_ = *ranges;
    }
    // Each input is opened and its header read in turn, up to the first that fails: the
    // loads would stop there, and never open the files after it.
    bool failed = false;
    // A counting pass is needed to check a row list, and to know the number of rows before a PXT
    // file is written as a position file.
    bool counts = request_.rows.has_value() || (request_.pxtFile && request_.text == StreamedText::PositionFile);
    std::uint64_t mostRows = 0;
    for (const std::string& path : request_.files) {
        auto in = std::make_unique<Input>();
        in->path = path;
        in->file = OpenInputFile(io_, path);
        Input& input = *in;
        inputs_.push_back(std::move(in));
        if (input.file.status != InputStatus::Ok) {
            failed = true;
            break;
        }
        if (request_.pxtFile) {
            input.counted = CountPxtRows(*input.file.source);
            // Too many rows fail here already; the speaking pass below then gives the message for
            // it.
            failed = input.counted.status != PxtStatus::Ok ||
                     input.counted.rows > static_cast<std::uint64_t>(request_.rowLimit);
            if (!input.file.piped) input.file.source.reset();
            break;
        }
        ForwardReader reader(*input.file.source);
        input.header = ReadPositionHeader(reader);
        input.headerError = reader.Error();
        if (input.headerError != 0 || !input.header.positionFile) {
            failed = true;
            break;
        }
        // Every record of a chain that ends at the file's end was read on the way, and each
        // one decodes: its count is known, and so is whether its reads fail.
        if (input.header.ChainWalkedToEnd()) {
            // Records past 48 bits are left out of the rows: 500 declared with 3 of those give 497
            // to write.
            rowsWritten_ += input.header.declaredCount - input.header.chainedOffsetsPast48Bits;
        } else {
            // The chain does not prove the count here. A position file needs the exact number
            // before its first row, so the records are counted by reading them. PXT text needs no
            // number, and is read ahead only on request and when the file can be read twice.
            if (request_.text == StreamedText::PositionFile) counts = true;
            if (request_.text == StreamedText::Pxt && request_.readBeforeWriting && !input.file.piped) counts = true;
        }
        // Closed until it is read: only a pipe's bytes cannot be read again.
        if (!input.file.piped) input.file.source.reset();
        // Whether the rows before take the list past its limit is known from the records read.
        mostRows += input.header.readableCount;
        // The sum is of the most each file may hold, so passing the limit proves nothing yet; the
        // counting pass settles it. While the sum stays within the limit, the reader's own limit
        // check cannot fail.
        if (mostRows > static_cast<std::uint64_t>(request_.rowLimit)) counts = true;
    }
    NoRows none;
    if (!failed && counts) {
        RowCounter counter([this](std::int64_t number) { return Selected(number); });
        failed = !Read(false, counter);
        // Replaces the sum taken from the headers, which knows nothing of the row list.
        rowsWritten_ = counter.written;
        if (!failed && request_.rows)
            rowsProblem_ = RowListProblem(*request_.rows, static_cast<std::int64_t>(counter.rows));
    }
    if (failed || !rowsProblem_.empty()) {
        // What the loads say, up to the one that fails.
        Read(true, none);
        // Tells the caller which kind of failure it was: false here means the inputs were read and
        // the row list is at fault, as rowsProblem_ says.
        inputFailed_ = failed;
        return false;
    }
    return true;
}

// Makes the speaking pass, with a sink chosen by the requested text. Prepare must have succeeded
// first, as the row selection and the expected row count come from it.
bool HitStream::Write(const PxtEncoder::Sink& sink) {
    const auto selected = [this](std::int64_t number) { return Selected(number); };
    bool read = false;
    bool written = false;
    switch (request_.text) {
        case StreamedText::Pxt: {
            PxtRows rows(sink);
            read = Read(true, rows);
            written = read && rows.Finish();
            cellsReplaced_ = rows.Replaced();
            break;
        }
        case StreamedText::PositionFile: {
            // The expected count is handed over before the first row is read, which is why Prepare
            // has to settle it beforehand.
            const auto rows = MakePositionRows(sink, rowsWritten_, selected);
            read = Read(true, *rows);
            // A file that an input's failure cut short is never finished.
            written = read && rows->Finish();
            rowsLeftOut_ = rows->LeftOut();
            break;
        }
        case StreamedText::DomainMapfile: {
            DomainRows rows(selected);
            read = Read(true, rows);
            written = read && rows.Finish(sink);
            break;
        }
    }
    // Separates the two causes of a false result: set when an input could not be read through,
    // clear when the reading went well but the output could not be finished.
    inputFailed_ = !read;
    return read && written;
}

}  // namespace k2f
