// Decodes any bytes as PXT text and checks what must hold: every field lies within the
// input and holds no tab or line end; written back as stored rows, the rows read the same;
// and a row taken through the cell texts, as an import and a save take it, keeps every byte.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "formats/ByteSource.h"
#include "formats/PxtCodec.h"

namespace {

#define K2F_FUZZ_CHECK(condition)       \
    do {                                \
        if (!(condition)) std::abort(); \
    } while (0)

using Rows = std::vector<std::vector<std::string>>;

Rows Decode(const std::string_view text, k2f::PxtStatus& status) {
    Rows rows;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    k2f::MemorySource source(bytes, text.size());
    status = k2f::DecodePxt(source, [&](std::span<const std::string_view> fields) {
                 K2F_FUZZ_CHECK(!fields.empty());
                 rows.emplace_back();
                 for (std::string_view field : fields) {
                     K2F_FUZZ_CHECK(field.empty() || (field.data() >= text.data() &&
                                                      field.data() + field.size() <= text.data() + text.size()));
                     K2F_FUZZ_CHECK(field.find_first_of("\t\r\n") == std::string_view::npos);
                     rows.back().emplace_back(field);
                 }
             }).status;
    return rows;
}

// The rows as PXT bytes: the cells as stored bytes, or through the cell texts.
std::string Encode(const Rows& rows, bool throughText) {
    std::string out;
    k2f::PxtEncoder encoder(
        [&](std::string_view piece) {
            out.append(piece);
            return true;
        },
        64);
    std::vector<std::string> texts;
    for (const auto& row : rows) {
        if (throughText) {
            texts.clear();
            for (const std::string& cell : row) texts.push_back(k2f::PxtCellText(cell));
            encoder.PutRowOf(texts.size(), [&texts](std::size_t k) { return std::string_view(texts[k]); });
        } else {
            encoder.PutStoredRowOf(row.size(), [&row](std::size_t k) { return std::string_view(row[k]); });
        }
    }
    K2F_FUZZ_CHECK(encoder.Finish());
    return out;
}

// The bytes without a view of the whole, so they are read piece by piece.
class Pieces : public k2f::ByteSource {
public:
    explicit Pieces(std::string_view text) : text_(text) {}
    std::uint64_t Size() const override { return text_.size(); }
    Read ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t count) override {
        const std::string_view part = text_.substr(static_cast<std::size_t>(offset), count);
        std::copy(part.begin(), part.end(), data);
        return {part.size(), 0};
    }

private:
    std::string_view text_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    k2f::PxtStatus status;
    const Rows rows = Decode(text, status);
    K2F_FUZZ_CHECK(status != k2f::PxtStatus::ReadFailed);
    // Counting reads the same lines, whole or in small pieces.
    for (const bool whole : {true, false}) {
        k2f::MemorySource memory(data, size);
        Pieces pieces(text);
        const k2f::PxtDecodeResult counted = whole ? k2f::CountPxtRows(memory) : k2f::CountPxtRows(pieces, 3);
        K2F_FUZZ_CHECK(counted.status == status && counted.rows == rows.size());
    }
    if (status != k2f::PxtStatus::Ok) {
        K2F_FUZZ_CHECK(rows.empty());
        return 0;
    }
    const std::string written = Encode(rows, false);
    k2f::PxtStatus again;
    K2F_FUZZ_CHECK(Decode(written, again) == rows && again == k2f::PxtStatus::Ok);
    K2F_FUZZ_CHECK(Encode(rows, true) == written);
    return 0;
}
