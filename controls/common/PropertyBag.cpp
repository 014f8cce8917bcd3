/*
 * Keeps typed values in a map under lower-cased keys, and beside it a list of those keys in the
 * order they first arrived. Set feeds both; the typed readers go through Find and give back the
 * caller's fallback when the key is absent or holds another type.
 */
#include "controls/common/PropertyBag.h"

#include <algorithm>
#include <utility>

namespace k2f {
namespace {

// Folds only A to Z, so the bytes of UTF-8 letters pass through unchanged and no locale plays a
// part.
std::string LowerKey(const std::string& key) {
    std::string lower = key;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
    return lower;
}

}  // namespace

void PropertyBag::Set(const std::string& key, PropertyValue value) {
    std::string lower = LowerKey(key);
    auto [it, inserted] = values_.insert_or_assign(lower, std::move(value));
    // Overwriting a key keeps its first position, so Keys never lists one twice.
    if (inserted) order_.push_back(std::move(lower));
}

const PropertyValue* PropertyBag::Find(const std::string& key) const {
    auto it = values_.find(LowerKey(key));
    return it == values_.end() ? nullptr : &it->second;
}

// A value of another kind than asked for counts as missing, so a damaged layout falls
// back to the construction values instead of reinterpreting a font as a number.
std::int32_t PropertyBag::ReadInt(const std::string& key, std::int32_t missing) const {
    const PropertyValue* value = Find(key);
    const auto* number = value ? std::get_if<std::int32_t>(value) : nullptr;
    return number ? *number : missing;
}

bool PropertyBag::ReadBool(const std::string& key, bool missing) const {
    const PropertyValue* value = Find(key);
    const auto* flag = value ? std::get_if<bool>(value) : nullptr;
    return flag ? *flag : missing;
}

Font PropertyBag::ReadFont(const std::string& key, const Font& missing) const {
    const PropertyValue* value = Find(key);
    const auto* font = value ? std::get_if<Font>(value) : nullptr;
    return font ? *font : missing;
}

void PropertyBag::SetColor(const std::string& key, Color value) { Set(key, static_cast<std::int32_t>(value)); }

Color PropertyBag::ReadColor(const std::string& key, Color missing) const {
    // The fallback makes the same int32 round trip as a stored colour, so its bits survive.
    return static_cast<Color>(ReadInt(key, static_cast<std::int32_t>(missing)));
}

}  // namespace k2f
