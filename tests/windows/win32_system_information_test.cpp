#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "about/About.h"
#include "system/StartProgram.h"
#include "system/win32/WideText.h"
#include "system/win32/WindowsApi.h"
#include "tests/windows/WindowsTempDir.h"

namespace k2f {
namespace {

class Messages : public MessageService {
public:
    // Title and text are joined into one string, so one comparison checks both; the icon is not
    // recorded.
    void ShowMessage(std::string_view text, std::string_view title, MessageIcon) override {
        shown.push_back(std::string(title) + ": " + std::string(text));
    }
    std::vector<std::string> shown;
};

// The two registry values where Windows records msinfo32, set for a test and put back
// as they were afterwards.
class RegistryValue {
public:
    RegistryValue(const wchar_t* key, const wchar_t* name) : key_(key), name_(name) {
        HKEY opened = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return;
        wchar_t text[1024] = {};
        DWORD bytes = sizeof text - sizeof(wchar_t);
        DWORD type = 0;
        if (RegQueryValueExW(opened, name_, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) == ERROR_SUCCESS &&
            type == REG_SZ)
            old_ = std::wstring(text);
        RegCloseKey(opened);
    }
    ~RegistryValue() {
        if (old_)
            Set(*old_);
        else
            Remove();
    }
    bool Set(const std::wstring& value) {
        HKEY opened = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr) !=
            ERROR_SUCCESS)
            return false;
        const LSTATUS status = RegSetValueExW(opened, name_, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(opened);
        return status == ERROR_SUCCESS;
    }
    void Remove() {
        HKEY opened = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_, 0, KEY_SET_VALUE, &opened) != ERROR_SUCCESS) return;
        RegDeleteValueW(opened, name_);
        RegCloseKey(opened);
    }

private:
    // Only the pointers are kept, so the strings must outlive the object; the literals passed
    // below do.
    const wchar_t* key_;
    const wchar_t* name_;
    // Empty when the value did not exist, which makes the destructor remove what the test wrote.
    std::optional<std::wstring> old_;
};

std::wstring SystemFolder() {
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    return system;
}

// The tool comes from the value "PATH" of MSINFO, else from the folder in "MSINFO" of
// Shared Tools Location with MSINFO32.EXE in it; neither gives the message.
TEST(Win32SystemInformation, TheRegisteredToolIsFoundAsTheRegistrySaysOrTheMessageShows) {
    RegistryValue path(L"SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", L"PATH");
    RegistryValue location(L"SOFTWARE\\Microsoft\\Shared Tools Location", L"MSINFO");
    testing::WindowsTempDir dir;
    // Two bytes are enough because this file is only looked up, never started.
    testing::WriteBytes(dir.Path() / L"MSINFO32.EXE", {'M', 'Z'});
    const std::string folder = testing::WindowsTempDir::Utf8(dir.Path());
    const std::wstring hostname = SystemFolder() + L"\\hostname.exe";

    struct Case {
        const char* what;
        std::optional<std::wstring> pathValue;
        std::optional<std::wstring> locationValue;
        std::optional<std::string> tool;
    };
    // The first case sets both values to different tools, which proves that PATH wins.
    const std::vector<Case> cases = {
        {"PATH names the tool", hostname, dir.Path().wstring(), win32::Utf8FromWide(hostname)},
        {"the folder holds MSINFO32.EXE", std::nullopt, dir.Path().wstring(), folder + "\\MSINFO32.EXE"},
        {"the folder lacks it", std::nullopt, SystemFolder() + L"\\no-such-folder", std::nullopt},
        {"neither value", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        if (c.pathValue) {
            if (!path.Set(*c.pathValue)) GTEST_SKIP() << "the registry of the machine cannot be written here";
        } else {
            path.Remove();
        }
        if (c.locationValue) {
            if (!location.Set(*c.locationValue)) GTEST_SKIP() << "the registry of the machine cannot be written here";
        } else {
            location.Remove();
        }
        EXPECT_EQ(RegisteredSystemInformationTool(), c.tool) << c.what;
    }

    // The last case removed both values, so from here only PATH is set and no folder can stand in
    // for the missing tool below.
    ASSERT_TRUE(path.Set(hostname));
    Messages started;
    EXPECT_TRUE(StartSysInfo(started));
    EXPECT_TRUE(started.shown.empty());
    ASSERT_TRUE(path.Set(SystemFolder() + L"\\no-such-tool.exe"));  // recorded, but gone
    Messages failed;
    EXPECT_FALSE(StartSysInfo(failed));
    EXPECT_EQ(failed.shown, std::vector<std::string>{"Kestrand2File: 此时系统信息不可用"});
}

}  // namespace
}  // namespace k2f
