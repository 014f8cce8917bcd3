#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "export/Export.h"
#include "hits/HitList.h"
#include "formats/RescueMap.h"
#include "tests/app/export_fixture.h"
#include "tests/testing/FailingDisk.h"

namespace k2f::testing {
namespace {

using ::testing::HasSubstr;

// A read of one sector right after a failed read: the export checking that the source
// still answers, by a sector it read before.
bool ChecksTheSource(const FaultySourceIo& disk, std::size_t i) {
    if (i == 0 || disk.reads[i].count != 512) return false;
    const FaultySourceIo::ReadCall& before = disk.reads[i - 1];
    for (std::int64_t s = before.offset / 512; s * 512 < before.offset + static_cast<std::int64_t>(before.count); ++s)
        if (disk.badSectors.count(s) != 0) return true;
    return false;
}

struct FaultyIoHolder {
    FaultySourceIo faulty;
};

// A map without the lines that say which file each output is.
std::string WithoutFileRecords(const std::string& map) {
    std::string kept;
    for (std::size_t at = 0; at < map.size();) {
        const std::size_t end = std::min(map.find('\n', at), map.size() - 1) + 1;
        if (map.compare(at, 11, "# k2f file ") != 0) kept += map.substr(at, end - at);
        at = end;
    }
    return kept;
}

// An export from an in-memory source with bad sectors, as the command line runs it: the
// mapfile and proofs come from ExportExtra.
class RescueExportTest : public FaultyIoHolder, public ExportTest {
protected:
    RescueExportTest() : ExportTest(faulty) {
        main.SourcePath = faulty.sourcePath;
        main.ExportExtra.mapfileBesideOutput = false;
    }

