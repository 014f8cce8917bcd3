#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "formats/PxtCodec.h"
#include "support/CodePage.h"
#include "tests/app/byte_sources.h"

namespace k2f::testing {
namespace {

using Fields = std::vector<std::string>;

struct Decoded {
    PxtDecodeResult result;
    std::vector<Fields> rows;
};

Decoded Decode(ByteSource& source, std::size_t piece) {
    Decoded out;
    out.result = DecodePxt(
        source, [&](std::span<const std::string_view> fields) { out.rows.emplace_back(fields.begin(), fields.end()); },
        piece);
    return out;
}

std::vector<std::uint8_t> BytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Every text read from memory and from a file in pieces of 1, 2 and 3 bytes, so that a
// CR LF, a tab or a GBK pair falls across the pieces.
TEST(PxtCodec, SplitsLinesAndFieldsWhereverThePiecesEnd) {
    struct Case {
        const char* name;
        std::string text;
        PxtStatus status;
        std::vector<Fields> rows;
    } cases[] = {
        {"CR LF",
         "WinHex Pos v2.1\r\n1\ta\tb\r\n2\t\xCA\xFD\xBE\xDD\r\n",
         PxtStatus::Ok,
         {{"1", "a", "b"}, {"2", "\xCA\xFD\xBE\xDD"}}},
        {"LF only, no end after the last", "WinHex Pos v2.1\n9\ta\n9\tb", PxtStatus::Ok, {{"9", "a"}, {"9", "b"}}},
        {"CR only", "WinHex Pos v2.1\r9\ta\r\r", PxtStatus::Ok, {{"9", "a"}, {""}}},
        {"LF CR is two line ends", "WinHex Pos v2.1\n\r1\r\n", PxtStatus::Ok, {{""}, {"1"}}},
        {"empty fields", "WinHex Pos v2.1\r\n\t\t\r\n", PxtStatus::Ok, {{"", "", ""}}},
        // Tabs on either side of sixteen bytes and of thirty-two, where a scan takes them a block at a time.
        {"long fields",
         "WinHex Pos v2.1\r\n0123456789abcde\tf\t0123456789abcd\t\t0123456789\r\n",
         PxtStatus::Ok,
         {{"0123456789abcde", "f", "0123456789abcd", "", "0123456789"}}},
        {"header alone", "WinHex Pos v2.1\r\n", PxtStatus::Ok, {}},
        {"header with a space", "WinHex Pos v2.1 \r\n1\ta\r\n", PxtStatus::WrongHeader, {}},
        {"empty file", "", PxtStatus::WrongHeader, {}},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> bytes = BytesOf(c.text);
        MemorySource memory(bytes.data(), bytes.size());
        Decoded fromMemory = Decode(memory, 1);
        EXPECT_EQ(fromMemory.result.status, c.status) << c.name;
        EXPECT_EQ(fromMemory.rows, c.rows) << c.name;
        EXPECT_EQ(fromMemory.result.rows, c.rows.size()) << c.name;
        for (std::size_t piece : {1, 2, 3}) {
            FileLikeSource file(bytes);
            Decoded d = Decode(file, piece);
            EXPECT_EQ(d.result.status, c.status) << c.name << ", piece " << piece;
            EXPECT_EQ(d.rows, c.rows) << c.name << ", piece " << piece;
            FileLikeSource again(bytes);
            EXPECT_EQ(CountPxtRows(again, piece).rows, c.rows.size()) << c.name << ", piece " << piece;
        }
    }
}

// Counting skips the lines it does not gather: it must find the line ends decoding finds,
// wherever the pieces end, for texts of line ends, tabs and header bytes in any order.
TEST(PxtCodec, CountingFindsTheRowsDecodingFinds) {
    std::uint32_t seed = 12345;
    const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    const std::string alphabet = "\r\n\t aW\xCA";
    for (int round = 0; round < 400; ++round) {
        std::string text = round % 3 == 0 ? "" : round % 3 == 1 ? "WinHex Pos v2.1\r" : "WinHex Pos v2.1";
        const std::size_t length = next() % 40;
        for (std::size_t k = 0; k < length; ++k) text += alphabet[next() % alphabet.size()];
        // Runs longer than the eight bytes scanned at a time.
        if (round % 5 == 0) text += std::string(next() % 30, 'x') + "\r\n" + std::string(next() % 30, 'y');
        const std::vector<std::uint8_t> bytes = BytesOf(text);
        MemorySource memory(bytes.data(), bytes.size());
        const Decoded decoded = Decode(memory, 1);
        MemorySource again(bytes.data(), bytes.size());
        const PxtDecodeResult whole = CountPxtRows(again);
        EXPECT_EQ(whole.status, decoded.result.status) << round;
        EXPECT_EQ(whole.rows, decoded.rows.size()) << round;
        for (std::size_t piece : {1, 2, 7, 9}) {
            FileLikeSource file(bytes);
            const PxtDecodeResult counted = CountPxtRows(file, piece);
            EXPECT_EQ(counted.status, decoded.result.status) << round << ", piece " << piece;
            EXPECT_EQ(counted.rows, decoded.rows.size()) << round << ", piece " << piece;
        }
    }
}

TEST(PxtCodec, AFailingReadEndsTheDecodingWithItsError) {
    const std::vector<std::uint8_t> bytes = BytesOf("WinHex Pos v2.1\r\n1\ta\r\n2\tb\r\n");
    // The header with its CR LF takes bytes 0 to 16 and the first row 17 to 21, so offset 24 is
    // the b of the second row. That unfinished row must not reach the callback.
    FileLikeSource file(bytes, 24);  // inside the second row
    Decoded d = Decode(file, 4);
    EXPECT_EQ(d.result.status, PxtStatus::ReadFailed);
    EXPECT_EQ(d.result.error, EIO);
    EXPECT_EQ(d.rows, (std::vector<Fields>{{"1", "a"}}));
}

// The sink gets the text in pieces of about the size asked for; once it fails it gets
// nothing more and Finish says so.
TEST(PxtCodec, EncoderHandsPiecesToTheSinkUntilItFails) {
    std::vector<std::string> pieces;
    PxtEncoder encoder(
        [&](std::string_view bytes) {
            pieces.emplace_back(bytes);
            return true;
        },
        16);
    for (const char* keyword : {"数据", "数据", "ab"}) {
        // Stored bytes: the keyword in the code page, and \xFF, which alone is no text.
        const std::string stored[] = {"1", EncodeCodePage(keyword), "\xFF"};
        encoder.PutStoredRowOf(3, [&](std::size_t k) { return std::string_view(stored[k]); });
    }
    EXPECT_TRUE(encoder.Finish());
    std::string joined;
    for (const std::string& piece : pieces) joined += piece;
    EXPECT_EQ(joined, "WinHex Pos v2.1\r\n1\t\xCA\xFD\xBE\xDD\t\xFF\r\n1\t\xCA\xFD\xBE\xDD\t\xFF\r\n1\tab\t\xFF\r\n");
    EXPECT_GE(pieces.size(), 2u);

    int calls = 0;
    PxtEncoder failing(
        [&](std::string_view) {
            ++calls;
            return false;
        },
        16);
    for (int row = 0; row < 10; ++row) {
        const std::string_view texts[] = {"row of some length"};
        failing.PutRow(texts);
    }
    EXPECT_FALSE(failing.Finish());
    EXPECT_EQ(calls, 1);
}

// A tab, line feed or carriage return in a cell would end its field or its line: each is
// written as a space, whichever way the cell comes (text or stored bytes) and wherever the
// byte stands in it, and each cell so changed is counted once.
TEST(PxtCodec, LineBreaksInCellsAreWrittenAsSpacesAndCounted) {
    struct Case {
        const char* name;
        std::string cell;
        std::string written;  // in GBK
        bool changed;
    } cases[] = {
        {"the PNG signature", "\x89PNG\r\n\x1A\n", "", true},  // set below: the code page's bytes
        {"a tab alone", "\t", " ", true},
        {"short, a line feed last", "ab\n", "ab ", true},
        {"five bytes, a carriage return first", "\rabcd", " abcd", true},
        {"nine bytes, a tab in the middle", "abcd\tefgh", "abcd efgh", true},
        {"Chinese and a tab", "数\t据", "\xCA\xFD \xBE\xDD", true},
        {"other control characters stay", "PK\x03\x04\x1F", "PK\x03\x04\x1F", false},
        {"plain text", "twelve bytes", "twelve bytes", false},
    };
    cases[0].written = EncodeCodePage("\x89PNG  \x1A ");
    for (const Case& c : cases) {
        for (int way = 0; way < 2; ++way) {
            std::string out;
            PxtEncoder encoder([&](std::string_view bytes) {
                out.append(bytes);
                return true;
            });
            const std::string_view row[] = {"1", c.cell, c.cell};
            if (way == 0) {
                encoder.PutRow(row);
            } else {
                const std::string bytes = EncodeCodePage(c.cell);
                const std::string_view stored[] = {"1", bytes, bytes};
                encoder.PutStoredRowOf(3, [&](std::size_t k) { return stored[k]; });
            }
            ASSERT_TRUE(encoder.Finish());
            EXPECT_EQ(out, std::string(kPxtHeader) + "\r\n1\t" + c.written + "\t" + c.written + "\r\n")
                << c.name << ", way " << way;
            EXPECT_EQ(encoder.CellsWithBreaksReplaced(), c.changed ? 2u : 0u) << c.name << ", way " << way;
        }
    }
}

// Stored bytes are written as the texts they read as would be, row after row: a column
// that repeats its bytes, changes them and comes back, two columns not ASCII in one row,
// bytes that form no GBK character, control characters, and breaks counted on every row.
TEST(PxtCodec, StoredCellsAreWrittenAsTheTextsTheyReadAs) {
    const std::string gbk = "\xCA\xFD\xBE\xDD";  // 数据
    const std::vector<std::vector<std::string>> rows = {
        {"1", "ab" + gbk, "2000/1/1"},   {"2", "ab" + gbk, "2000/1/1"},         {"3", "ab" + gbk, gbk},
        {"4", "\xFF\x81", gbk + "x"},    {"5", "ab" + gbk, gbk + "x"},          {"6", "a\tb" + gbk, "\x01\x7F"},
        {"7", "a\tb" + gbk, "\x01\x7F"}, {"8", "", std::string(40, 'y') + gbk}, {"9", "x"},
    };
    std::string stored, texts;
    const auto into = [](std::string& out) {
        return [&out](std::string_view bytes) {
            out.append(bytes);
            return true;
        };
    };
    PxtEncoder fromStored(into(stored), 32);
    PxtEncoder fromTexts(into(texts), 32);
    for (const std::vector<std::string>& row : rows) {
        fromStored.PutStoredRowOf(row.size(), [&](std::size_t k) { return std::string_view(row[k]); });
        std::vector<std::string> cellTexts;
        for (const std::string& cell : row) cellTexts.push_back(PxtCellText(cell));
        fromTexts.PutRowOf(row.size(), [&](std::size_t k) { return std::string_view(cellTexts[k]); });
    }
    ASSERT_TRUE(fromStored.Finish());
    ASSERT_TRUE(fromTexts.Finish());
    EXPECT_EQ(stored, texts);
    EXPECT_EQ(fromStored.CellsWithBreaksReplaced(), 2u);
    EXPECT_EQ(fromStored.CellsWithBreaksReplaced(), fromTexts.CellsWithBreaksReplaced());
}

// Lines are split by one scan for tabs and line ends together, sixteen bytes at a time:
// whatever the bytes and wherever the pieces end, the rows are those a plain splitter finds.
TEST(PxtCodec, DecodingFindsTheFieldsAPlainSplitterFinds) {
    const auto plain = [](const std::string& text) {
        std::vector<Fields> rows;
        std::vector<std::string> lines;
        std::string line;
        bool open = false;
        for (std::size_t k = 0; k < text.size(); ++k) {
            if (text[k] != '\r' && text[k] != '\n') {
                line += text[k];
                open = true;
                continue;
            }
            if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') ++k;
            lines.push_back(line);
            line.clear();
            open = false;
        }
        if (open) lines.push_back(line);
        if (lines.empty() || lines[0] != kPxtHeader) return rows;
        for (std::size_t k = 1; k < lines.size(); ++k) {
            Fields fields(1);
            for (char c : lines[k]) {
                if (c == '\t')
                    fields.emplace_back();
                else
                    fields.back().push_back(c);
            }
            rows.push_back(fields);
        }
        return rows;
    };
    std::uint32_t seed = 777;
    const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    const std::string alphabet = "\r\n\t\t aW\xCA";
    for (int round = 0; round < 300; ++round) {
        std::string text = round % 4 == 0 ? "WinHex Pos v2.1\r" : "WinHex Pos v2.1\r\n";
        const std::size_t parts = next() % 12;
        for (std::size_t part = 0; part < parts; ++part) {
            // Runs of ordinary bytes across the sixteen-byte blocks, and stretches of the rest.
            text += std::string(next() % 40, 'x');
            for (std::size_t k = next() % 6; k > 0; --k) text += alphabet[next() % alphabet.size()];
        }
        const std::vector<Fields> expected = plain(text);
        const std::vector<std::uint8_t> bytes = BytesOf(text);
        MemorySource memory(bytes.data(), bytes.size());
        const Decoded whole = Decode(memory, 1);
        EXPECT_EQ(whole.rows, expected) << round;
        EXPECT_EQ(whole.result.rows, expected.size()) << round;
        for (std::size_t piece : {1, 5, 16, 17}) {
            FileLikeSource file(bytes);
            EXPECT_EQ(Decode(file, piece).rows, expected) << round << ", piece " << piece;
        }
    }
}

TEST(PxtCodec, SameBytesTellsADifferenceAtEveryLengthAndPlace) {
    for (std::size_t length = 0; length <= 40; ++length) {
        const std::string text(length, '\xCA');
        EXPECT_TRUE(pxt_detail::SameBytes(text, std::string(length, '\xCA'))) << length;
        EXPECT_FALSE(pxt_detail::SameBytes(text, text + "a")) << length;
        for (std::size_t at = 0; at < length; ++at) {
            std::string other = text;
            other[at] = 'a';
            EXPECT_FALSE(pxt_detail::SameBytes(text, other)) << length << " " << at;
        }
    }
}

TEST(PxtCodec, PlainAsciiIsPrintableAsciiAtEveryLengthAndPlace) {
    for (std::size_t length = 1; length <= 20; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (char odd : {'\0', '\t', '\x1F', '\x80', '\xFF'}) {
                std::string text(length, 'a');
                text[at] = odd;
                EXPECT_FALSE(pxt_detail::IsPlainAscii(text)) << length << " " << at << " " << int(odd);
            }
            std::string text(length, ' ');
            text[at] = '\x7F';
            EXPECT_TRUE(pxt_detail::IsPlainAscii(text)) << length << " " << at;
        }
    }
}

}  // namespace
}  // namespace k2f::testing
