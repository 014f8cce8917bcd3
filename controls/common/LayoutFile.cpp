/*
 * Reads a line-based text of "Object.key = value" entries in two independent ways: ParseLayout
 * gathers the properties of one named control, ParseForm the form's size, caption and placed
 * objects. Both run on ForEachEntry, which splits the lines and hands the parts to a callback. The
 * line counter belongs to the caller and is shared by reference, so a problem found in a callback
 * is reported with the current line. A bad line is reported and skipped, and reading goes on; the
 * error list may be null.
 */
#include "controls/common/LayoutFile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>

namespace k2f {
namespace {

// Stripping \r lets files with CRLF line ends parse like those with LF. The result is a view into
// the caller's text, empty when there is nothing but blanks.
std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values, which a plain char can hold for bytes
               // from 0x80 on, hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Returns at least one field: an empty text gives one empty field, and "a,,b" gives three with the
// middle one empty. Empty fields are kept so that the callers' count checks see them.
std::vector<std::string_view> SplitFields(std::string_view s) {
    std::vector<std::string_view> fields;
    for (;;) {
        const auto comma = s.find(',');
        fields.push_back(Trim(s.substr(0, comma)));
        if (comma == std::string_view::npos) return fields;
        s.remove_prefix(comma + 1);
    }
}

// Succeeds only when the number takes up the whole text and fits T: "12" passes, "12px", "+12" and
// an empty text do not.
template <typename T>
std::optional<T> ParseWhole(std::string_view s, int base = 10) {
    T value{};
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (error != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return value;
}

// The same whole-text rule for reals; from_chars ignores the locale, so the decimal separator is a
// point everywhere.
std::optional<double> ParseReal(std::string_view s) {
    double value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return value;
}

// Decimal (signed, or up to 2^32 - 1 for a colour written in decimal), 0x.. or &H..&.
std::optional<std::int32_t> ParseNumber(std::string_view s) {
    // Collected as unsigned so that colours with the top bit set fit, then returned as the same 32
    // bits read as signed: &H80000012& and 2147483666 both give -2147483630.
    std::optional<std::uint32_t> bits;
    if (s.size() > 2 && (s.substr(0, 2) == "0x" || s.substr(0, 2) == "0X")) {
        bits = ParseWhole<std::uint32_t>(s.substr(2), 16);
    } else if (s.size() > 2 && (s.substr(0, 2) == "&H" || s.substr(0, 2) == "&h")) {
        s.remove_prefix(2);
        // "&H&" passes the length test above but is empty once this suffix goes; ParseWhole then
        // refuses it.
        if (!s.empty() && s.back() == '&') s.remove_suffix(1);
        bits = ParseWhole<std::uint32_t>(s, 16);
    } else {
        // Read in 64 bits so that both limits can be checked before narrowing; -1 and 4294967295
        // end up as the same bits.
        const auto wide = ParseWhole<std::int64_t>(s);
        if (wide && *wide >= INT32_MIN && *wide <= static_cast<std::int64_t>(UINT32_MAX))
            bits = static_cast<std::uint32_t>(*wide);
    }
    if (!bits) return std::nullopt;
    return static_cast<std::int32_t>(*bits);
}

// The first four fields go by position, and style words may follow in any order. Whenever nothing
// is returned, problem holds the reason.
std::optional<Font> ParseFont(std::string_view value, std::string& problem) {
    const auto fields = SplitFields(value);
    if (fields.size() < 4) {
        problem = "a font needs face, size, weight and character set";
        return std::nullopt;
    }
    Font font;
    std::string_view face = fields[0];
    // Quotes around the face are optional. The length test keeps a lone quote from counting as
    // both the opening and the closing one.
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
            // One unknown style word rejects the whole font rather than returning it without that
            // style.
            problem = "unknown font style \"" + std::string(fields[i]) + "\"";
            return std::nullopt;
        }
    }
    return font;
}

std::optional<PropertyValue> ParseValue(std::string_view value, std::string& problem) {
    // A comma settles the type first: such a value is read as a font or refused, and is not tried
    // as a Boolean or a number.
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

// The form-description keys: read by ParseForm, never a control's stored property.
bool IsFormKey(std::string_view key) {
    return EqualsNoCase(key, "place") || EqualsNoCase(key, "caption") || EqualsNoCase(key, "clientsize");
}

// Calls entry(object, key, value) for every "Object.key = value" line; report(problem)
// for a line of another shape. lineNumber holds the line in hand for both.
template <typename Entry, typename Report>
void ForEachEntry(std::string_view text, int& lineNumber, Entry entry, Report report) {
    lineNumber = 0;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        const std::string_view line = Trim(text.substr(0, newline));
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        // Counted before blank and comment lines are skipped, so reported numbers match the lines
        // of the text.
        ++lineNumber;
        if (line.empty() || line.front() == '#') continue;

        const auto equals = line.find('=');
        // Without an equals sign this takes the whole line; the test below rejects it before
        // equals is used as a position.
        const std::string_view name = Trim(line.substr(0, equals));
        const auto dot = name.find('.');
        if (equals == std::string_view::npos || dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
            report("expected \"Control.key = value\"");
            continue;
        }
        // The first dot and the first equals sign divide the line, so later ones stay in the key
        // or the value.
        entry(name.substr(0, dot), name.substr(dot + 1), Trim(line.substr(equals + 1)));
    }
}

// Exactly `count` whole numbers separated by commas.
std::optional<std::vector<int>> ParseIntegers(std::string_view value, std::size_t count) {
    const auto fields = SplitFields(value);
    if (fields.size() != count) return std::nullopt;
    std::vector<int> numbers;
    for (const std::string_view field : fields) {
        const auto number = ParseWhole<int>(field);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    return numbers;
}

// A caption is quoted: "..." with anything inside, quotes included, taken as it stands.
std::optional<std::string> ParseCaption(std::string_view value) {
    // The length test refuses a single quote character, which would otherwise match at both ends.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
    return std::string(value.substr(1, value.size() - 2));
}

}  // namespace

PropertyBag ParseLayout(std::string_view text, std::string_view controlName, std::vector<std::string>* errors) {
    PropertyBag bag;
    int lineNumber = 0;
    const auto report = [&](const std::string& problem) {
        if (errors) errors->push_back("line " + std::to_string(lineNumber) + ": " + problem);
    };
    ForEachEntry(
        text, lineNumber,
        [&](std::string_view object, std::string_view key, std::string_view value) {
            // Object names must match in case. Entries of other objects are passed over silently,
            // but a line of the wrong shape is reported whichever object it was meant for.
            if (object != controlName || IsFormKey(key)) return;
            std::string problem;
            const auto parsed = ParseValue(value, problem);
            if (!parsed) {
                report(problem);
                return;
            }
            bag.Set(std::string(key), *parsed);
        },
        report);
    return bag;
}

// Returns the first exact match or null. The pointer refers into objects, so it is good only while
// that vector stays unchanged.
const FormObject* FormLayout::Find(std::string_view name) const {
    for (const FormObject& object : objects)
        if (object.name == name) return &object;
    return nullptr;
}

// Works in two steps: objects are collected in order of first mention, whatever order their keys
// come in, and afterwards only those with a place are moved into the form.
FormLayout ParseForm(std::string_view text, std::string_view formName, std::vector<std::string>* errors) {
    FormLayout form;
    std::vector<FormObject> seen;  // every object named with a form key, placed or not
    bool hasClientSize = false;
    int lineNumber = 0;
    const auto report = [&](const std::string& problem) {
        if (errors) errors->push_back("line " + std::to_string(lineNumber) + ": " + problem);
    };
    // Finds the object or adds it. The reference points into seen and may dangle after the next
    // addition, so callers use it at once.
    const auto objectNamed = [&](std::string_view name) -> FormObject& {
        for (FormObject& object : seen)
            if (object.name == name) return object;
        seen.push_back({});
        seen.back().name = std::string(name);
        return seen.back();
    };
    // Runs parallel to seen by index, but is only brought to its length when a place is stored and
    // once after the loop.
    std::vector<bool> placed;
    ForEachEntry(
        text, lineNumber,
        [&](std::string_view object, std::string_view key, std::string_view value) {
            const bool isForm = object == formName;
            if (EqualsNoCase(key, "caption")) {
                const auto caption = ParseCaption(value);
                if (!caption) return report("a caption is a quoted text");
                (isForm ? form.caption : objectNamed(object).caption) = *caption;
            } else if (isForm && EqualsNoCase(key, "clientsize")) {
                const auto size = ParseIntegers(value, 2);
                // Zero is refused here, whereas a place may have zero width or height and a
                // negative left or top.
                if (!size || (*size)[0] <= 0 || (*size)[1] <= 0)
                    return report("a client size is a width and a height in twips");
                form.clientWidth = (*size)[0];
                form.clientHeight = (*size)[1];
                hasClientSize = true;
            } else if (!isForm && EqualsNoCase(key, "place")) {
                const auto place = ParseIntegers(value, 4);
                if (!place || (*place)[2] < 0 || (*place)[3] < 0)
                    return report("a place is left, top, width and height in twips");
                FormObject& entry = objectNamed(object);
                entry.left = (*place)[0];
                entry.top = (*place)[1];
                entry.width = (*place)[2];
                entry.height = (*place)[3];
                placed.resize(seen.size());
                // The entry's offset in seen is its index. If Grid got a caption first and Tree
                // now gets a place, the offset is 1 and placed becomes {false, true}.
                placed[static_cast<std::size_t>(&entry - seen.data())] = true;
            } else if (!isForm && EqualsNoCase(key, "font")) {
                // Other keys match no branch and are ignored without a report, as is a font on the
                // form itself.
                std::string problem;
                auto font = ParseFont(value, problem);
                if (!font) return report(problem);
                objectNamed(object).font = std::move(*font);
            }
        },
        report);
    // Captions and fonts may have added objects since the last place; without this resize the loop
    // would read past the end of placed.
    placed.resize(seen.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (placed[i]) {
            form.objects.push_back(std::move(seen[i]));
        } else if (!seen[i].caption.empty()) {
            // Added directly, without a line number, because the lack of a place shows only after
            // the last line. An unplaced object with just a font is dropped silently.
            if (errors) errors->push_back(seen[i].name + " has a caption but no place");
        }
    }
    if (!hasClientSize && errors) errors->push_back(std::string(formName) + " has no client size");
    return form;
}

}  // namespace k2f
