// Sizing rows by their files' structure beside pread-ing the same byte ranges, in one run
// on one warm image: 100,000 small files (PNG, GIF, gzip and ZIP in turn, 1 to 2 KiB), each
// at its own offset, some at odd ones. Target: the sizing within 1.5 × the reads. The sizing
// runs as the program runs it, on the machine's cores; its figure on one thread and per
// format show where the time goes (inflating, which the verdict 完整 needs).
//
//   bench_structure_sizing [FILES] [WORK_DIR] [THREADS]  (default 100,000 files in /tmp, the
//   program's own choice of threads)
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/StructureSizing.h"
#include "diskio/RawIo.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// PNG stores its lengths and CRCs with the high byte first, unlike the gzip and ZIP fields that Le
// writes.
void Be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Le(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The contents depend on size and seed alone, so each run builds the same image. The first term
// repeats every 61 bytes and the second every 5, so the whole repeats every 305 bytes and gives
// deflate matches to find. With seed 3, byte 5 is (35 + 3) % 61 + 3 = 41.
std::vector<std::uint8_t> Payload(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7 + seed) % 61 + (i % 5 == 0 ? seed : 0));
    return bytes;
}

std::vector<std::uint8_t> Deflated(const std::vector<std::uint8_t>& data) {
    uLongf size = compressBound(data.size());
    std::vector<std::uint8_t> out(size);
    z_stream z{};
    // Negative window bits ask zlib for raw deflate without its own header and checksum, because
    // the gzip and ZIP cases of MakeFile write their own framing around the stream.
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void PngChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    Be32(out, static_cast<std::uint32_t>(data.size()));
    // Taken after the length field, since a PNG chunk's CRC covers the type and the data but not
    // the length. For the empty IEND it therefore covers the four type bytes alone.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    Be32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

std::vector<std::uint8_t> MakeFile(int kind, std::uint32_t seed) {
    // The payload is 1000 to 1899 bytes long; seed 950 gives 1000 + 50 = 1050. With the framing of
    // any kind the file still fits its slot in the image.
    const std::vector<std::uint8_t> data = Payload(1000 + seed % 900, seed);
    std::vector<std::uint8_t> out;
    switch (kind) {
        case 0: {  // PNG: IHDR, IDAT, IEND
            out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
            PngChunk(out, "IHDR", {0, 0, 0, 16, 0, 0, 0, 16, 8, 0, 0, 0, 0});
            // The payload goes in as it is, not as a zlib stream, so this file is whole by its
            // chunks and their CRCs and not as a picture that decodes.
            PngChunk(out, "IDAT", data);
            PngChunk(out, "IEND", {});
            break;
        }
        case 1: {  // GIF: screen, one image of 255-byte sub-blocks, trailer
            const char* head = "GIF89a";
            out.insert(out.end(), head, head + 6);
            Le(out, 16, 2), Le(out, 16, 2), out.push_back(0), out.push_back(0), out.push_back(0);
            out.push_back(0x2C), Le(out, 0, 4), Le(out, 16, 2), Le(out, 16, 2), out.push_back(0), out.push_back(8);
            // Each sub-block starts with its length in one byte, hence at most 255 data bytes. A
            // payload of 1000 bytes becomes three blocks of 255 and one of 235; the zero length
            // written after the loop ends the list.
            for (std::size_t at = 0; at < data.size(); at += 255) {
                const std::size_t n = std::min<std::size_t>(255, data.size() - at);
                out.push_back(static_cast<std::uint8_t>(n));
                out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                           data.begin() + static_cast<std::ptrdiff_t>(at + n));
            }
            out.push_back(0), out.push_back(0x3B);
            break;
        }
        case 2: {  // gzip member
            out = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
            const std::vector<std::uint8_t> packed = Deflated(data);
            out.insert(out.end(), packed.begin(), packed.end());
            // The gzip trailer describes the data before compression: its CRC-32, then its size,
            // both little-endian.
            Le(out, crc32(0, data.data(), static_cast<uInt>(data.size())), 4);
            Le(out, data.size(), 4);
            break;
        }
        default: {  // ZIP of one deflated entry
            const std::vector<std::uint8_t> packed = Deflated(data);
            const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
            // The local header is 30 fixed bytes followed by the 5-byte name, so the deflated data
            // starts at byte 35. Flags are 0, so CRC and both sizes must be right here and no data
            // descriptor follows.
            Le(out, 0x04034B50, 4), Le(out, 20, 2), Le(out, 0, 2), Le(out, 8, 2), Le(out, 0, 4), Le(out, crc, 4);
            Le(out, packed.size(), 4), Le(out, data.size(), 4), Le(out, 5, 2), Le(out, 0, 2);
            out.insert(out.end(), {'a', '.', 'b', 'i', 'n'});
            out.insert(out.end(), packed.begin(), packed.end());
            // Offsets inside a ZIP count from its own first byte. This one, and the 0 given for
            // the local header, therefore hold wherever the file is placed in the image.
            const std::size_t central = out.size();
            Le(out, 0x02014B50, 4), Le(out, 20, 2), Le(out, 20, 2), Le(out, 0, 2), Le(out, 8, 2), Le(out, 0, 4);
            Le(out, crc, 4), Le(out, packed.size(), 4), Le(out, data.size(), 4), Le(out, 5, 2), Le(out, 0, 2);
            Le(out, 0, 2), Le(out, 0, 2), Le(out, 0, 2), Le(out, 0, 4), Le(out, 0, 4);
            out.insert(out.end(), {'a', '.', 'b', 'i', 'n'});
            // Must be taken before the end record is appended: 46 fixed bytes plus the 5-byte
            // name, 51 in all.
            const std::size_t directory = out.size() - central;
            Le(out, 0x06054B50, 4), Le(out, 0, 2), Le(out, 0, 2), Le(out, 1, 2), Le(out, 1, 2);
            Le(out, directory, 4), Le(out, central, 4), Le(out, 0, 2);
            break;
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace k2f;
    const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
    const std::string work = argc > 2 ? argv[2] : "/tmp";
    const std::string image = work + "/k2f-bench-structure.img";

    // The image: each file in a slot of 2.5 KiB, every third at an odd offset within it.
    struct Range {
        std::int64_t offset;
        std::size_t length;
        int kind;
    };
    std::vector<Range> ranges;
    {
        // The whole image is built in memory, about 256 MB for 100,000 files. The enclosing block
        // releases it before anything is timed.
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < files; ++i) {
            const std::vector<std::uint8_t> file = MakeFile(i % 4, static_cast<std::uint32_t>(i));
            const std::size_t slot = bytes.size();
            // Slots are 2560 bytes, five sectors of 512, so files without a shift start on a
            // sector boundary. For i = 2 the slot is 5120 and the shift 77 + 2, which puts the
            // file at 5199.
            const std::size_t at = slot + (i % 3 == 2 ? 77 + i % 200 : 0);
            bytes.resize(at, 0xA5);
            bytes.insert(bytes.end(), file.begin(), file.end());
            ranges.push_back({static_cast<std::int64_t>(at), file.size(), i % 4});
            // Pads to the end of the slot with a byte other than the one before the file. The
            // added term is 0 when the file fits; otherwise it keeps the present size, so the
            // resize cannot cut a file short.
            bytes.resize(slot + 2560 + (bytes.size() > slot + 2560 ? bytes.size() - slot - 2560 : 0), 0x5A);
        }
        FILE* out = std::fopen(image.c_str(), "wb");
        // fclose belongs to the test because buffered bytes may reach the disk only then, and a
        // full disk can show up as its failure.
        if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
            std::fclose(out) != 0) {
            std::fprintf(stderr, "bench: cannot write %s\n", image.c_str());
            return 2;
        }
    }

    // Warm: both read every range once before the timed runs.
    const int fd = ::open(image.c_str(), O_RDONLY);
    std::vector<std::uint8_t> buffer(1 << 16);
    // kind -1: every file; else the files of that kind only.
    auto preadAll = [&](int kind) {
        std::size_t total = 0;
        for (const Range& r : ranges)
            if (kind < 0 || r.kind == kind)
                total += static_cast<std::size_t>(::pread(fd, buffer.data(), r.length, r.offset));
        return total;
    };
    std::string why;
    const auto source = SourceRanges::Open(SystemRawIo(), image, why);
    if (!source) {
        std::fprintf(stderr, "bench: %s\n", why.c_str());
        return 2;
    }
    // threads 0: as the program sizes, on the machine's cores (at most 8).
    const unsigned chosen = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 0;
    unsigned threads = chosen;
    // Rows carry just a number, counted from 1, and an offset; the length is left for SizeRows to
    // find. `threads` is captured by reference, so setting it later changes what the next call
    // uses. Building the rows happens inside the timed call and counts towards the sizing.
    auto sizeAll = [&](int kind) {
        std::vector<RowStructure> rows;
        rows.reserve(ranges.size());
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            if (kind >= 0 && ranges[i].kind != kind) continue;
            RowStructure row;
            row.number = static_cast<std::int32_t>(i + 1);
            row.offset = ranges[i].offset;
            rows.push_back(std::move(row));
        }
        SizingCallbacks callbacks;
        callbacks.threads = threads;
        SizeRows(*source, rows, callbacks);
        return rows;
    };
    preadAll(-1);
    const std::vector<RowStructure> check = sizeAll(-1);
    std::size_t wrong = 0;
    // Rows are compared with ranges by index, which works because kind -1 skips none. A file
    // counts as right only if it is complete, has exactly the length written and is not reported
    // as embedded in another.
    for (std::size_t i = 0; i < ranges.size(); ++i)
        if (check[i].finding.verdict != structure::Verdict::Complete || check[i].finding.length != ranges[i].length ||
            check[i].embeddedIn != 0)
            ++wrong;

    // Best of three of each, the reads and the sizing in turn.
    auto measure = [&](int kind, double best[2]) {
        best[0] = best[1] = 1e9;
        for (int round = 0; round < 3; ++round) {
            auto start = std::chrono::steady_clock::now();
            preadAll(kind);
            best[0] = std::min(best[0], Seconds(start));
            start = std::chrono::steady_clock::now();
            sizeAll(kind);
            best[1] = std::min(best[1], Seconds(start));
        }
    };
    double all[2], one[2];
    measure(-1, all);
    // From here on sizeAll runs on one thread, for the next measure and for the figures per kind
    // below.
    threads = 1;

    measure(-1, one);
    // The load is only printed; where the file is absent or does not parse, zeros stand in and the
    // run goes on.
    double load[3] = {0, 0, 0};
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = load[1] = load[2] = 0;
        std::fclose(f);
    }
    // The target is judged on the first measurement, so a THREADS argument also changes what
    // decides the exit code.
    const double ratio = all[1] / all[0];
    std::printf(
        "structure sizing, %d small files on a warm image (best of 3); %u cores, load average %.2f %.2f %.2f:\n", files,
        std::thread::hardware_concurrency(), load[0], load[1], load[2]);
    std::printf("  pread of the same byte ranges  %.3f s\n", all[0]);
    std::printf("  sized by their structure       %.3f s   %.2f x   (target <= 1.50 x)\n", all[1], ratio);
    std::printf("  the same on one thread         %.3f s   %.2f x   (pread in that round %.3f s)\n", one[1],
                one[1] / one[0], one[0]);
    // Where the time goes on one thread: inflating costs more than the reads.
    static const char* const kKinds[] = {"PNG (chunk CRCs)", "GIF (no checksum)", "gzip (inflated, CRC)",
                                         "ZIP (inflated, CRC)"};
    std::printf("  pread per file %.2f us; sized per file on one thread:\n", all[0] * 1e6 / files);
    for (int kind = 0; kind < 4; ++kind) {
        double best[2];
        measure(kind, best);
        // The divisor is the number of files of this kind, since kinds go round by i % 4: of 10
        // files, kind 0 has 13 / 4 = 3 and kind 3 has 10 / 4 = 2.
        std::printf("    %-22s %.2f us\n", kKinds[kind], best[1] * 1e6 / ((files + 3 - kind) / 4));
    }
    ::close(fd);
    std::remove(image.c_str());
    if (wrong != 0) std::printf("  %zu files were not found whole\n", wrong);
    // Exit 0 needs both every file found whole and the target met; 1 means either failed, while 2
    // is kept for an image that could not be written or opened.
    return wrong == 0 && ratio <= 1.5 ? 0 : 1;
}
