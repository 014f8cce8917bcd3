/*
 * Tests Identify, which tells from the bytes at the start of a source what type of file lies
 * there, how long it is and whether it is whole. The RealFiles fixture loads the files named in a
 * manifest once for the suite; its tests then add tails, cut, change or block bytes and compare
 * the Finding with what was done. Bytes in memory go through IdentifyBytes, while UnreadableFrom
 * stands in for a failing disk and counts reads. Without K2F_STRUCTURE_FILES nothing is loaded and
 * the fixture's tests are skipped; the plain FileStructure tests need no made files.
 */
#include "structure/FileStructure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/testing/TempDir.h"

namespace k2f::structure {
namespace {

using k2f::testing::ReadFileBytes;

// Also called with an empty vector, whose data() may be null, so the size of 0 is what says there
// is nothing to read.
Finding IdentifyBytes(const std::vector<std::uint8_t>& bytes) {
    MemoryRanges source(bytes.data(), bytes.size());
    return Identify(source);
}

std::vector<std::uint8_t> Noise(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& b : bytes) {
        // The arithmetic wraps at 32 bits and the same seed gives the same bytes, so a failure can
        // be repeated. The top byte is taken because the low bits of such a generator repeat
        // quickly: the lowest one merely alternates.
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

// Takes its first argument by value, so the copy grows and the shared bytes in files_ stay as
// loaded.
std::vector<std::uint8_t> Joined(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct MadeFile {
    std::string name;
    std::string type;
    std::vector<std::uint8_t> bytes;
};

// Real files of every format, made when the tests are built by Debian's tools and by hand
// where Debian has no writer (tests/structure/make_files.py).
class RealFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
#ifdef K2F_STRUCTURE_FILES
        std::ifstream manifest(Folder() + "/manifest");
        std::string name, type;
        // The manifest is read as pairs of words, so neither a name nor a type may contain a
        // space. The name "missing" turns the second word into a tool: "missing zip" loads no file
        // and adds zip to missing_. A manifest that cannot be opened ends the loop at once and
        // leaves files_ empty.
        while (manifest >> name >> type) {
            if (name == "missing")
                missing_.push_back(type);
            else
                files_.push_back({name, type, ReadFileBytes(Folder() + "/" + name)});
        }
#endif
    }
    static void TearDownTestSuite() { files_.clear(); }
    void SetUp() override {
        // A skip in SetUp keeps the test's body from running. Files lacking for want of a single
        // tool are only printed, and the rest are still tested.
        if (files_.empty()) GTEST_SKIP() << "needs python3 to make the files";
        for (const std::string& tool : missing_) std::printf("[ skipped  ] files that need %s\n", tool.c_str());
    }
    static std::string Folder() {
#ifdef K2F_STRUCTURE_FILES
        return K2F_STRUCTURE_FILES;
#else
        return {};
#endif
    }
    // The pointer leads into files_ and holds until the suite is torn down. Null means the file
    // was not made, so callers skip it instead of failing.
    static const MadeFile* File(const std::string& name) {
        for (const MadeFile& file : files_)
            if (file.name == name) return &file;
        return nullptr;
    }

    static std::vector<MadeFile> files_;
    static std::vector<std::string> missing_;
};

std::vector<MadeFile> RealFiles::files_;
std::vector<std::string> RealFiles::missing_;

TEST_F(RealFiles, EachFileIsFoundWholeWhateverFollowsIt) {
    const std::vector<std::vector<std::uint8_t>> tails = {
        {}, Noise(5000, 7), std::vector<std::uint8_t>(5000, 0), std::vector<std::uint8_t>(3000, 0xFF)};
    for (const MadeFile& file : files_) {
        for (std::size_t t = 0; t < tails.size(); ++t) {
            const Finding found = IdentifyBytes(Joined(file.bytes, tails[t]));
            EXPECT_EQ(found.type, file.type) << file.name << " tail " << t;
            EXPECT_EQ(found.verdict, Verdict::Complete)
                << file.name << " tail " << t << ": " << found.problem << " at " << found.brokenAt;
            // The tail must not count: a file of 1200 bytes followed by 5000 of noise still has
            // length 1200.
            EXPECT_EQ(found.length, file.bytes.size()) << file.name << " tail " << t;
        }
    }
}

TEST_F(RealFiles, AFileCutShortIsTruncatedWithinTheBytesThereAre) {
    for (const MadeFile& file : files_) {
        // A file of 1000 bytes is cut at 500 and at 999. The cut by one byte must stay last in the
        // list, since that is the one pop_back removes for a PDF.
        std::vector<std::size_t> cuts = {file.bytes.size() / 2, file.bytes.size() - 1};
        // An "%%EOF" needs no line end after it: a PDF one byte short is still whole.
        if (file.type == "PDF") cuts.pop_back();
        for (std::size_t cut : cuts) {
            const std::vector<std::uint8_t> part(file.bytes.begin(),
                                                 file.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
            const Finding found = IdentifyBytes(part);
            EXPECT_EQ(found.verdict, Verdict::Truncated) << file.name << " cut at " << cut;
            // Sizes stored in the file may point past the cut, but neither the place nor the
            // length reported may do so.
            EXPECT_LE(found.brokenAt, cut) << file.name;
            EXPECT_LE(found.length, cut) << file.name;
            EXPECT_FALSE(found.problem.empty()) << file.name;
        }
    }
}

// A source whose bytes from `bad` on cannot be read, as a failing disk's sector.
class UnreadableFrom : public ByteRangeSource {
public:
    // Keeps a reference, so the vector must outlive the source. bad may be at most the vector's
    // size; equal to it, every byte can be read.
    UnreadableFrom(const std::vector<std::uint8_t>& bytes, std::uint64_t bad) : bytes_(bytes), bad_(bad) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    // Delivers the bytes before bad_ and sets the second value when that is fewer than asked. With
    // bad_ 100, a read of 20 at 90 gives 10 and true, and one at 100 gives 0 and true. Failed
    // reads count in reads but add nothing to bytesRead.
    Got ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) override {
        ++reads;
        if (offset >= bad_) return {0, true};
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, bad_ - offset));
        bytesRead += n;
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), n, out);
        return {n, n < count};
    }
    int reads = 0;
    std::uint64_t bytesRead = 0;

