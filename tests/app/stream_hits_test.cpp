#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/CommandLineHost.h"
#include "app/CommandLineRows.h"
#include "app/HeadlessWindow.h"
#include "hits/HitList.h"
#include "app/MainWindow.h"
#include "formats/PositionWriter.h"
#include "app/PxtFile.h"
#include "formats/RescueMap.h"
#include "app/StreamHits.h"
#include "controls/listview/YListView.h"
#include "support/Conversions.h"
#include "tests/app/core_fixture.h"
#include "tests/app/position_bytes.h"
#include "tests/testing/TempDir.h"

namespace k2f::testing {
namespace {

// The system's files, except that reads of the file named `failing` fail from byte
// `failAt` on.
class FailingFromIo : public RawIo {
public:
    std::string failing;
    std::int64_t failAt = 0;

    class Handle : public RawHandle {
    public:
        Handle(std::unique_ptr<RawHandle> inner, std::int64_t failAt) : inner_(std::move(inner)), failAt_(failAt) {}
        bool SeekTo(std::int64_t offset) override {
            at_ = offset;
            return inner_->SeekTo(offset);
        }
        bool SeekToEnd() override { return inner_->SeekToEnd(); }
        // The bytes before failAt, then the error.
        TransferResult Read(std::uint8_t* data, std::size_t count) override {
            const std::size_t before =
                at_ >= failAt_ ? 0 : std::min<std::size_t>(count, static_cast<std::size_t>(failAt_ - at_));
            TransferResult moved = inner_->Read(data, before);
            at_ += static_cast<std::int64_t>(moved.bytes);
            if (moved.bytes < count) moved.error = EIO;
            return moved;
        }
        TransferResult Write(const std::uint8_t*, std::size_t) override { return {0, EBADF}; }
        std::int64_t Length() override { return inner_->Length(); }

    private:
        std::unique_ptr<RawHandle> inner_;
        std::int64_t failAt_;
        std::int64_t at_ = 0;
    };

    std::unique_ptr<RawHandle> OpenForReading(const std::string& path, int& error) override {
        auto handle = SystemRawIo().OpenForReading(path, error);
        if (!handle || path != failing) return handle;
        return std::make_unique<Handle>(std::move(handle), failAt);
    }
    std::unique_ptr<RawHandle> OpenForWriting(const std::string&, int& error) override {
        error = EACCES;
        return nullptr;
    }
    std::unique_ptr<RawHandle> CreateForWriting(const std::string&, int& error) override {
        error = EACCES;
        return nullptr;
    }
};

// What a command gave: the bytes written, what stderr said, and how it ended.
struct Outcome {
    std::string out;
    std::string err;
    bool failed = false;
    std::string rowsProblem;
    std::uint64_t replaced = 0;
    std::int64_t leftOut = 0;
};

std::string Text(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char piece[4096];
    for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, file)) > 0;) text.append(piece, n);
    std::fclose(file);
    return text;
}

struct Case {
    const char* name = "";
    StreamedText text = StreamedText::Pxt;
    std::vector<std::string> files{};  // names in the fixture's folder
    std::optional<std::string> rows{};
    std::string failing{};  // the file whose reads fail from failAt on
    std::int64_t failAt = 0;
};

