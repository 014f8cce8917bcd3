/*
 * Keeps one process-wide table from window handle to current procedure; each send looks the
 * procedure up afresh, so a replacement takes effect from the next message.
 */
#include "controls/common/WindowProcedure.h"

#include <unordered_map>
#include <utility>

namespace k2f {
namespace {

struct WindowTable {
    std::unordered_map<WindowHandle, WindowProcedureRef> procedures;
    WindowHandle next = 0x1000;
};

WindowTable& Table() {
    // Built on first use, so registering a window during static initialization also works.
    static WindowTable table;
    return table;
}

}  // namespace

WindowHandle RegisterWindow(WindowProcedureRef procedure) {
    auto& table = Table();
    const WindowHandle hwnd = table.next;
    // Never steps back after an erase: handles run 0x1000, 0x1004 and so on.
    table.next += 4;
    table.procedures[hwnd] = std::move(procedure);
    return hwnd;
}

void UnregisterWindow(WindowHandle hwnd) { Table().procedures.erase(hwnd); }

bool IsWindow(WindowHandle hwnd) { return Table().procedures.count(hwnd) != 0; }

WindowProcedureRef SetWindowProcedure(WindowHandle hwnd, WindowProcedureRef procedure) {
    auto& procedures = Table().procedures;
    // Indexing with [] instead would add an entry for an unknown handle, and IsWindow would then
    // report it.
    auto it = procedures.find(hwnd);
    if (it == procedures.end()) return nullptr;
    // The table gives up its reference to the old procedure; a caller that wants to chain to it or
    // restore it must keep the result.
    return std::exchange(it->second, std::move(procedure));
}

WindowProcedureRef GetWindowProcedure(WindowHandle hwnd) {
    auto& procedures = Table().procedures;
    auto it = procedures.find(hwnd);
    return it == procedures.end() ? nullptr : it->second;
}

std::int32_t CallWindowProcedure(const WindowProcedureRef& procedure, WindowHandle hwnd, std::int32_t message,
                                 std::int32_t wParam, std::int32_t lParam) {
    return procedure ? procedure->Call(hwnd, message, wParam, lParam) : 0;
}

std::int32_t SendWindowMessage(WindowHandle hwnd, std::int32_t message, std::int32_t wParam, std::int32_t lParam) {
    // Hold a reference: the procedure may unhook itself while it runs.
    WindowProcedureRef procedure = GetWindowProcedure(hwnd);
    return CallWindowProcedure(procedure, hwnd, message, wParam, lParam);
}

}  // namespace k2f
