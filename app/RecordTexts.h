#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/PositionDecoder.h"
#include "support/CodePage.h"
#include "support/Conversions.h"

namespace k2f {

// The text of a position record's description and time, for the window's load and the
// streaming commands alike. The hits of one search share their keyword, decoded only when
// it differs from the record before, and mostly their day.
class RecordTexts {
public:
    const std::string& Keyword(const PositionRecord& record) {
        if (!haveKeyword_ || record.utf16 != lastUtf16_ || record.description != lastDescription_) {
            haveKeyword_ = true;
            lastUtf16_ = record.utf16;
            lastDescription_.assign(record.description);
            keyword_ = record.utf16 ? DecodeUtf16Le(record.description) : DecodeCodePage(record.description);
            ++keywordsDecoded_;
        }
        return keyword_;
    }

    // Grows each time Keyword decodes another keyword.
    std::uint64_t KeywordsDecoded() const { return keywordsDecoded_; }

    std::string_view Time(const PositionRecord& record) {
        if (!record.hasTime) return {};  // version 1.0 stores none: the cell stays empty
        return time_.Format(record.fileTime);
    }

private:
    bool haveKeyword_ = false;
    bool lastUtf16_ = false;
    std::string lastDescription_;
    std::string keyword_;
    std::uint64_t keywordsDecoded_ = 0;
    HitTimeText time_;
};

}  // namespace k2f
