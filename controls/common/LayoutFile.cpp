#include "controls/common/LayoutFile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>

namespace k2f {
namespace {

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::vector<std::string_view> SplitFields(std::string_view s) {
    std::vector<std::string_view> fields;
    for (;;) {
        const auto comma = s.find(',');
        fields.push_back(Trim(s.substr(0, comma)));
        if (comma == std::string_view::npos) return fields;
        s.remove_prefix(comma + 1);
    }
}

template <typename T>
std::optional<T> ParseWhole(std::string_view s, int base = 10) {
    T value{};
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (error != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return value;
}

std::optional<double> ParseReal(std::string_view s) {
    double value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return value;
}

// Decimal (signed, or up to 2^32 - 1 for a colour written in decimal), 0x.. or &H..&.
std::optional<std::int32_t> ParseNumber(std::string_view s) {
    std::optional<std::uint32_t> bits;
    if (s.size() > 2 && (s.substr(0, 2) == "0x" || s.substr(0, 2) == "0X")) {
        bits = ParseWhole<std::uint32_t>(s.substr(2), 16);
    } else if (s.size() > 2 && (s.substr(0, 2) == "&H" || s.substr(0, 2) == "&h")) {
        s.remove_prefix(2);
        if (!s.empty() && s.back() == '&') s.remove_suffix(1);
        bits = ParseWhole<std::uint32_t>(s, 16);
    } else {
        const auto wide = ParseWhole<std::int64_t>(s);
        if (wide && *wide >= INT32_MIN && *wide <= static_cast<std::int64_t>(UINT32_MAX))
            bits = static_cast<std::uint32_t>(*wide);
    }
    if (!bits) return std::nullopt;
    return static_cast<std::int32_t>(*bits);
}

std::optional<Font> ParseFont(std::string_view value, std::string& problem) {
    const auto fields = SplitFields(value);
    if (fields.size() < 4) {
        problem = "a font needs face, size, weight and character set";
        return std::nullopt;
    }
    Font font;
    std::string_view face = fields[0];
    if (face.size() >= 2 && face.front() == '"' && face.back() == '"') face = face.substr(1, face.size() - 2);
    const auto size = ParseReal(fields[1]);
    const auto weight = ParseWhole<int>(fields[2]);
    const auto charset = ParseWhole<int>(fields[3]);
    if (face.empty() || !size || *size <= 0 || !weight || !charset) {
        problem = "unreadable font";
        return std::nullopt;
    }
    font.face = std::string(face);
    font.pointSize = *size;
    font.bold = *weight > 550;  // as a stored font reads its weight back as Bold
    font.charset = *charset;
    for (std::size_t i = 4; i < fields.size(); ++i) {
        if (EqualsNoCase(fields[i], "italic")) {
            font.italic = true;
        } else if (EqualsNoCase(fields[i], "underline")) {
            font.underline = true;
        } else if (EqualsNoCase(fields[i], "strikeout")) {
            font.strikeout = true;
        } else {
            problem = "unknown font style \"" + std::string(fields[i]) + "\"";
            return std::nullopt;
        }
    }
    return font;
}

std::optional<PropertyValue> ParseValue(std::string_view value, std::string& problem) {
    if (value.find(',') != std::string_view::npos) {
        auto font = ParseFont(value, problem);
        if (!font) return std::nullopt;
        return PropertyValue(*font);
    }
    if (EqualsNoCase(value, "true")) return PropertyValue(true);
    if (EqualsNoCase(value, "false")) return PropertyValue(false);
    if (const auto number = ParseNumber(value)) return PropertyValue(*number);
    problem = "unreadable value \"" + std::string(value) + "\"";
    return std::nullopt;
}

}  // namespace

PropertyBag ParseLayout(std::string_view text, std::string_view controlName, std::vector<std::string>* errors) {
    PropertyBag bag;
    int lineNumber = 0;
    const auto report = [&](const std::string& problem) {
        if (errors) errors->push_back("line " + std::to_string(lineNumber) + ": " + problem);
    };
    while (!text.empty()) {
        const auto newline = text.find('\n');
        const std::string_view line = Trim(text.substr(0, newline));
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        ++lineNumber;
        if (line.empty() || line.front() == '#') continue;

        const auto equals = line.find('=');
        const std::string_view name = Trim(line.substr(0, equals));
        const auto dot = name.find('.');
        if (equals == std::string_view::npos || dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
            report("expected \"Control.key = value\"");
            continue;
        }
        if (name.substr(0, dot) != controlName) continue;
        std::string problem;
        const auto value = ParseValue(Trim(line.substr(equals + 1)), problem);
        if (!value) {
            report(problem);
            continue;
        }
        bag.Set(std::string(name.substr(dot + 1)), *value);
    }
    return bag;
}

}  // namespace k2f
