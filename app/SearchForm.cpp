/*
 * Checks what was typed in the search form and turns it into a SearchRequest. TakeSearchForm
 * handles the terms, then the alignment, then the two sector bounds, and stops at the first
 * mistake with its message in why. Number fields go through ParseField, and the finished request
 * passes CheckSearchBounds last.
 */
#include <string>

#include "app/Search.h"

namespace k2f {
namespace {

// A field of decimal digits (spaces around allowed) up to 18 of them; false otherwise.
bool ParseField(std::string text, std::int64_t& value) {
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    if (first == std::string::npos) return false;
    text = text.substr(first, last - first + 1);
    // Eighteen digits stay below 2^63, so the sum below cannot overflow. Leading zeros count
    // towards the eighteen.
    if (text.size() > 18) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool Blank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

}  // namespace

bool TakeSearchForm(const SearchFormFields& fields, SearchRequest& request, std::string& why) {
    // The request is cleared first and filled step by step, so after a false return it can hold
    // part of the form.
    request = {};
    request.lines = SplitTermLines(fields.terms);
    request.terms = {fields.matchCase, fields.utf16};
    // The compiled patterns are dropped on return; compiling here serves to find a bad term and
    // its line.
    std::vector<SearchPattern> patterns;
    TermProblem problem;
    if (!CompileSearchTerms(request.lines, request.terms, patterns, problem)) {
        why = problem.line == 0 ? "请输入搜索词，每行一个。"
                                : "第 " + std::to_string(problem.line) + " 行：" + problem.text;
        return false;
    }
    if (fields.aligned) {
        std::int64_t modulus = 0;
        std::int64_t remainder = 0;
        if (!ParseField(fields.modulus, modulus) || modulus < 1 || modulus > kMaxSearchModulus) {
            why = "对齐的模数 N 应为 1 到 " + std::to_string(kMaxSearchModulus) + " 的整数：" + fields.modulus;
            return false;
        }
        // ParseField takes no sign, so the remainder needs no check below 0: a modulus of 8 admits
        // 0 to 7.
        if (!ParseField(fields.remainder, remainder) || remainder >= modulus) {
            why = "对齐的余数 R 应为小于 " + std::to_string(modulus) + " 的整数：" + fields.remainder;
            return false;
        }
        request.alignment = {static_cast<std::uint32_t>(modulus), static_cast<std::uint32_t>(remainder)};
    }
    const auto sector = [&](const std::string& text, const char* name, std::optional<std::int64_t>& out) {
        // A blank field leaves the optional empty, which means no bound on that side.
        if (Blank(text)) return true;
        std::int64_t value = 0;
        if (!ParseField(text, value)) {
            why = std::string(name) + "应为扇区号（整数）：" + text;
            return false;
        }
        out = value;
        return true;
    };
    if (!sector(fields.fromSector, "起始扇区", request.fromSector) ||
        !sector(fields.toSector, "结束扇区", request.toSector))
        return false;
    why = CheckSearchBounds(request);
    return why.empty();
}

}  // namespace k2f