private:
    const std::vector<std::uint8_t>& bytes_;
    std::uint64_t bad_;
};

TEST_F(RealFiles, AStructureThatCrossesAnUnreadableAreaIsTruncatedThere) {
    for (const char* name : {"image.png", "archive.zip", "text.gz", "audio.ogg", "photo.jpg", "archive.7z"}) {
        const MadeFile* file = File(name);
        if (file == nullptr) continue;
        const std::vector<std::uint8_t> bytes = Joined(file->bytes, Noise(2000, 3));
        // The file's last three bytes and the noise are out of reach. In a file of 1000 bytes the
        // break must be reported at 997 exactly, not at the start of the structure that needed the
        // bytes.
        const std::uint64_t bad = file->bytes.size() - 3;
        UnreadableFrom source(bytes, bad);
        const Finding found = Identify(source);
        EXPECT_EQ(found.verdict, Verdict::Truncated) << name;
        EXPECT_EQ(found.brokenAt, bad) << name;
        // The exact message, "unreadable sector", so rewording it in the reader fails here.
        EXPECT_EQ(found.problem, "无法读取的扇区") << name;
    }
}

// A byte changed where only a checksum can tell: the walk finds the whole file, and the
// verdict names the place.
TEST_F(RealFiles, AChecksumThatDoesNotMatchMakesTheFileTruncatedAtItsPlace) {
    struct Case {
        const char* name;
        std::size_t fromEnd;  // the byte changed, counted back from the file's end
    } cases[] = {
        {"image.png", 20},     // inside the last IDAT, before IEND
        {"text.gz", 3},        // the trailer's length
        {"audio.ogg", 10},     // the last page's data
        {"archive.7z", 2},     // the end header
        {"archive4.rar", 10},  // the end-of-archive block's header
        {"archive5.rar", 3},
    };
    for (const Case& c : cases) {
        const MadeFile* file = File(c.name);
        if (file == nullptr) continue;
        std::vector<std::uint8_t> bytes = file->bytes;
        // Counts back from the size, so 20 in a file of 1000 bytes changes index 980, and fromEnd
        // must be at least 1. Flipping a bit guarantees a different value, whatever the byte was.
        bytes[bytes.size() - c.fromEnd] ^= 0x01;
        const Finding found = IdentifyBytes(bytes);
        EXPECT_EQ(found.verdict, Verdict::Truncated) << c.name;
        // Unlike a file cut short, this one keeps its full length although the verdict is
        // Truncated.
        EXPECT_EQ(found.length, bytes.size()) << c.name;
        EXPECT_NE(found.problem.find("CRC"), std::string::npos) << c.name << ": " << found.problem;
        EXPECT_LT(found.brokenAt, bytes.size()) << c.name;
    }
}