class StreamHitsTest : public ::testing::Test {
protected:
    StreamHitsTest() {
        ProgramSelection() = {};
        const std::string gbk = "\xca\xfd\xbe\xdd";  // 数据
        // The chained layout of every WinHex search, across two days and with a keyword change.
        std::vector<PosHit> chained;
        for (int k = 0; k < 300; ++k) {
            PosHit hit{static_cast<std::uint64_t>(1'000'000 + k * 4099), k < 150 ? "ab" + gbk : "jpg\tend"};
            hit.fileTime = 125911584000000000 + static_cast<std::uint64_t>(k) * 4'999'999'000;
            chained.push_back(hit);
        }
        Write("chained.pos", PositionFileBytes(chained));
        // Hits out of order, in one sector, and one past 48 bits (left out by the reader).
        std::vector<PosHit> unordered = {
            {5000 * 512, "a"}, {3 * 512, "b"}, {3 * 512 + 7, "b"}, {1ull << 40, "c"}, {7, "d"}};
        Write("unordered.pos", PositionFileBytes(unordered));
        std::vector<std::uint8_t> past48 = PositionFileBytes({{512, "x"}, {4096, "y"}, {8192, "z"}});
        past48[24 + 35 + 10] = 1;  // the second record's offset field, past its 48 bits
        Write("past48.pos", past48);
        // Records of other lengths than the first: not chained to the end, so read at fixed steps.
        std::vector<std::uint8_t> fixed = PositionFileBytes({{512, "aa", 40}, {1024, "bb", 40}, {2048, "cc", 40}});
        fixed[24 + 40] = 20;  // the second record's length: shorter than its keyword
        Write("fixed.pos", fixed);
        // A chain that breaks, and a count larger than the data.
        Write("damaged.pos", PositionFileBytes({{512, "a"}, {1024, "bb"}, {4096, "c"}}, {.recordCount = 5}));
        std::vector<std::uint8_t> trailing = PositionFileBytes({{512, "a"}, {1536, "b"}});
        trailing.insert(trailing.end(), {'z', 'z', 'z'});
        Write("trailing.pos", trailing);
        Write("unknown.pos", PositionFileBytes({{512, "a"}, {2048, "b"}}, {.magic = "WinHex Pos v9.9"}));
        Write("utf16.pos",
              PositionFileBytes({{512, std::string("\x70\x65\x6e\x4e", 4), 0, 0, 2}, {4096, "ab", 0, 0, 1}},
                                {.flags = 1}));
        std::vector<OldPosHit> old;
        for (int k = 0; k < 200; ++k)
            old.push_back({static_cast<std::uint64_t>(k) * 777 + (k == 100 ? (1ull << 50) : 0), "old"});
        Write("v10.pos", OldPositionFileBytes(OldPosVersion::V10, old));
        Write("v11.pos", OldPositionFileBytes(OldPosVersion::V11, old));
        Write("v20.pos", OldPositionFileBytes(OldPosVersion::V20, old));
        // More than one piece of the readers and the writers, so that a read failing past the
        // first would come after bytes were handed on.
        std::vector<OldPosHit> many;
        for (int k = 0; k < 60'000; ++k) many.push_back({static_cast<std::uint64_t>(k) * 1000, "many"});
        Write("big.pos", OldPositionFileBytes(OldPosVersion::V11, many));
        Write("v20ext.pos", OldPositionFileBytes(OldPosVersion::V20, {{512, "a"}, {1024, "b", 0, 0x41}}));
        Write("empty.pos", PositionFileBytes({}));
        // A count past int32: a damaged header, read as no records.
        Write("hugecount.pos", PositionFileBytes({{512, "a"}}, {.recordCount = 0x80000000LL}));
        Write("text.pos", std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'});
        Write("short.pos", std::vector<std::uint8_t>{'W', 'i', 'n', 'H', 'e', 'x', ' ', 'P', 'o', 's'});
        WriteFileText(dir.File("list.pxt"),
                      "WinHex Pos v2.1\r\n"
                      "1\t100000\t1048576\t2048\t2048\tabc\t2000/1/1 3:04:05\r\n"
                      "9\t200000\t2097152\t4096\t-2046\t\xca\xfd\xbe\xdd\t1601/1/1\r\n"
                      "3\t100400\t1049600\t2050\r"
                      "only\n"
                      "4\tx\t281474976710656\t9\t9\tbig\t\r\n"
                      "5\t0\t 12\t-3\t1e3\t\t2000/2/30\t\textra\t\r\n"
                      "\r\n"
                      "6\t10\t9223372036854775807\t18014398509481983\t9\tnear\t2000/1/1\n");
        // Cells in the code page: a keyword repeated, changed and back, two such cells in a
        // row, bytes that form no GBK character, control characters, a line of few fields.
        WriteFileText(dir.File("codepage.pxt"),
                      "WinHex Pos v2.1\r\n"
                      "1\t10\t16\t0\t1\tab" +
                          gbk +
                          "\t2000/1/1\r\n"
                          "2\t20\t32\t0\t1\tab" +
                          gbk +
                          "\t2000/1/1\r\n"
                          "3\t30\t48\t0\t1\t\xff\x81\t" +
                          gbk +
                          "\r\n"
                          "4\t40\t64\t0\t" +
                          gbk + "\tab" + gbk + "\t" + gbk +
                          "\r\n"
                          "5\t50\t80\t0\t1\t\x01\x7f" +
                          gbk +
                          "\r\n"
                          "6\t" +
                          gbk + "\r\n");
        WriteFileText(dir.File("wrong.pxt"), "WinHex Pos v2.0\r\n1\t2\r\n");
        WriteFileText(dir.File("headeronly.pxt"), "WinHex Pos v2.1");
    }

    void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        WriteFileBytes(dir.File(name), bytes);
    }

    std::vector<std::string> Paths(const Case& c) {
        std::vector<std::string> paths;
        for (const std::string& name : c.files) paths.push_back(dir.File(name));
        return paths;
    }

    static bool IsPxt(const std::string& path) { return path.size() > 4 && path.substr(path.size() - 4) == ".pxt"; }

    // The files loaded into the window's list, as 打开POS and 导入PXT load them, and the
    // list written: the way the command line went before it streamed.
    Outcome ThroughTheList(const Case& c, FailingFromIo& io) {
        Outcome outcome;
        std::FILE* err = std::tmpfile();
        {
            CommandLineHost host(err, ProgressPace{1u << 30, 1u << 30, 1u << 30});
            HeadlessControlWindow window;
            PropertyBag properties = HeadlessHitListProperties();
            YListView list{window, host, &properties};
            MainWindow main{host, list, io};
            main.Load();
            const std::vector<std::string> files = Paths(c);
            for (const std::string& file : files) {
                if (!(IsPxt(file) ? main.LoadPxtFile(file) : main.LoadPositionFile(file))) {
                    host.EndProgress();
                    outcome.failed = true;
                    break;
                }
            }
            if (!outcome.failed && c.rows) outcome.rowsProblem = RowListProblem(*c.rows, list.ListCount());
            if (!outcome.failed && outcome.rowsProblem.empty()) {
                const auto ranges = c.rows ? *ParseRowList(*c.rows) : std::vector<RowRange>{};
                for (std::int32_t row = 0; row < list.ListCount(); ++row)
                    if (!c.rows || NamesRow(ranges, row + 1)) list.SetItemState(row, true);
                host.PrintFinalCaption();
                const auto sink = [&outcome](std::string_view bytes) {
                    outcome.out.append(bytes);
                    return true;
                };
                if (c.text == StreamedText::Pxt) {
                    WritePxt(list, PxtColumnCount(list), sink, &outcome.replaced);
                } else if (c.text == StreamedText::PositionFile) {
                    WriteThroughStream(
                        sink, [&](std::ostream& out) { return main.WritePositionRows(out, &outcome.leftOut); });
                } else {
                    std::vector<SectorRegion> regions;
                    for (std::int32_t row = 0; row < list.ListCount(); ++row) {
                        const HitRegion region = RowRegion(list, row);
                        if (list.Selected(row) && region.representable && region.startSector >= 0 &&
                            region.sizeSectors > 0)
                            regions.push_back({region.startSector, region.sizeSectors});
                    }
                    outcome.out = FormatDomainMapfile(regions);
                }
            }
        }
        outcome.err = Text(err);
        return outcome;
    }

    Outcome Streamed(const Case& c, FailingFromIo& io, bool readBeforeWriting) {
        Outcome outcome;
        std::FILE* err = std::tmpfile();
        {
            CommandLineHost host(err, ProgressPace{1u << 30, 1u << 30, 1u << 30});
            StreamRequest request;
            request.text = c.text;
            request.files = Paths(c);
            request.pxtFile = std::any_of(request.files.begin(), request.files.end(), IsPxt);
            request.rows = c.rows;
            request.readBeforeWriting = readBeforeWriting;
            HitStream stream(io, host, request);
            if (stream.Prepare()) {
                stream.Write([&outcome](std::string_view bytes) {
                    outcome.out.append(bytes);
                    return true;
                });
                if (!stream.InputFailed()) host.PrintFinalCaption();
            }
            if (stream.InputFailed()) host.EndProgress();
            outcome.failed = stream.InputFailed();
            outcome.rowsProblem = stream.RowsProblem();
            outcome.replaced = stream.CellsWithBreaksReplaced();
            outcome.leftOut = stream.RowsLeftOut();
        }
        outcome.err = Text(err);
        return outcome;
    }

    TempDir dir;
};

constexpr StreamedText kTexts[] = {StreamedText::Pxt, StreamedText::PositionFile, StreamedText::DomainMapfile};
const char* const kTextNames[] = {"list", "pos", "domain"};

TEST_F(StreamHitsTest, StreamingWritesWhatTheListWritesForEveryInput) {
    const std::vector<Case> cases = {
        {.name = "chained", .files = {"chained.pos"}},
        {.name = "two files chain across", .files = {"chained.pos", "unordered.pos"}},
        {.name = "an empty file between", .files = {"unordered.pos", "empty.pos", "chained.pos"}},
        {.name = "past 48 bits", .files = {"past48.pos", "v10.pos"}},
        {.name = "fixed steps", .files = {"fixed.pos"}},
        {.name = "damaged and trailing", .files = {"damaged.pos", "trailing.pos", "fixed.pos"}},
        {.name = "unknown version", .files = {"unknown.pos"}},
        {.name = "count past int32", .files = {"hugecount.pos", "unordered.pos"}},
        {.name = "utf-16 descriptions", .files = {"utf16.pos"}},
        {.name = "old versions", .files = {"v10.pos", "v11.pos", "v20.pos"}},
        {.name = "extended chunk", .files = {"v20ext.pos", "unordered.pos"}},
        {.name = "pxt", .files = {"list.pxt"}},
        {.name = "pxt header only", .files = {"headeronly.pxt"}},
        {.name = "pxt cells in the code page", .files = {"codepage.pxt"}},
        {.name = "rows", .files = {"chained.pos", "unordered.pos"}, .rows = "1,3,150-152,301-305"},
        {.name = "rows of a pxt", .files = {"list.pxt"}, .rows = "2-4,6"},
        {.name = "rows past the last", .files = {"damaged.pos", "unordered.pos"}, .rows = "3-9"},
        {.name = "rows malformed", .files = {"unknown.pos"}, .rows = "2-1"},
        {.name = "rows huge", .files = {"unordered.pos"}, .rows = "99999999999"},
        {.name = "no position file after one", .files = {"chained.pos", "text.pos", "v10.pos"}},
        {.name = "missing file after one", .files = {"damaged.pos", "missing.pos"}},
        {.name = "header cut short", .files = {"short.pos"}},
        {.name = "wrong pxt header", .files = {"wrong.pxt"}},
        {.name = "missing pxt", .files = {"missing.pxt"}},
        {.name = "read fails in the header's chain",
         .files = {"unordered.pos", "chained.pos"},
         .failing = "chained.pos",
         .failAt = 4000},
        {.name = "read fails in the records",
         .files = {"unknown.pos", "v11.pos"},
         .failing = "v11.pos",
         .failAt = 1500},
        {.name = "read fails after a piece",
         .files = {"unknown.pos", "big.pos"},
         .failing = "big.pos",
         .failAt = 1'100'000},
        {.name = "read fails at the first header", .files = {"v20.pos"}, .failing = "v20.pos", .failAt = 10},
        {.name = "pxt read fails", .files = {"list.pxt"}, .failing = "list.pxt", .failAt = 60},
    };
    for (const Case& base : cases) {
        for (std::size_t t = 0; t < std::size(kTexts); ++t) {
            Case c = base;
            c.text = kTexts[t];
            SCOPED_TRACE(std::string(c.name) + ", " + kTextNames[t]);
            FailingFromIo io;
            io.failing = c.failing.empty() ? "" : dir.File(c.failing);
            io.failAt = c.failAt;
            const Outcome listed = ThroughTheList(c, io);
            for (const bool readBeforeWriting : {true, false}) {
                SCOPED_TRACE(readBeforeWriting ? "to standard output" : "to a file");
                const Outcome streamed = Streamed(c, io, readBeforeWriting);
                EXPECT_EQ(streamed.err, listed.err);
                EXPECT_EQ(streamed.failed, listed.failed);
                EXPECT_EQ(streamed.rowsProblem, listed.rowsProblem);
                // Standard output gets nothing from a run that fails; a file's bytes are thrown away.
                if (readBeforeWriting || (!listed.failed && listed.rowsProblem.empty())) {
                    EXPECT_EQ(streamed.out, listed.out);
                    EXPECT_EQ(streamed.replaced, listed.replaced);
                    EXPECT_EQ(streamed.leftOut, listed.leftOut);
                }
            }
        }
    }
}

TEST_F(StreamHitsTest, ARowLimitRefusesTheFileThatWouldPassIt) {
    struct LimitCase {
        std::vector<std::string> files;
        std::int64_t limit;
        std::string said;  // "" when every file is read
    };
    const std::vector<LimitCase> cases = {
        // Three records at most, two decoded (one lies past 48 bits): the rows, not the
        // records the header allows, count against the limit.
        {{"past48.pos", "unordered.pos"}, 7, ""},
        {{"past48.pos", "unordered.pos"},
         6,
         "位置文件最多可有 5 条记录，列表已有 2 行，合计会超过列表上限 6 行，未读取："},
        {{"damaged.pos", "trailing.pos"}, 5, ""},
        {{"damaged.pos", "trailing.pos"},
         4,
         "位置文件最多可有 2 条记录，列表已有 3 行，合计会超过列表上限 4 行，未读取："},
        {{"list.pxt"}, 8, ""},
        {{"list.pxt"}, 7, "PXT 文件有 8 行，超过列表上限 7 行，未导入："},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.files.front() + " at " + std::to_string(c.limit));
        std::FILE* err = std::tmpfile();
        bool prepared = false;
        std::string out;
        {
            CommandLineHost host(err, ProgressPace{1u << 30, 1u << 30, 1u << 30});
            StreamRequest request;
            for (const std::string& file : c.files) request.files.push_back(dir.File(file));
            request.pxtFile = c.files.front().ends_with(".pxt");
            request.readBeforeWriting = true;
            request.rowLimit = c.limit;
            HitStream stream(SystemRawIo(), host, request);
            prepared = stream.Prepare();
            if (prepared)
                stream.Write([&out](std::string_view bytes) {
                    out.append(bytes);
                    return true;
                });
        }
        const std::string said = Text(err);
        EXPECT_EQ(prepared, c.said.empty()) << said;
        if (!c.said.empty()) {
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
            EXPECT_EQ(out, "");
        }
    }
}

