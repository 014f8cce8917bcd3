/*
 * Compares digests, hash log lines, CSV reports and lists of unreadable sectors with fixed
 * expected values or with an outside program. The digest tests feed the same message in several
 * chunk sizes, since the result must not depend on how the bytes arrive. The hash log and CSV
 * tests write real files in a temporary folder and let sha256sum or Python read them, and are
 * skipped where that program is not installed. The span tests build a small sector map and ask for
 * the sectors of a region that were not read.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "export/RescueReport.h"
#include "system/Sha256.h"
#include "tests/testing/FailingDisk.h"
#include "tests/testing/TempDir.h"

namespace k2f {
namespace {

using testing::RunShell;
using testing::ShellQuoted;
using testing::TempDir;

std::string DigestOf(const std::string& bytes, std::size_t chunk) {
    Sha256 hash;
    // The substr call cuts the last piece to what is left, so the message length need not be a
    // multiple of the chunk. An empty message makes no Update call at all. The chunk must not be
    // 0, or the loop would not advance.
    for (std::size_t at = 0; at < bytes.size(); at += chunk) hash.Update(std::string_view(bytes).substr(at, chunk));
    auto digest = hash.Finish();
    // "failed" can never equal 64 hex digits, so a Finish without a digest shows up as a plain
    // mismatch in the caller's comparison.
    return digest ? HexDigest(*digest) : "failed";
}

struct VectorCase {
    const char* name;
    std::string message;
    const char* digest;  // FIPS 180-2 examples and the empty message
};

class Sha256VectorTest : public ::testing::TestWithParam<VectorCase> {};

TEST_P(Sha256VectorTest, GivesTheStandardDigestInAnyChunks) {
    // SHA-256 works on 64-byte blocks: pieces of 63 keep crossing block borders, pieces of 64 fit
    // them exactly, and 1 << 20 is more than the longest message, which then arrives in one call.
    for (std::size_t chunk :
         {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{1000}, std::size_t{1} << 20}) {
        EXPECT_EQ(DigestOf(GetParam().message, chunk), GetParam().digest) << "chunks of " << chunk;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Sha256VectorTest,
    ::testing::Values(VectorCase{"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                      VectorCase{"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
                      VectorCase{"TwoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                                 "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
                      VectorCase{"MillionA", std::string(1000000, 'a'),
                                 "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Sha256Test, FinishStartsAFreshHash) {
    Sha256 hash;
    hash.Update("abc");
    // This Finish ends the "abc" hash and its digest is dropped. The next one follows without an
    // Update, so it must give the digest of the empty message, with nothing left over from "abc".
    ASSERT_TRUE(hash.Finish());
    EXPECT_EQ(HexDigest(*hash.Finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// The outputs' hash log, checked by sha256sum itself in the outputs' folder; names that
// sha256sum must escape are among them. A changed output then fails the check.
TEST(HashLogTest, Sha256sumChecksEveryOutput) {
    if (!testing::HaveProgram("sha256sum")) GTEST_SKIP() << "sha256sum is not installed";
    TempDir dir;
    const std::vector<std::string> names = {"merged.bin", "part_0.bin",       "有 空格 #1.bin", "back\\slash",
                                            "line\nfeed", "carriage\rreturn", " leading space"};
    // The fixed seed gives the same bytes on every run. Sizes run from 1 to 5000, so no output is
    // empty.
    std::mt19937 random(7);
    std::string log;
    for (const std::string& name : names) {
        std::string bytes(1 + random() % 5000, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        testing::WriteFileText(dir.File(name), bytes);
        Sha256 hash;
        hash.Update(bytes);
        log += FormatHashLogLine(*hash.Finish(), name);
    }
    testing::WriteFileText(dir.File("outputs.sha256"), log);
    // The names in the log are relative, hence the cd into its folder. Without --strict, sha256sum
    // only warns about a badly formed line as long as others are good, and a wrongly escaped name
    // could pass unnoticed.
    auto check = RunShell("cd " + ShellQuoted(dir.Path().string()) + " && sha256sum -c --strict outputs.sha256 2>&1");
    EXPECT_EQ(check.status, 0) << check.output;
    // The file behind an escaped name is the one changed. As the log passed just before, the
    // failure now comes from the new content.
    testing::WriteFileText(dir.File("line\nfeed"), "changed");
    auto changed = RunShell("cd " + ShellQuoted(dir.Path().string()) + " && sha256sum -c --strict outputs.sha256 2>&1");
    EXPECT_NE(changed.status, 0) << changed.output;
}

// Each output is named from the log's folder, so sha256sum -c passes there wherever the
// outputs are.
TEST(HashLogTest, NamesEachOutputFromTheLogsFolder) {
    struct Case {
        const char* output;
        const char* log;
        const char* name;
    };
    // The name climbs from the log's folder to the deepest shared folder, then goes down to the
    // output: from /data/x/y/z to /data/a/b/c.bin is three steps up to /data, then a/b/c.bin. A
    // drive or a //server/share counts as a root, and between two different roots the full path is
    // kept.
    const std::vector<Case> cases = {
        {"/data/out/merged.bin", "/data/out/merged.sha256", "merged.bin"},
        {"/data/out/子目录/合并.bin", "/data/out/hash.sha256", "子目录/合并.bin"},
        {"/data/out/merged.bin", "/data/logs/hash.sha256", "../out/merged.bin"},
        {"/data/a/b/c.bin", "/data/x/y/z/h.sha256", "../../../a/b/c.bin"},
        {"/merged.bin", "/logs/h.sha256", "../merged.bin"},
        {"/out/merged.bin", "/h.sha256", "out/merged.bin"},
        {"/data/out", "/data/out/h.sha256", "../out"},  // a name that is also the log's folder's
        {"C:/恢复/合并.bin", "C:/恢复/h.sha256", "合并.bin"},
        {"c:/恢复/合并.bin", "C:/日志/h.sha256", "../恢复/合并.bin"},  // drive letters in either case
        {"D:/恢复/合并.bin", "C:/恢复/h.sha256", "D:/恢复/合并.bin"},  // another drive: no way there
        {"//server/share/o.bin", "//server/share/logs/h.sha256", "../o.bin"},
        {"//server/other/o.bin", "//server/share/h.sha256", "//server/other/o.bin"},
        {"//server/share/o.bin", "C:/h.sha256", "//server/share/o.bin"},
    };
    for (const Case& c : cases) EXPECT_EQ(HashLogName(c.output, c.log), c.name) << c.output << " from " << c.log;
}

// --- CSV report ---------------------------------------------------------------------------

Sha256Digest Digest(std::uint8_t fill) {
    Sha256Digest digest;
    digest.fill(fill);
    return digest;
}

TEST(RescueReportTest, WritesOneQuotedLinePerRowAfterABomAndAHeader) {
    // The figures agree with 512-byte sectors. Row 2 has 32 sectors, so 16384 bytes, and its last
    // sector is 4096 + 32 - 1 = 4127. Row 3 has 8 sectors, 4096 bytes, of which 1024 were written
    // and 3072 lie past the source's end.
    std::vector<ReportRow> rows(3);
    rows[0] = {1, 2048, 16, "/out/merged.bin", 0, 8192, 0, {}, Digest(0xAB), RowOutcome::Complete};
    rows[1] = {2,
               4096,
               32,
               "/out/a,b \"c\".bin",
               8192,
               16384,
               0,
               {{4100, 4107}, {4127, 4127}},
               Digest(0x01),
               RowOutcome::Unreadable};
    rows[2] = {7, 9000, 8, "/out/line\nbreak\r.bin", 24576, 1024, 3072, {}, std::nullopt, RowOutcome::Stopped};
    std::string ab;
    for (int i = 0; i < 32; ++i) ab += "ab";
    std::string one;
    for (int i = 0; i < 32; ++i) one += "01";
    // Spans are inclusive, so 4100-4107 and 4127-4127 make 8 + 1 = 9 unreadable sectors. A row
    // without spans or without a digest leaves that field empty but keeps its comma. Line breaks
    // inside a quoted name stay as they are, while rows end in CRLF.
    const std::string text =
        "\xEF\xBB\xBF"
        "序号,起始扇区,扇区数,输出文件,输出中的偏移,写入字节数,超出源末尾的字节数,不可读扇区数,不可读扇区,SHA-256,"
        "状态\r\n"
        "1,2048,16,/out/merged.bin,0,8192,0,0,," +
        ab +
        ",完整\r\n"
        "2,4096,32,\"/out/a,b \"\"c\"\".bin\",8192,16384,0,9,4100-4107 4127-4127," +
        one +
        ",有不可读扇区\r\n"
        "7,9000,8,\"/out/line\nbreak\r.bin\",24576,1024,3072,0,,,已停止，未写完\r\n";
    EXPECT_EQ(FormatRescueReport(rows), text);
}

// An independent CSV reader (Python's csv module) reads back every field as written.
TEST(RescueReportTest, ASpreadsheetReaderGetsTheFieldsBack) {
    if (!testing::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
    TempDir dir;
    std::vector<ReportRow> rows(1);
    rows[0] = {5, 1, 2, "C:\\导出\\\"x\",\ny.bin", 3, 4, 5, {{1, 1}}, Digest(0xFF), RowOutcome::PastEnd};
    testing::WriteFileText(dir.File("report.csv"), FormatRescueReport(rows));
    // The utf-8-sig codec drops the byte order mark, newline='' leaves line ends to the csv
    // module, and strict=True turns bad quoting into an error and so a non-zero exit. Printing
    // with repr keeps each row on one line even when a field holds a line break.
    testing::WriteFileText(dir.File("read.py"),
                           "import csv, sys\n"
                           "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                           "    for row in csv.reader(f, strict=True):\n"
                           "        print(repr(row))\n");
    auto read =
        RunShell("python3 " + ShellQuoted(dir.File("read.py")) + " " + ShellQuoted(dir.File("report.csv")) + " 2>&1");
    ASSERT_EQ(read.status, 0) << read.output;
    // Skips the header row, which ends at the first line break of the output.
    const std::string second = read.output.substr(read.output.find('\n') + 1);
    EXPECT_EQ(second, "['5', '1', '2', 'C:\\\\导出\\\\\"x\",\\ny.bin', '3', '4', '5', '1', '1-1', '" +
                          std::string(64, 'f') + "', '超出源末尾']");
}

// A region is given as start and count, but the expected spans hold first and last sector, both
// included.
struct SpanCase {
    const char* name;
    std::int64_t start;
    std::int64_t sectors;
    std::vector<SectorSpan> expected;
};

class UnreadableSpansTest : public ::testing::TestWithParam<SpanCase> {};

// Map of 100 sectors: finished but for 10-19 bad, 20-24 non-scraped, 40 bad, 60-99 non-tried.
TEST_P(UnreadableSpansTest, ListsEverySectorNotFinished) {
    // Order matters: the large finished range goes in first and the failed areas are then set over
    // it. Sectors 60-99 are left as the new map has them.
    RescueMap map(100);
    map.Set(0, 60, SectorStatus::Finished);
    map.Set(10, 10, SectorStatus::BadSector);
    map.Set(20, 5, SectorStatus::NonScraped);
    map.Set(40, 1, SectorStatus::BadSector);
    EXPECT_EQ(UnreadableSpans(map, GetParam().start, GetParam().sectors), GetParam().expected);
}

// Neighbouring failed statuses join into one span, so 10-19 and 20-24 give 10-24. Sectors beyond
// the map count as not read: 60 sectors from 50 end at 109, and 60-99 joins 100-109. The region
// from 15 with 26 sectors ends at 40, which cuts the first span but keeps sector 40.
INSTANTIATE_TEST_SUITE_P(Cases, UnreadableSpansTest,
                         ::testing::Values(SpanCase{"Healthy", 0, 10, {}},
                                           SpanCase{"FailedStatusesJoin", 0, 60, {{10, 24}, {40, 40}}},
                                           SpanCase{"CutToTheRegion", 15, 26, {{15, 24}, {40, 40}}},
                                           SpanCase{"NonTriedAndBeyondTheMap", 50, 60, {{60, 109}}},
                                           SpanCase{"WhollyBeyond", 200, 3, {{200, 202}}},
                                           SpanCase{"Empty", 10, 0, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace k2f