TEST_F(RealFiles, AZipEntryWhoseDataChangedFailsItsCrc) {
    const MadeFile* file = File("archive.zip");
    if (file == nullptr) GTEST_SKIP() << "needs zip";
    std::vector<std::uint8_t> bytes = file->bytes;
    // noise.bin is stored: its bytes follow its local header and name.
    const std::string name = "noise.bin";
    // The first match is the name in the local header, because a ZIP's central directory comes
    // after the entries.
    const auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
    ASSERT_NE(at, bytes.end());
    // Nine bytes for the name and 100 more land inside the entry's data, past a short extra field
    // if there is one. Stored data have no compressed stream to break, so the CRC alone can show
    // the change.
    at[static_cast<std::ptrdiff_t>(name.size()) + 100] ^= 0x40;
    const Finding found = IdentifyBytes(bytes);
    EXPECT_EQ(found.verdict, Verdict::Truncated);
    EXPECT_EQ(found.length, bytes.size());
    EXPECT_NE(found.problem.find("noise.bin"), std::string::npos) << found.problem;
}

TEST_F(RealFiles, AThumbnailInsideAPhotoIsAFileOfItsOwnWhereItLies) {
    const MadeFile* photo = File("thumbnail.jpg");
    const MadeFile* thumb = File("pair.mpo");
    if (photo == nullptr || thumb == nullptr) GTEST_SKIP() << "needs convert";
    const std::vector<std::uint8_t> small = ReadFileBytes(Folder() + "/thumb.jpg");
    for (const MadeFile* file : {photo, thumb}) {
        // Starts at 2 to step over the outer photo's own start marker, which could otherwise match
        // at once.
        const auto at = std::search(file->bytes.begin() + 2, file->bytes.end(), small.begin(), small.begin() + 4);
        ASSERT_NE(at, file->bytes.end()) << file->name;
        // Runs on to the end of the outer file, so what follows the inner picture acts as a tail
        // and the length must come out as that of the small file.
        const std::vector<std::uint8_t> inner(at, file->bytes.end());
        const Finding found = IdentifyBytes(inner);
        EXPECT_EQ(found.type, "JPEG") << file->name;
        EXPECT_EQ(found.verdict, Verdict::Complete) << file->name;
        EXPECT_EQ(found.length, small.size()) << file->name;
    }
}

TEST(FileStructure, TheProgramItselfIsAWholeElfFile) {
    // On Linux this path is the running test program, an ELF file that is there without any tool
    // to make it.
    const std::vector<std::uint8_t> self = ReadFileBytes("/proc/self/exe");
    ASSERT_FALSE(self.empty());
    const Finding found = IdentifyBytes(Joined(self, Noise(4096, 9)));
    EXPECT_EQ(found.type, "ELF");
    EXPECT_EQ(found.verdict, Verdict::Complete) << found.problem;
    EXPECT_EQ(found.length, self.size());
}

TEST(FileStructure, BytesNoReaderKnowsAreUnrecognised) {
    // The last three are bare signatures: with nothing behind them they must give no type at all,
    // rather than a truncated file.
    const std::vector<std::vector<std::uint8_t>> inputs = {{},
                                                           Noise(4096, 1),
                                                           std::vector<std::uint8_t>(4096, 0),
                                                           std::vector<std::uint8_t>(4096, 0xFF),
                                                           {'M', 'Z'},
                                                           {'P', 'K', 3, 4},
                                                           {0xFF, 0xD8}};
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const Finding found = IdentifyBytes(inputs[i]);
        EXPECT_EQ(found.verdict, Verdict::Unrecognised) << i;
        EXPECT_TRUE(found.type.empty()) << i;
        EXPECT_EQ(std::string(VerdictText(found.verdict)), "未识别");
    }
}

// A reader asks for what its structure needs: a long file's entropy data are scanned once,
// a small file costs one small read.
// A deflate stream's end is found by inflating it, so the inflating must not ask for more
// than the bytes in hand before it needs them.
TEST_F(RealFiles, ASmallFileIsReadInFewReads) {
    for (const MadeFile& file : files_) {
        // Larger files are left out so that a single read of at most 4096 bytes can hold the whole
        // structure.
        if (file.bytes.size() > 4000) continue;
        const std::vector<std::uint8_t> bytes = Joined(file.bytes, std::vector<std::uint8_t>(1 << 20, 0));
        // With bad at the end nothing is unreadable, and the source serves only to count. The
        // mebibyte of zeros gives a reader that asks for too much something to fetch, which
        // bytesRead would show.
        UnreadableFrom source(bytes, bytes.size());
        EXPECT_EQ(Identify(source).verdict, Verdict::Complete) << file.name;
        EXPECT_EQ(source.reads, 1) << file.name;
        EXPECT_LE(source.bytesRead, 4096u) << file.name;
    }
}

}  // namespace
}  // namespace k2f::structure