// The system's files, counting the handles open at once.
class CountingIo : public RawIo {
public:
    int open = 0;
    int most = 0;

    class Handle : public RawHandle {
    public:
        Handle(std::unique_ptr<RawHandle> inner, CountingIo& io) : inner_(std::move(inner)), io_(io) {
            io_.most = std::max(io_.most, ++io_.open);
        }
        ~Handle() override { --io_.open; }
        bool SeekTo(std::int64_t offset) override { return inner_->SeekTo(offset); }
        bool SeekToEnd() override { return inner_->SeekToEnd(); }
        TransferResult Read(std::uint8_t* data, std::size_t count) override { return inner_->Read(data, count); }
        TransferResult Write(const std::uint8_t*, std::size_t) override { return {0, EBADF}; }
        std::int64_t Length() override { return inner_->Length(); }

    private:
        std::unique_ptr<RawHandle> inner_;
        CountingIo& io_;
    };

    std::unique_ptr<RawHandle> OpenForReading(const std::string& path, int& error) override {
        auto handle = SystemRawIo().OpenForReading(path, error);
        if (!handle) return handle;
        return std::make_unique<Handle>(std::move(handle), *this);
    }
    std::unique_ptr<RawHandle> OpenForWriting(const std::string&, int& error) override {
        error = EACCES;
        return nullptr;
    }
    std::unique_ptr<RawHandle> CreateForWriting(const std::string&, int& error) override {
        error = EACCES;
        return nullptr;
    }
};

