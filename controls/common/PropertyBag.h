#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "controls/common/Color.h"
#include "controls/common/Font.h"

namespace k2f {

// A stored property value: the layout file of a form holds integers, booleans, colours
// and fonts under case-insensitive keys.
using PropertyValue = std::variant<std::int32_t, bool, Font>;
class PropertyBag {
public:
    void Set(const std::string& key, PropertyValue value);
    // Keys match without regard to case.
    const PropertyValue* Find(const std::string& key) const;
    std::int32_t ReadInt(const std::string& key, std::int32_t missing) const;
    bool ReadBool(const std::string& key, bool missing) const;
    Font ReadFont(const std::string& key, const Font& missing) const;
    // Colours are kept as the int32 with the same bits (0x80000005 becomes negative).
    void SetColor(const std::string& key, Color value);
    Color ReadColor(const std::string& key, Color missing) const;
    // Keys in the order they were written (lower case).
    const std::vector<std::string>& Keys() const { return order_; }

private:
    std::map<std::string, PropertyValue> values_;
    std::vector<std::string> order_;
};

}  // namespace k2f
