// YListView: the prompt, a pale-yellow window with the full text of the hovered item
// (list and icon modes only).
#include <algorithm>

#include "controls/common/Draw.h"
#include "controls/listview/YListView.h"
#include "support/CodePage.h"
#include "support/Conversions.h"

namespace k2f {
namespace {

// Shows the full text of the hovered item in a popup once the prompt timer fires. OnMouseMove
// restarts the timer when the hovered item changes, and OnPromptTick reads hoverIndex_ only then,
// so it goes by the latest item. ShowPrompt cleans the text, splits it into lines with the
// control's font, places the window under the item and hands it a function that draws those lines.
// Measuring and drawing must use the same font, padding and line gap.
constexpr int kShortLimit = 200;  // pixels
constexpr int kLongLimit = 250;
constexpr std::size_t kLongTextCharacters = 40;
constexpr int kPadding = 4;
constexpr int kLineGap = 2;
constexpr Color kPromptBackground = Rgb(255, 255, 231);
constexpr Color kPromptFrame = Rgb(0, 0, 0);

// Reads the length from the UTF-8 lead byte; a stray continuation byte counts as 1. A sequence cut
// off at the end is shortened to what is left, so callers neither overrun the text nor stand
// still.
std::size_t CharacterLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    if (lead >= 0xF0) {
        length = 4;
    } else if (lead >= 0xE0) {
        length = 3;
    } else if (lead >= 0xC0) {
        length = 2;
    }
    return std::min(length, text.size() - at);
}

std::size_t CountCharacters(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += CharacterLength(text, at)) ++count;
    return count;
}

// The item's text as the row paints it, except that a CR LF still breaks the prompt's line.
std::string PromptText(std::string_view text) {
    std::string out;
    for (std::size_t from = 0;;) {
        const std::size_t at = text.find("\r\n", from);
        out += VisibleCaption(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return out;
        out += "\r\n";
        from = at + 2;
    }
}

}  // namespace

// Fills lines one character at a time and breaks anywhere, not only at spaces. Two CR LF pairs in
// a row keep an empty line between them, while an empty remainder at the end adds none.
std::vector<std::string> YListView::SplitPromptLines(std::string_view text, int limit, Canvas& measure) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
            lines.push_back(std::move(line));
            line.clear();
            at += 2;
            continue;
        }
        const std::size_t length = CharacterLength(text, at);
        const std::string_view character = text.substr(at, length);
        at += length;
        std::string candidate = line;
        candidate.append(character);
        // The whole line is measured again, as the width of a text need not be the sum of its
        // characters.
        const int width = measure.MeasureText(candidate).width;
        if (width > limit) {
            if (line.empty()) {
                // A character wider than the limit makes a line of its own.
                lines.push_back(std::move(candidate));
            } else {
                // With a limit of 200, a line of 195 that would grow to 204 is closed, and the
                // character starts the next one.
                lines.push_back(std::move(line));
                line.assign(character);
            }
        } else if (width == limit) {
            lines.push_back(std::move(candidate));
            line.clear();
        } else {
            line = std::move(candidate);
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

void YListView::RestartPrompt() { tmrPrompt_.Restart(); }

void YListView::OnPromptTick() {
    // Makes the timer fire once per restart. The range check is needed because items may have been
    // removed since the hover was noted.
    tmrPrompt_.SetEnabled(false);
    if (hoverIndex_ < 0 || hoverIndex_ > ListCount() - 1) {
        HidePrompt();
    } else {
        ShowPrompt(hoverIndex_);
    }
}

void YListView::ShowPrompt(std::int32_t item) {
    if (disMode_ == kReportMode) return;
    std::unique_ptr<Canvas> measure = window_.MeasuringCanvas();
    if (!measure) return;
    const FontHandle font = MakeFontHandle(font_);
    measure->SelectFont(font);
    const std::string text = PromptText(ItemText(item));

    const int textWidth = measure->MeasureText(text).width;
    const int lineHeight = measure->TextHeight();
    int width = 0;
    int height = 0;
    if (textWidth > kShortLimit) {
        // Counted in characters, not bytes: 39 give a window of 200 + 8 pixels, 40 give 250 + 8.
        const int limit = CountCharacters(text) < kLongTextCharacters ? kShortLimit : kLongLimit;
        promptLines_ = SplitPromptLines(text, limit, *measure);
        width = limit + 2 * kPadding;
    } else {
        promptLines_ = SplitPromptLines(text, kShortLimit, *measure);
        if (promptLines_.size() <= 1) {
            width = textWidth + 2 * kPadding;
            height = lineHeight + 2 * kPadding;
        } else {
            int widest = 0;
            for (const std::string& line : promptLines_) widest = std::max(widest, measure->MeasureText(line).width);
            width = widest + 2 * kPadding;
        }
    }
    if (height == 0) {
        const int lines = static_cast<int>(promptLines_.size());
        // Three lines of 14 pixels take 42 + 4 + 8 = 54. The drawing function below steps by the
        // same line height and gap, so change both together.
        height = lines * lineHeight + (lines - 1) * kLineGap + 2 * kPadding;
    }

    // Just below the item, at the pointer's x.
    int itemTop = relTop_ + (item - TopRow()) * rowHeight_;
    if (disMode_ != kListMode && gridColumns_ > 0) {
        // In the icon modes the row comes from the item number: item 9 in 4 columns is in row 2.
        itemTop = relTop_ + (item / gridColumns_ - TopRow()) * (rowHeight_ + 2);
    }
    const Point pointer = window_.ClientToScreen(window_.CursorPosition());
    int x = pointer.x;
    int y = window_.ClientToScreen(Point{0, itemTop}).y + rowHeight_ + 2;
    const Size screen = window_.ScreenSize();
    const int taskbar = window_.TaskbarHeight();
    // Moves the window back onto the screen: at x 1850 and 208 wide on a 1920 pixel screen it
    // starts at 1712.
    if (x + width > screen.width) x = screen.width - width;
    if (y + height > screen.height - taskbar) y = screen.height - taskbar - height;

    // The lines and font are captured by value, so a later change to promptLines_ does not touch
    // an open popup.
    window_.ShowPopup(Rect{x, y, x + width, y + height}, [lines = promptLines_, lineHeight, font](Canvas& canvas) {
        const Rect whole{0, 0, canvas.Width(), canvas.Height()};
        FillSolid(canvas, whole, kPromptBackground);
        FrameSolid(canvas, whole, kPromptFrame);
        canvas.SelectFont(font);
        canvas.SetTextColor(kPromptFrame);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const int top = kPadding + static_cast<int>(i) * (lineHeight + kLineGap);
            canvas.DrawTextAt(lines[i], Point{kPadding, top});
        }
    });
}

void YListView::HidePrompt() { window_.HidePopup(); }

}  // namespace k2f