// A command line of thousands of position files must not run out of file handles: each
// file is open only while it is read, as the list's loads open them.
TEST_F(StreamHitsTest, OneInputIsOpenAtATime) {
    for (const StreamedText text : kTexts) {
        for (const bool withRows : {false, true}) {
            CountingIo io;
            std::FILE* err = std::tmpfile();
            {
                CommandLineHost host(err, ProgressPace{1u << 30, 1u << 30, 1u << 30});
                StreamRequest request;
                request.text = text;
                for (int k = 0; k < 40; ++k) request.files.push_back(dir.File(k % 2 == 0 ? "v10.pos" : "fixed.pos"));
                if (withRows) request.rows = "2-30";
                request.readBeforeWriting = true;
                HitStream stream(io, host, request);
                ASSERT_TRUE(stream.Prepare());
                EXPECT_TRUE(stream.Write([](std::string_view) { return true; }));
            }
            Text(err);
            EXPECT_EQ(io.most, 1);
            EXPECT_EQ(io.open, 0);
        }
    }
}

TEST(StreamedFileTime, TheWholeSecondIsWhatTheTimeCellReadsBackAs) {
    const std::uint64_t kMax = ~std::uint64_t{0};
    std::vector<std::uint64_t> times = {0,          4'999'999,          5'000'000,          9'999'999,
                                        10'000'000, 125911584000000000, 125911584004999999, 125911583995000000,
                                        kMax,       kMax - 9'551'615,   kMax - 4'551'616,   kMax - 4'551'615};
    for (std::uint64_t t = 1; t < 4000; ++t) times.push_back(t * 4'611'686'018'427'387ull + t * 7);
    for (const std::uint64_t time : times) {
        HitTimeText text;
        EXPECT_EQ(WholeSecondFileTime(time), HitTimeToFileTime(text.Format(time))) << time;
    }
}

}  // namespace
}  // namespace k2f::testing
