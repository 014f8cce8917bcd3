#include "controls/common/WindowHook.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace k2f {

// Counts: -1 = every message, 0 = none, else the number of list entries. A freed entry
// holds 0 and matches no message.
struct WindowHook::HookRecord {
    WindowHandle window = 0;  // 0 = free record
    WindowProcedureRef hookProcedure;
    WindowProcedureRef previousProcedure;
    std::int32_t afterCount = 0;
    std::int32_t beforeCount = 0;
    std::vector<std::int32_t> afterList;
    std::vector<std::int32_t> beforeList;
};

namespace {

using HookRecord = WindowHook::HookRecord;

// Message 0 can only match through count -1, because 0 in a list marks a freed entry. The search
// is capped at the list's size, so a count that is too large cannot run past the end.
bool Wants(std::int32_t count, const std::vector<std::int32_t>& list, std::int32_t message) {
    if (count == -1) return true;
    if (count <= 0 || message == 0) return false;
    const auto end = list.begin() + std::min<std::size_t>(static_cast<std::size_t>(count), list.size());
    return std::find(list.begin(), end, message) != end;
}

void AddMessage(std::int32_t& count, std::vector<std::int32_t>& list, std::int32_t message) {
    if (message == HookAllMessages) {
        count = -1;
        return;
    }
    if (count == -1) return;  // every message is routed already
    // A message already listed is not added again, so one removal is enough to drop it.
    if (std::find(list.begin(), list.end(), message) != list.end()) return;
    auto freeEntry = std::find(list.begin(), list.end(), 0);
    if (freeEntry != list.end()) {
        *freeEntry = message;
    } else {
        list.push_back(message);
    }
    // The count covers freed entries too: adding 0x0100 to {0x000F, 0} fills the gap and gives
    // count 2, while adding it to {0x000F} appends and also gives 2.
    count = static_cast<std::int32_t>(list.size());
}

void RemoveMessage(std::int32_t& count, std::vector<std::int32_t>& list, std::int32_t message) {
    if (message == HookAllMessages) {
        count = 0;
        list.clear();
        return;
    }
    // Zeroing the entry rather than erasing it keeps the list's length, so the count still spans
    // the entries behind it: {0x000F, 0x0100} without 0x000F becomes {0, 0x0100}, count 2.
    std::replace(list.begin(), list.end(), message, 0);
}

// The procedure installed in a hooked window. It reads its record's lists on every
// message, so a registration made meanwhile counts at once. Once detached it only passes
// messages on: another procedure installed after it may still call it.
class HookProcedure : public WindowProcedure {
public:
    HookProcedure(SubclassHandler& owner, std::shared_ptr<HookRecord> record)
        : owner_(&owner), record_(std::move(record)) {}

    void SetPrevious(WindowProcedureRef previous) { previous_ = std::move(previous); }
    void Detach() {
        owner_ = nullptr;
        record_.reset();
    }

    std::int32_t Call(WindowHandle hwnd, std::int32_t message, std::int32_t wParam, std::int32_t lParam) override {
        // Keep everything alive for the whole dispatch: the handler may unhook the window.
        const WindowProcedureRef previous = previous_;
        const std::shared_ptr<HookRecord> record = record_;
        std::int32_t lReturn = 0;
        bool bHandled = false;
        if (record && owner_ && Wants(record->beforeCount, record->beforeList, message)) {
            owner_->zSubclass_Proc(true, bHandled, lReturn, hwnd, message, wParam, lParam);
            if (bHandled) return lReturn;
        }
        lReturn = CallWindowProcedure(previous, hwnd, message, wParam, lParam);
        if (record && owner_ && Wants(record->afterCount, record->afterList, message)) {
            owner_->zSubclass_Proc(false, bHandled, lReturn, hwnd, message, wParam, lParam);
        }
        return lReturn;
    }

private:
    SubclassHandler* owner_;
    std::shared_ptr<HookRecord> record_;
    WindowProcedureRef previous_;
};

}  // namespace

WindowHook::WindowHook(SubclassHandler& owner) : owner_(owner) {}

WindowHook::~WindowHook() { UnhookAll(); }

int WindowHook::HookWindow(WindowHandle hwnd) {
    auto slot = std::find_if(records_.begin(), records_.end(), [](const auto& r) { return r->window == 0; });
    if (slot == records_.end()) {
        records_.push_back(std::make_shared<HookRecord>());
        // push_back may have moved the vector's storage, so the iterator is taken afresh.
        slot = records_.end() - 1;
    }
    HookRecord& record = **slot;
    // A reused record still gets a new procedure object, so one detached earlier stays detached
    // even if another procedure still calls it.
    auto procedure = std::make_shared<HookProcedure>(owner_, *slot);
    record.window = hwnd;
    record.hookProcedure = procedure;
    record.afterCount = 0;
    record.beforeCount = 0;
    record.afterList.clear();
    record.beforeList.clear();
    record.previousProcedure = SetWindowProcedure(hwnd, procedure);
    // The replaced procedure is known only once the new one is installed, so it is handed over
    // afterwards, before any message is dispatched. It is null for an unknown window, and calls to
    // it then return 0.
    procedure->SetPrevious(record.previousProcedure);
    return static_cast<int>(slot - records_.begin());
}

namespace {

// Last record first, as the registrations of a control concern the window it hooked last.
HookRecord* FindRecord(const std::vector<std::shared_ptr<HookRecord>>& records, WindowHandle hwnd) {
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if ((*it)->window == hwnd && hwnd != 0) return it->get();
    }
    return nullptr;
}

// Registering messages for a window that was never hooked is a programming error.
HookRecord& RequireRecord(const std::vector<std::shared_ptr<HookRecord>>& records, WindowHandle hwnd) {
    HookRecord* record = FindRecord(records, hwnd);
    if (!record) throw std::out_of_range("window is not hooked");
    return *record;
}

}  // namespace

void WindowHook::HookMessage(WindowHandle hwnd, std::int32_t message, int when) {
    HookRecord& record = RequireRecord(records_, hwnd);
    if (when & HookBefore) AddMessage(record.beforeCount, record.beforeList, message);
    if (when & HookAfter) AddMessage(record.afterCount, record.afterList, message);
}

void WindowHook::UnhookMessage(WindowHandle hwnd, std::int32_t message, int when) {
    HookRecord& record = RequireRecord(records_, hwnd);
    if (when & HookBefore) RemoveMessage(record.beforeCount, record.beforeList, message);
    if (when & HookAfter) RemoveMessage(record.afterCount, record.afterList, message);
}

void WindowHook::UnhookWindow(WindowHandle hwnd) {
    HookRecord* record = FindRecord(records_, hwnd);
    if (!record) return;
    SetWindowProcedure(hwnd, record->previousProcedure);
    record->afterCount = 0;
    record->beforeCount = 0;
    // The record and its procedure hold shared pointers to each other. Detach drops the
    // procedure's side and the reset below the record's, otherwise neither would be released.
    if (auto* procedure = static_cast<HookProcedure*>(record->hookProcedure.get())) procedure->Detach();
    record->hookProcedure.reset();
    record->previousProcedure.reset();
    // Only the handle is zeroed and the record stays in the table, so the indexes HookWindow
    // returned for other windows remain valid.
    record->window = 0;
    record->afterList.clear();
    record->beforeList.clear();
}

void WindowHook::UnhookAll() {
    for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
        // UnhookWindow never erases from records_, so the iterators survive the call.
        if ((*it)->window != 0) UnhookWindow((*it)->window);
    }
}

}  // namespace k2f