    struct Row {
        std::int64_t start;
        std::int64_t sectors;
    };
    void AddRows(const std::vector<Row>& rows) {
        for (const Row& row : rows) AddRow(row.start, row.sectors);
    }
    // What an export of `row` gives from the image with the bad sectors as zeros.
    std::vector<std::uint8_t> Expected(const Row& row) const {
        std::vector<std::uint8_t> bytes = PatternBytes(row.start * 512, row.sectors * 512);
        for (std::int64_t s : faulty.badSectors)
            if (s >= row.start && s < row.start + row.sectors)
                std::fill_n(bytes.begin() + (s - row.start) * 512, 512, std::uint8_t{0});
        return bytes;
    }
    std::vector<std::uint8_t> ExpectedMerged(const std::vector<Row>& rows) const {
        std::vector<std::uint8_t> all;
        for (const Row& row : rows) {
            const auto part = Expected(row);
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }
    ExportReport Export(OutputRule rule, const std::string& out) {
        return rule == OutputRule::Merged ? main.ExportMerged(out) : main.ExportSeparately(out);
    }
    // Stops the export (as 停止 does) once `reads` reads have reached the source.
    void StopAfterReads(std::size_t reads) {
        faulty.onRead = [this, reads](std::int64_t) {
            if (faulty.reads.size() == reads) main.StopRequested = true;
        };
    }
};

// Each byte lands in its own place whatever the pass that read it; what stays unreadable
// is zeros, the row keeps its mark and the report names the sectors.
TEST_F(RescueExportTest, EveryByteInItsPlaceWhateverThePass) {
    struct Case {
        const char* name;
        OutputRule rule;
        std::set<std::int64_t> bad;
        std::vector<Row> rows;
    };
    const std::vector<Case> cases = {
        {"first and last sector of a row", OutputRule::Merged, {10, 73}, {{10, 64}, {200, 8}}},
        {"a run across two touching rows", OutputRule::Merged, {60, 61, 62, 63, 64, 65}, {{0, 64}, {64, 64}}},
        {"a failed read inside rows copied as one range",
         OutputRule::Merged,
         {130, 131, 200},
         {{0, 64}, {64, 64}, {128, 64}, {192, 64}, {400, 8}}},
        {"rows that overlap", OutputRule::Merged, {40, 41, 300}, {{0, 64}, {32, 64}, {290, 20}}},
        {"a bad area larger than the first skip", OutputRule::Merged, {}, {{0, 600}, {700, 30}}},
        {"separate files", OutputRule::Separate, {5, 130, 131}, {{0, 16}, {128, 16}, {500, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        faulty.bytes = PatternBytes(0, 1024 * 512);
        faulty.badSectors = c.bad;
        if (c.bad.empty())
            for (std::int64_t s = 100; s < 400; ++s) faulty.badSectors.insert(s);
        list.Clear();
        AddRows(c.rows);
        const std::string out = dir.File(std::string("out-") + std::to_string(&c - cases.data()) + ".bin");

        const ExportReport report = Export(c.rule, out);

        ASSERT_TRUE(report.readFailed);
        if (c.rule == OutputRule::Merged) {
            EXPECT_TRUE(ReadFileBytes(out) == ExpectedMerged(c.rows));
        } else {
            for (std::size_t r = 0; r < c.rows.size(); ++r)
                EXPECT_TRUE(ReadFileBytes(SeparateOutputName(out, static_cast<std::int32_t>(r))) == Expected(c.rows[r]))
                    << "row " << r;
        }
        for (std::size_t r = 0; r < c.rows.size(); ++r) {
            std::int64_t bad = 0;
            for (std::int64_t s : faulty.badSectors)
                bad += s >= c.rows[r].start && s < c.rows[r].start + c.rows[r].sectors;
            EXPECT_EQ(report.rows[r].unreadableSectors, bad) << "row " << r;
            EXPECT_EQ(Marks()[r], bad > 0) << "row " << r;
        }
    }
}

// All that large reads can get of every marked row is copied before the first read of a
// single sector: on a dying disk the good data of the later rows comes first.
TEST_F(RescueExportTest, ReadableDataOfEveryRowComesBeforeTheFirstSectorRead) {
    faulty.bytes = PatternBytes(0, 5 * 1024 * 512);
    for (std::int64_t s = 2 * 1024 + 300; s < 2 * 1024 + 340; ++s) faulty.badSectors.insert(s);
    const std::vector<Row> rows = {{0, 1024}, {1024, 1024}, {2048, 1024}, {3072, 1024}, {4096, 1024}};
    AddRows(rows);

    const ExportReport report = main.ExportMerged(dir.File("out.bin"));

    EXPECT_TRUE(ReadFileBytes(dir.File("out.bin")) == ExpectedMerged(rows));
    const auto firstSectorRead = std::find_if(faulty.reads.begin(), faulty.reads.end(), [&](const auto& read) {
        return read.count == 512 && !ChecksTheSource(faulty, static_cast<std::size_t>(&read - faulty.reads.data()));
    });
    ASSERT_NE(firstSectorRead, faulty.reads.end());
    const auto lastRowRead = std::find_if(faulty.reads.begin(), faulty.reads.end(),
                                          [](const auto& read) { return read.offset >= 4096 * 512; });
    EXPECT_LT(lastRowRead, firstSectorRead);
    EXPECT_EQ(report.rows[2].unreadableSectors, 40);
}

// The rescue passes read through the sector reader the export is given, in its device's
// sectors: on a 4096-byte-sector disk a bad sector costs at most its device sector, and a
// region that starts inside a device sector still gets its own bytes.
TEST_F(RescueExportTest, PassesReadWholeDeviceSectorsThroughTheGivenReader) {
    class DeviceReader : public SourceSectorReader {
    public:
        DeviceReader(const FaultySourceIo& disk, std::vector<std::pair<std::int64_t, std::int64_t>>& reads)
            : disk_(disk), reads_(reads) {}
        std::int64_t DeviceSectors() const override { return 8; }
        bool Read(std::int64_t first, std::int64_t count, std::uint8_t* data) override {
            reads_.emplace_back(first, count);
            for (std::int64_t s = first; s < first + count; ++s)
                if (disk_.badSectors.count(s) != 0) return false;
            std::copy_n(disk_.bytes.begin() + first * 512, count * 512, data);
            return true;
        }

    private:
        const FaultySourceIo& disk_;
        std::vector<std::pair<std::int64_t, std::int64_t>>& reads_;
    };
    std::vector<std::pair<std::int64_t, std::int64_t>> reads;
    ExportRequest request;
    request.sourcePath = faulty.sourcePath;
    request.outputPath = dir.File("out.bin");
    request.makeSectorReader = [&](RawHandle&) { return std::make_unique<DeviceReader>(faulty, reads); };
    faulty.bytes = PatternBytes(0, 256 * 512);
    faulty.badSectors = {21};
    request.rows.push_back({"1", 0, RowRegion(list, (AddRow(3, 40), 0))});

    RecordingSink sink;
    ExportJob job(request, faulty, SystemFileSystemInfo(), sink);
    ASSERT_TRUE(job.Prepare());
    job.Run();

    for (const auto& [first, count] : reads) {
        EXPECT_EQ(first % 8, 0) << first;
        EXPECT_EQ(count % 8, 0) << count;
    }
    // The first large read gave the sectors before the bad one; the device sector 16-23
    // costs what is left of it.
    std::vector<std::uint8_t> expected = PatternBytes(3 * 512, 40 * 512);
    std::fill_n(expected.begin() + (21 - 3) * 512, 3 * 512, std::uint8_t{0});
    EXPECT_TRUE(ReadFileBytes(dir.File("out.bin")) == expected);
    EXPECT_EQ(job.report().rows[0].unreadableSectors, 3);
}

// 停止 takes effect after the read in hand, in whatever pass: the row keeps its mark and
// the message says how much of it was written and where.
TEST_F(RescueExportTest, StopTakesEffectWithinOneReadInEveryPass) {
    faulty.bytes = PatternBytes(0, 2048 * 512);
    for (std::int64_t s = 200; s < 260; ++s) faulty.badSectors.insert(s);
    // The first read fails; then the skip, the later rows, the trimming and the scraping.
    for (std::size_t stopAt : {1u, 2u, 4u, 8u, 20u, 40u}) {
        SCOPED_TRACE(stopAt);
        faulty.reads.clear();
        host.messages.clear();
        list.Clear();
        AddRows({{0, 1024}, {1024, 512}});
        StopAfterReads(stopAt);
        const std::string out = dir.File("out-" + std::to_string(stopAt) + ".bin");

        const ExportReport report = main.ExportMerged(out);

        EXPECT_EQ(faulty.reads.size(), stopAt);
        EXPECT_TRUE(report.stopped);
        EXPECT_TRUE(Marks()[0]);
        ASSERT_FALSE(host.messages.empty());
        EXPECT_THAT(host.messages.back().text, HasSubstr("导出停止时只写入了"));
        EXPECT_THAT(host.messages.back().text, HasSubstr("输出中的字节 0-"));
        // What was written is the image's, in its place.
        const auto written = ReadFileBytes(out);
        const auto expected = ExpectedMerged({{0, 1024}, {1024, 512}});
        for (std::size_t at = 0; at < written.size(); at += 512) {
            const bool zeros = std::all_of(written.begin() + at, written.begin() + std::min(at + 512, written.size()),
                                           [](std::uint8_t b) { return b == 0; });
            if (!zeros) {
                EXPECT_TRUE(std::equal(written.begin() + at, written.begin() + std::min(at + 512, written.size()),
                                       expected.begin() + at))
                    << "sector " << at / 512;
            }
        }
    }
}

// The map's status line says where the reads stood when it was saved, in which phase and
// pass: a stop after any read leaves the position of that read; a healthy stop, the end
// of what was copied; a finished run, '+'.
TEST_F(RescueExportTest, TheMapsStatusLineIsWhereTheReadsStood) {
    faulty.bytes = PatternBytes(0, 2048 * 512);
    for (std::int64_t s = 200; s < 260; ++s) faulty.badSectors.insert(s);
    main.ExportExtra.retries = 1;
    AddRows({{0, 1024}, {1024, 512}});
    main.ExportExtra.mapfilePath = dir.File("whole.map");
    main.ExportMerged(dir.File("whole.bin"));
    const std::size_t allReads = faulty.reads.size();  // the last 60 retry the bad sectors
    std::set<char> phases;
    for (std::size_t stopAt :
         {std::size_t{1}, std::size_t{2}, std::size_t{8}, std::size_t{20}, std::size_t{300}, allReads - 10}) {
        SCOPED_TRACE(stopAt);
        faulty.reads.clear();
        list.Clear();
        AddRows({{0, 1024}, {1024, 512}});
        StopAfterReads(stopAt);
        main.ExportExtra.mapfilePath = dir.File("out-" + std::to_string(stopAt) + ".map");
        ASSERT_TRUE(main.ExportMerged(dir.File("out-" + std::to_string(stopAt) + ".bin")).stopped);
        ParsedMapfile parsed;
        MapfileError error;
        ASSERT_TRUE(ParseMapfile(ReadFileText(main.ExportExtra.mapfilePath), parsed, error)) << error.reason;
        // The first read, of the whole row, fails at sector 200: the copy in order stands there.
        // A check of the source after a failed read is no step of the passes.
        std::size_t last = faulty.reads.size() - 1;
        while (last > 0 && ChecksTheSource(faulty, last)) --last;
        EXPECT_EQ(parsed.state.currentPosition, last == 0 ? 200 * 512 : faulty.reads[last].offset);
        EXPECT_NE(std::string_view("?*/-").find(parsed.state.currentStatus), std::string_view::npos)
            << parsed.state.currentStatus;
        if (parsed.state.currentStatus == '-') {
            EXPECT_EQ(parsed.state.currentPass, 1);
        }
        phases.insert(parsed.state.currentStatus);
    }
    EXPECT_EQ(phases, (std::set<char>{'?', '*', '/', '-'}));

    faulty.badSectors.clear();
    faulty.reads.clear();
    list.Clear();
    AddRows({{0, 100}, {100, 100}, {300, 50}, {500, 8}});
    StopAfterReads(2);
    main.ExportExtra.mapfilePath = dir.File("healthy.map");
    ASSERT_TRUE(main.ExportMerged(dir.File("healthy.bin")).stopped);
    ParsedMapfile healthy;
    MapfileError error;
    ASSERT_TRUE(ParseMapfile(ReadFileText(main.ExportExtra.mapfilePath), healthy, error)) << error.reason;
    EXPECT_EQ(healthy.state.currentStatus, '?');
    std::int64_t copiedEnd = -1;  // the end of the last sector the map marks copied
    for (const SectorRun& run : healthy.map.Runs())
        if (run.status == SectorStatus::Finished) copiedEnd = run.End() * 512;
    EXPECT_GT(copiedEnd, 0);
    EXPECT_EQ(healthy.state.currentPosition, copiedEnd);

    faulty.onRead = nullptr;
    const ExportReport finished = main.ExportMerged(dir.File("healthy.bin"));
    EXPECT_TRUE(finished.resumed);
    ASSERT_TRUE(ParseMapfile(ReadFileText(main.ExportExtra.mapfilePath), healthy, error)) << error.reason;
    EXPECT_EQ(healthy.state.currentStatus, '+');
}

// Stopped at any point and resumed with the same mapfile, the export gives the bytes and
// the map of one run that was never stopped; the resume reads nothing rescued before.
TEST_F(RescueExportTest, ResumeAfterAStopAtAnyPointGivesTheBytesOfAnUninterruptedRun) {
    faulty.bytes = PatternBytes(0, 2048 * 512);
    for (std::int64_t s : {5, 6, 7, 300, 301, 900, 1500}) faulty.badSectors.insert(s);
    for (std::int64_t s = 600; s < 640; ++s) faulty.badSectors.insert(s);
    const std::vector<Row> rows = {{0, 512}, {512, 512}, {1400, 200}, {1450, 20}};
    for (OutputRule rule : {OutputRule::Merged, OutputRule::Separate}) {
        const std::string kind = rule == OutputRule::Merged ? "merged" : "separate";
        auto files = [&](const std::string& base) {
            std::vector<std::string> names;
            if (rule == OutputRule::Merged) return std::vector<std::string>{base};
            for (std::size_t r = 0; r < rows.size(); ++r)
                names.push_back(SeparateOutputName(base, static_cast<std::int32_t>(r)));
            return names;
        };
        list.Clear();
        AddRows(rows);
        faulty.onRead = nullptr;
        main.ExportExtra.mapfilePath = dir.File(kind + "-whole.map");
        Export(rule, dir.File(kind + "-whole.bin"));
        const std::string wholeMap = ReadFileText(dir.File(kind + "-whole.map"));
        for (std::size_t stopAt : {1u, 3u, 7u, 15u, 40u}) {
            SCOPED_TRACE(kind + " stopped after read " + std::to_string(stopAt));
            const std::string base = dir.File(kind + "-" + std::to_string(stopAt) + ".bin");
            main.ExportExtra.mapfilePath = base + ".map";
            list.Clear();
            AddRows(rows);
            faulty.reads.clear();
            StopAfterReads(stopAt);
            ASSERT_TRUE(Export(rule, base).stopped);
            ASSERT_TRUE(std::filesystem::exists(main.ExportExtra.mapfilePath));

            faulty.onRead = nullptr;
            faulty.reads.clear();
            const ExportReport resumed = Export(rule, base);

            EXPECT_TRUE(resumed.resumed);
            EXPECT_FALSE(resumed.stopped);
            const auto whole = files(dir.File(kind + "-whole.bin"));
            const auto parts = files(base);
            for (std::size_t f = 0; f < whole.size(); ++f)
                EXPECT_TRUE(ReadFileBytes(parts[f]) == ReadFileBytes(whole[f])) << parts[f];
            // The maps differ only in the names of the outputs and which files they are.
            std::string map = ReadFileText(main.ExportExtra.mapfilePath);
            for (std::size_t f = 0; f < whole.size(); ++f) {
                for (std::size_t at; (at = map.find(parts[f])) != std::string::npos;)
                    map.replace(at, parts[f].size(), whole[f]);
            }
            EXPECT_EQ(WithoutFileRecords(map), WithoutFileRecords(wholeMap));
            for (std::size_t i = 0; i < faulty.reads.size(); ++i) {
                const auto& read = faulty.reads[i];
                if (ChecksTheSource(faulty, i)) continue;
                EXPECT_FALSE(read.offset + static_cast<std::int64_t>(read.count) <= 5 * 512)
                    << "read again: " << read.offset;
            }
        }
    }
}

// 快速导出 copies what the copying passes get and reads no sector on its own; the map keeps
// the rest, and the same export without it then gives the bytes of one full export.
TEST_F(RescueExportTest, AQuickExportLeavesTheFailedAreasForTheNextExport) {
    faulty.bytes = PatternBytes(0, 2048 * 512);
    for (std::int64_t s : {5, 300, 301, 900}) faulty.badSectors.insert(s);
    for (std::int64_t s = 600; s < 640; ++s) faulty.badSectors.insert(s);
    const std::vector<Row> rows = {{0, 512}, {512, 512}, {1024, 1000}};
    AddRows(rows);
    main.ExportExtra.mapfilePath = dir.File("out.map");
    ASSERT_EQ(main.IsChecked(MenuCommand::QuickExport), std::optional<bool>(false));
    main.ToggleQuickExport();
    ASSERT_EQ(main.IsChecked(MenuCommand::QuickExport), std::optional<bool>(true));

    const ExportReport quick = main.ExportMerged(dir.File("out.bin"));

    EXPECT_TRUE(quick.quick);
    EXPECT_GT(quick.failedReads, 0);
    EXPECT_GT(quick.reads, quick.failedReads);
    for (std::size_t i = 0; i < faulty.reads.size(); ++i)
        EXPECT_TRUE(faulty.reads[i].count != 512 || ChecksTheSource(faulty, i))
            << "a sector read alone at " << faulty.reads[i].offset;
    EXPECT_GT(quick.rows[0].untriedSectors, 0);
    ASSERT_FALSE(host.messages.empty());
    EXPECT_THAT(host.messages.back().text, HasSubstr("快速导出跳过了"));
    EXPECT_THAT(host.messages.back().text, HasSubstr("次失败"));
    EXPECT_EQ(ReadFileBytes(dir.File("out.bin")).size(), ExpectedMerged(rows).size());

    main.ToggleQuickExport();
    list.Clear();
    AddRows(rows);
    const ExportReport full = main.ExportMerged(dir.File("out.bin"));
    EXPECT_TRUE(full.resumed);
    EXPECT_FALSE(full.quick);
    EXPECT_TRUE(ReadFileBytes(dir.File("out.bin")) == ExpectedMerged(rows));
    EXPECT_EQ(full.rows[0].untriedSectors, 0);
    EXPECT_EQ(full.rows[0].unreadableSectors, 3);  // sectors 5, 300 and 301
}

// A healthy export stopped between rows leaves a map that marks what it copied, so the
// resume reads only the rows after them.
TEST_F(RescueExportTest, AHealthyExportStoppedBetweenRowsResumesAfterThem) {
    faulty.bytes = PatternBytes(0, 1024 * 512);
    const std::vector<Row> rows = {{0, 100}, {100, 100}, {300, 50}, {500, 8}};
    AddRows(rows);
    main.ExportExtra.mapfilePath = dir.File("out.map");
    StopAfterReads(2);
    ASSERT_TRUE(main.ExportMerged(dir.File("out.bin")).stopped);

    faulty.onRead = nullptr;
    faulty.reads.clear();
    const ExportReport resumed = main.ExportMerged(dir.File("out.bin"));

    EXPECT_TRUE(resumed.resumed);
    EXPECT_TRUE(ReadFileBytes(dir.File("out.bin")) == ExpectedMerged(rows));
    for (const auto& read : faulty.reads) EXPECT_GE(read.offset, 300 * 512);
}

// The passes write nothing of an empty region; its separate file is made all the same,
// after a failed read as after a resume, as a healthy export makes it.
TEST_F(RescueExportTest, AnEmptyRowGetsItsSeparateFileWhenThePassesOrAResumeEndTheExport) {
    for (const bool resume : {false, true}) {
        SCOPED_TRACE(resume ? "resume" : "rescue passes");
        faulty.bytes = PatternBytes(0, 512 * 512);
        faulty.badSectors = resume ? std::set<std::int64_t>{} : std::set<std::int64_t>{3};
        faulty.reads.clear();
        list.Clear();
        AddRows({{0, 8}, {100, 0}, {200, 8}});
        const std::string out = dir.File(std::string(resume ? "resumed" : "rescued") + "/part.bin");
        std::filesystem::create_directory(std::filesystem::path(out).parent_path());
        main.ExportExtra.mapfilePath = out + ".map";
        if (resume) {
            StopAfterReads(1);
            ASSERT_TRUE(Export(OutputRule::Separate, out).stopped);
            faulty.onRead = nullptr;
            ASSERT_FALSE(std::filesystem::exists(SeparateOutputName(out, 1)));
        }

        const ExportReport report = Export(OutputRule::Separate, out);

        EXPECT_EQ(report.resumed, resume);
        EXPECT_TRUE(std::filesystem::exists(SeparateOutputName(out, 1)));
        EXPECT_EQ(std::filesystem::file_size(SeparateOutputName(out, 1)), 0u);
        EXPECT_TRUE(ReadFileBytes(SeparateOutputName(out, 2)) == Expected({200, 8}));
    }
}

// What goes wrong around the copy is said as what it is: a source that shrinks while it is
// read, a map whose last save failed (the message then does not offer it as the record).
TEST_F(RescueExportTest, ASourceThatShrinksOrAMapThatCouldNotBeSavedIsSaidSo) {
    faulty.bytes = PatternBytes(0, 256 * 512);
    AddRows({{0, 200}});
    bool shrunk = false;
    faulty.onRead = [&](std::int64_t) {
        if (shrunk) return;
        shrunk = true;
        faulty.bytes.resize(100 * 512);
    };
    ExportReport report = main.ExportMerged(dir.File("shrunk.bin"));
    EXPECT_FALSE(report.AllCopied());
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_THAT(host.messages[0].text, HasSubstr("在导出过程中变短了：开始时有 131072 字节，现在只有 51200 字节"));

    faulty.bytes = PatternBytes(0, 256 * 512);
    faulty.badSectors = {10};
    std::filesystem::create_directory(dir.File("maps"));
    main.ExportExtra.mapfilePath = dir.File("maps/out.map");
    faulty.onRead = [this](std::int64_t) { std::filesystem::remove_all(dir.File("maps")); };
    list.SetItemState(0, true);
    host.messages.clear();
    report = main.ExportMerged(dir.File("unmapped.bin"));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_THAT(host.messages[0].text, HasSubstr("映射文件未更新"));
    EXPECT_THAT(host.messages[0].text, ::testing::Not(HasSubstr("记录了每个扇区的读取结果")));
}

// A map of another export is refused before anything is written: another source or one
// of another length, outputs shorter than the map says, a map without this program's records.
TEST_F(RescueExportTest, MapfileThatDoesNotFitIsRefusedAndNothingWritten) {
    struct Case {
        const char* name;
        std::function<void(const std::string& out, const std::string& map)> change;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"source of another length",
         [this](const std::string&, const std::string&) { faulty.bytes.resize(1000 * 512); }, "不是同一个源"},
        {"another source",
         [this](const std::string&, const std::string&) {
             faulty.sourcePath = "other-source";
             main.SourcePath = "other-source";
         },
         "记录的源是"},
        {"output cut short",
         [](const std::string& out, const std::string&) { std::filesystem::resize_file(out, 100 * 512); },
         "输出已被改动"},
        {"output removed", [](const std::string& out, const std::string&) { std::filesystem::remove(out); },
         "已不存在"},
        {"output replaced by a copy of itself",
         [](const std::string& out, const std::string&) {
             std::filesystem::copy_file(out, out + ".copy");
             std::filesystem::rename(out + ".copy", out);
         },
         "不是映射文件"},
        {"a map ddrescue wrote",
         [](const std::string&, const std::string& map) { WriteFileText(map, "# Mapfile\n0x0 + 1\n0x0 0x100000 +\n"); },
         "不是本程序导出时写下的"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        faulty.sourcePath = "faulty-source";
        main.SourcePath = faulty.sourcePath;
        faulty.bytes = PatternBytes(0, 2048 * 512);
        faulty.badSectors = {50, 51};
        const std::string out = dir.File(std::string("out-") + std::to_string(&c - cases.data()) + ".bin");
        main.ExportExtra.mapfilePath = out + ".map";
        list.Clear();
        AddRows({{0, 256}, {300, 256}});
        StopAfterReads(2);
        main.ExportMerged(out);
        faulty.onRead = nullptr;
        c.change(out, main.ExportExtra.mapfilePath);
        const bool existed = std::filesystem::exists(out);
        const auto before = ReadFileBytes(out);
        const std::string mapBefore = ReadFileText(main.ExportExtra.mapfilePath);
        host.messages.clear();

        const ExportReport report = main.ExportMerged(out);

        EXPECT_TRUE(report.refused);
        EXPECT_EQ(std::filesystem::exists(out), existed);
        EXPECT_TRUE(ReadFileBytes(out) == before);
        EXPECT_EQ(ReadFileText(main.ExportExtra.mapfilePath), mapBefore);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_THAT(host.messages[0].text, HasSubstr(c.says));
    }
}

// A mapfile that cannot be written ends the export before its first byte: nothing in the
// output that no map records.
TEST_F(RescueExportTest, AMapfileThatCannotBeSavedStopsTheExportBeforeItsFirstByte) {
    faulty.bytes = PatternBytes(0, 256 * 512);
    AddRows({{0, 64}});
    main.ExportExtra.mapfilePath = dir.File("no-such-folder/out.map");

    const ExportReport report = main.ExportMerged(dir.File("out.bin"));

    EXPECT_TRUE(report.openFailed);
    EXPECT_TRUE(ReadFileBytes(dir.File("out.bin")).empty());
    EXPECT_EQ(Marks(), (std::vector<bool>{true}));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_THAT(host.messages[0].text, HasSubstr("out.map"));
}

// Progress during the passes tells the pass, what was rescued, what is left to trim and to
// scrape, the bad areas and the time since the last good read; the time left counts every
// sector still to copy, trim or scrape, each at its own pass's rate, so it is not zero while
// trimming and scraping. The map goes to the sink while the passes run and at their end.
TEST_F(RescueExportTest, ProgressFiguresTellThePassAndTheTimeLeftForAllWorkRemaining) {
    faulty.bytes = PatternBytes(0, 1024 * 512);
    for (std::int64_t s = 100; s < 140; ++s) faulty.badSectors.insert(s);
    faulty.badSectors.insert(600);
    std::uint32_t now = 0;
    faulty.onRead = [&now](std::int64_t) { now += 50; };
    ExportRequest request;
    request.sourcePath = faulty.sourcePath;
    request.outputPath = dir.File("out.bin");
    request.rows.push_back({"1", 0, RowRegion(list, (AddRow(0, 1024), 0))});
    request.clock = [&now] { return now; };
    RecordingSink sink;
    ExportJob job(request, faulty, SystemFileSystemInfo(), sink);
    ASSERT_TRUE(job.Prepare());

    job.Run();

    EXPECT_EQ(job.report().rows[0].unreadableSectors, 41);
    bool trimmed = false;
    bool scraped = false;
    for (const ExportFigures& figures : sink.figures) {
        if (!figures.rescuing) continue;
        trimmed |= figures.phase == RescuePhase::Trim;
        scraped |= figures.phase == RescuePhase::Scrape;
        EXPECT_EQ(figures.domainSectors, 1024);
        EXPECT_EQ(figures.rescuedSectors + figures.nonTriedSectors + figures.toTrimSectors + figures.toScrapeSectors +
                      figures.badSectors,
                  1024);
        if (figures.phase == RescuePhase::Trim || figures.phase == RescuePhase::Scrape) {
            EXPECT_GT(figures.rescuedSectors, 0);
            EXPECT_GT(figures.badAreas, 0);
            EXPECT_GT(figures.bytesPerSecond, 0);
            EXPECT_GT(figures.failedReads, 0);
            if (figures.toTrimSectors + figures.toScrapeSectors > 0) {
                ASSERT_TRUE(figures.leftMs.has_value());
                EXPECT_GT(*figures.leftMs, 0u)
                    << "to trim " << figures.toTrimSectors << ", to scrape " << figures.toScrapeSectors;
            }
        }
    }
    EXPECT_TRUE(trimmed);
    EXPECT_TRUE(scraped);
    // A figure after a failed read of the scraping pass says how long since a good one.
    EXPECT_TRUE(std::any_of(sink.figures.begin(), sink.figures.end(),
                            [](const ExportFigures& figures) { return figures.sinceGoodReadMs > 0; }));
    ASSERT_FALSE(sink.maps.empty());
    const StatusFigures last = sink.maps.back()->Figures(0, 1024);
    EXPECT_EQ(last.Sectors(SectorStatus::BadSector), 41);
    EXPECT_EQ(last.Sectors(SectorStatus::Finished), 1024 - 41);
    EXPECT_EQ(sink.readsBegun, sink.readsEnded);
    EXPECT_EQ(sink.readsOpen, 1);
}

// The figures the export leaves when its passes have ended, which the window keeps beside
// the map, tell the rescue: what was rescued, what stayed bad and, after a stop in the
// passes, what is still to trim or scrape; not a copy without errors.
TEST_F(RescueExportTest, TheLastFiguresOfARescueTellWhatStayedBad) {
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped after 20 reads" : "to the end");
        faulty.reads.clear();
        faulty.bytes = PatternBytes(0, 1024 * 512);
        faulty.badSectors.clear();
        for (std::int64_t s = 100; s < 104; ++s) faulty.badSectors.insert(s);
        faulty.badSectors.insert(600);
        ExportRequest request;
        request.sourcePath = faulty.sourcePath;
        request.outputPath = dir.File(stopped ? "stopped.bin" : "out.bin");
        list.Clear();
        request.rows.push_back({"1", 0, RowRegion(list, (AddRow(0, 512), 0))});
        request.rows.push_back({"2", 0, RowRegion(list, (AddRow(512, 512), 1))});
        RecordingSink sink;
        if (stopped) sink.stop = [this] { return faulty.reads.size() >= 20; };  // while trimming
        ExportJob job(request, faulty, SystemFileSystemInfo(), sink);
        ASSERT_TRUE(job.Prepare());

        job.Run();

        ASSERT_FALSE(sink.figures.empty());
        const ExportFigures& last = sink.figures.back();
        EXPECT_TRUE(last.rescuing);
        EXPECT_EQ(last.domainSectors, 1024);
        EXPECT_EQ(
            last.rescuedSectors + last.nonTriedSectors + last.toTrimSectors + last.toScrapeSectors + last.badSectors,
            1024);
        EXPECT_EQ(last.reads, job.report().reads);
        EXPECT_EQ(last.failedReads, job.report().failedReads);
        EXPECT_GT(last.failedReads, 0);
        if (stopped) {
            EXPECT_TRUE(job.report().stopped);
            EXPECT_GT(last.toTrimSectors + last.toScrapeSectors, 0);
            continue;
        }
        EXPECT_EQ(last.badSectors, 5);
        EXPECT_EQ(last.badAreas, 2);
        EXPECT_EQ(last.rescuedSectors, 1024 - 5);
        EXPECT_EQ(last.rowsDone, 2);
        EXPECT_EQ(last.leftMs, 0u);
    }
}

std::string Sha256Of(const std::vector<std::uint8_t>& bytes, const TempDir& dir) {
    const std::string path = dir.File("hash-input");
    WriteFileBytes(path, bytes);
    return RunShell("sha256sum < " + ShellQuoted(path) + " | cut -c1-64").output;
}

// The hash log checks with sha256sum, and the report's digests are those of the bytes in
// the output, whether they streamed in order or were read back (an output that held data,
// a failing source written out of order).
TEST_F(RescueExportTest, HashLogAndReportHoldTheDigestsOfTheBytesAsWritten) {
    if (!HaveProgram("sha256sum")) GTEST_SKIP() << "sha256sum is not installed";
    main.ExportExtra.existingOutputs = ExistingOutput::Append;
    struct Case {
        const char* name;
        std::set<std::int64_t> bad;
        std::int64_t heldBytes;  // in the output before the export
    };
    const std::vector<Case> cases = {
        {"healthy source, new output", {}, 0},
        {"output that held data", {}, 1000},
        {"failing source", {3, 4, 200}, 0},
    };
    const std::vector<Row> rows = {{0, 64}, {100, 128}, {1020, 8}};  // the last runs past the end
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        faulty.bytes = PatternBytes(0, 1024 * 512);
        faulty.badSectors = c.bad;
        const std::string folder = dir.File(std::string("case") + std::to_string(&c - cases.data()));
        std::filesystem::create_directory(folder);
        const std::string out = folder + "/out.bin";
        if (c.heldBytes > 0)
            WriteFileBytes(out, std::vector<std::uint8_t>(static_cast<std::size_t>(c.heldBytes), 0x5A));
        main.ExportExtra.hashLogPath = folder + "/out.sha256";
        main.ExportExtra.reportPath = folder + "/report.csv";
        list.Clear();
        AddRows(rows);

        main.ExportMerged(out);

        EXPECT_EQ(RunShell("cd " + ShellQuoted(folder) + " && sha256sum -c out.sha256").status, 0)
            << ReadFileText(folder + "/out.sha256");
        const std::string csv = ReadFileText(folder + "/report.csv");
        EXPECT_EQ(csv.rfind("\xEF\xBB\xBF", 0), 0u);
        std::int64_t offset = c.heldBytes;
        for (const Row& row : rows) {
            auto bytes = Expected(row);
            bytes.resize(static_cast<std::size_t>(std::min<std::int64_t>(row.sectors, 1024 - row.start) * 512));
            EXPECT_THAT(csv, HasSubstr("," + std::to_string(offset) + "," + std::to_string(bytes.size()) + ","));
            EXPECT_THAT(csv, HasSubstr(Sha256Of(bytes, dir)));
            offset += static_cast<std::int64_t>(bytes.size());
        }
        if (!c.bad.empty()) {
            EXPECT_THAT(csv, HasSubstr(",2,3-4,"));
            EXPECT_THAT(csv, HasSubstr(",1,200-200,"));
        }
    }
}

// The log may be kept away from the outputs: sha256sum -c passes in the log's folder, for
// outputs with Chinese names in a folder of their own.
TEST_F(RescueExportTest, HashLogKeptElsewhereChecksInItsOwnFolder) {
    if (!HaveProgram("sha256sum")) GTEST_SKIP() << "sha256sum is not installed";
    faulty.bytes = PatternBytes(0, 256 * 512);
    const std::string outputs = dir.File("输出/子目录");
    const std::string logs = dir.File("日志");
    std::filesystem::create_directories(outputs);
    std::filesystem::create_directories(logs);
    AddRows({{0, 16}, {64, 8}});
    main.ExportExtra.hashLogPath = logs + "/校验.sha256";

    main.ExportSeparately(outputs + "/分别.bin");

    const std::string log = ReadFileText(logs + "/校验.sha256");
    EXPECT_THAT(log, HasSubstr("  ../输出/子目录/分别_0.bin\n"));
    EXPECT_EQ(RunShell("cd " + ShellQuoted(logs) + " && sha256sum --strict -c 校验.sha256").status, 0) << log;
}

// A source imaged by ddrescue: what its map does not mark rescued is copied as it is, but
// the row keeps its mark, the report counts the sectors and our map marks them bad; every
// other sector of the rows is rescued in our map, also where rows overlap.
TEST_F(RescueExportTest, SectorsTheRescuedMapDoesNotMarkKeepTheirRowMarked) {
    faulty.bytes = PatternBytes(0, 1024 * 512);
    const std::string rescued = dir.File("image.map");
    WriteFileText(rescued,
                  "# Mapfile. Created by GNU ddrescue\n0x00000000  +  1\n"
                  "0x00000000  0x0000C800  +\n0x0000C800  0x00000800  -\n0x0000D000  0x00073000  +\n");
    struct Case {
        const char* name;
        std::vector<Row> rows;
        std::vector<bool> marks;
    } cases[] = {
        {"apart", {{0, 64}, {96, 32}}, {false, true}},
        {"overlapping", {{96, 32}, {112, 32}}, {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.File(std::string(c.name) + ".bin");
        main.ExportExtra.rescuedMapPath = rescued;
        main.ExportExtra.mapfilePath = out + ".map";
        host.messages.clear();
        list.Clear();
        AddRows(c.rows);

        const ExportReport report = main.ExportMerged(out);

        EXPECT_TRUE(ReadFileBytes(out) == ExpectedMerged(c.rows));
        EXPECT_EQ(Marks(), c.marks);
        EXPECT_EQ(report.rows[c.marks[0] ? 0 : 1].notRescuedSectors, 4);
        EXPECT_THAT(host.messages.at(0).text, HasSubstr("4 个扇区在 ddrescue 的映射文件中未标记为已救出"));
        ParsedMapfile parsed;
        MapfileError error;
        ASSERT_TRUE(ParseMapfile(ReadFileText(out + ".map"), parsed, error));
        for (const Row& row : c.rows)
            for (std::int64_t s = row.start; s < row.start + row.sectors; ++s)
                EXPECT_EQ(parsed.map.StatusAt(s),
                          s >= 100 && s < 104 ? SectorStatus::BadSector : SectorStatus::Finished)
                    << "sector " << s;
    }
}

// Sectors copied as the ddrescue image holds them stay so on every later run of the same
// export, whether the first run ended or was stopped: never zeros, never called unreadable.
TEST_F(RescueExportTest, SectorsCopiedAsTheyStandStaySoOnEveryLaterRun) {
    faulty.bytes = PatternBytes(0, 1024 * 512);
    const std::string rescued = dir.File("image.map");
    WriteFileText(rescued,
                  "# Mapfile. Created by GNU ddrescue\n0x00000000  +  1\n"
                  "0x00000000  0x0000C800  +\n0x0000C800  0x00000800  -\n0x0000D000  0x00073000  +\n");
    const std::vector<Row> rows = {{0, 64}, {96, 32}, {200, 16}};
    for (const bool stopFirst : {false, true}) {
        SCOPED_TRACE(stopFirst ? "first run stopped" : "first run whole");
        const std::string out = dir.File(stopFirst ? "stopped.bin" : "whole.bin");
        main.ExportExtra.rescuedMapPath = rescued;
        main.ExportExtra.mapfilePath = out + ".map";
        for (int run = 1; run <= 3; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            host.messages.clear();
            list.Clear();
            AddRows(rows);
            faulty.reads.clear();
            if (stopFirst && run == 1) StopAfterReads(1);
            const ExportReport report = main.ExportMerged(out);
            faulty.onRead = nullptr;
            main.StopRequested = false;
            if (stopFirst && run == 1) {
                ASSERT_TRUE(report.stopped);
                continue;
            }

            EXPECT_TRUE(ReadFileBytes(out) == ExpectedMerged(rows));
            ASSERT_FALSE(host.messages.empty());
            EXPECT_THAT(host.messages[0].text,
                        HasSubstr("4 个扇区在 ddrescue 的映射文件中未标记为已救出（按原样复制）"));
            // The rows' lines, before the note on the mapfile (which says what a resume rereads).
            const std::string& text = host.messages[0].text;
            EXPECT_THAT(text.substr(0, text.find("映射文件：")), ::testing::Not(HasSubstr("无法读取")));
            ParsedMapfile parsed;
            MapfileError error;
            ASSERT_TRUE(ParseMapfile(ReadFileText(out + ".map"), parsed, error));
            for (const Row& row : rows)
                for (std::int64_t s = row.start; s < row.start + row.sectors; ++s)
                    EXPECT_EQ(parsed.map.StatusAt(s),
                              s >= 100 && s < 104 ? SectorStatus::BadSector : SectorStatus::Finished)
                        << "sector " << s;
        }
    }
}

// The window keeps a map beside the output only once a read has failed, names it, and
// the next export to that output offers to resume it.
TEST_F(RescueExportTest, WindowKeepsAMapBesideTheOutputOnceAReadFailsAndOffersToResumeIt) {
    main.ExportExtra.mapfileBesideOutput = true;
    faulty.bytes = PatternBytes(0, 1024 * 512);
    AddRows({{0, 64}, {100, 64}});
    main.ExportMerged(dir.File("healthy.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("healthy.bin.map")));

    faulty.badSectors = {120};
    faulty.reads.clear();
    list.Clear();
    AddRows({{0, 64}, {100, 64}});
    host.messages.clear();
    StopAfterReads(3);
    main.ExportMerged(dir.File("out.bin"));
    ASSERT_TRUE(std::filesystem::exists(dir.File("out.bin.map")));
    ASSERT_FALSE(host.messages.empty());
    EXPECT_THAT(host.messages.back().text, HasSubstr(dir.File("out.bin.map")));

    faulty.onRead = nullptr;
    const ExportReport resumed = main.ExportMerged(dir.File("out.bin"));

    // 继续 is the question's default.
    ASSERT_EQ(host.optionsShown.size(), 3u);
    EXPECT_EQ(host.optionsShown[2].resumeMap, dir.File("out.bin") + ".map");
    EXPECT_TRUE(host.questions.empty());
    EXPECT_TRUE(resumed.resumed);
    EXPECT_TRUE(ReadFileBytes(dir.File("out.bin")) == ExpectedMerged({{0, 64}, {100, 64}}));
    // The resume takes the rows its map records; the row still unreadable keeps its tick.
    EXPECT_EQ(Marks(), (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace k2f::testing
