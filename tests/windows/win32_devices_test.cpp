/*
 * Checks the device layer in two halves: the parsing of a storage descriptor from bytes built in
 * memory, and the answers of Win32DeviceLayer on the running system. The parsing half lays texts
 * behind a STORAGE_DEVICE_DESCRIPTOR, points its offset fields at them and compares the DiskInfo
 * that comes back. The other half overrides OpenDevice in a subclass so that opens for reading
 * fail with a chosen error, then follows that error through the layer's stored problem to the exit
 * status of RunDisksCommand. The last test compares the layer with direct Windows calls and checks
 * the shape of the listing.
 */
#include <gtest/gtest.h>
#include "system/win32/WindowsApi.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "app/SelectDisk.h"
#include "diskio/win32/Win32Devices.h"

namespace k2f::win32 {
namespace {

// A descriptor as the system's own structure lays it out, with texts placed after it.
struct DescriptorCase {
    const char* name;
    // A null text and an empty one differ: null leaves the offset field 0, while "" gets a real
    // offset that points at a lone NUL.
    const char* vendor;  // nullptr: offset 0
    const char* product;
    const char* revision;
    DiskInfo expected;
};

// Builds the bytes the parser reads. The buffer starts zeroed, so fields not set below stay 0. The
// texts of a case, each with its NUL, must fit in kDescriptorBufferBytes - 64 bytes, since place()
// copies them without a bound.
std::vector<std::uint8_t> Descriptor(const DescriptorCase& c) {
    std::vector<std::uint8_t> buffer(kDescriptorBufferBytes, 0);
    auto* descriptor = reinterpret_cast<STORAGE_DEVICE_DESCRIPTOR*>(buffer.data());
    descriptor->Version = sizeof(STORAGE_DEVICE_DESCRIPTOR);
    descriptor->RemovableMedia = c.expected.Removable ? TRUE : FALSE;
    descriptor->BusType = static_cast<STORAGE_BUS_TYPE>(c.expected.BusType);
    // The first text goes past the fixed fields of the structure, so that copying it cannot
    // overwrite the offsets. For SataDisk the vendor takes 8 characters and a NUL at 64 to 72, the
    // product starts at 73 and the revision at 94.
    std::size_t at = 64;
    auto place = [&](const char* text) -> DWORD {
        if (text == nullptr) return 0;
        std::memcpy(buffer.data() + at, text, std::strlen(text) + 1);
        const auto offset = static_cast<DWORD>(at);
        at += std::strlen(text) + 1;
        return offset;
    };
    // Each call moves `at` behind the text it placed, so the three texts lie one after another in
    // the order of these calls.
    descriptor->VendorIdOffset = place(c.vendor);
    descriptor->ProductIdOffset = place(c.product);
    descriptor->ProductRevisionOffset = place(c.revision);
    return buffer;
}

class DeviceDescriptors : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(DeviceDescriptors, GiveTheDiskTextsTrimmedOfSpaces) {
    const DescriptorCase& c = GetParam();
    const std::vector<std::uint8_t> buffer = Descriptor(c);
    const DiskInfo info = ParseDeviceDescriptor(buffer.data(), buffer.size());
    EXPECT_TRUE(info.Ok);
    EXPECT_EQ(info.BusType, c.expected.BusType);
    EXPECT_EQ(info.Removable, c.expected.Removable);
    EXPECT_EQ(info.VendorId, c.expected.VendorId);
    EXPECT_EQ(info.ProductId, c.expected.ProductId);
    EXPECT_EQ(info.ProductRevision, c.expected.ProductRevision);
}

// The last argument turns the name field into the test's name, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Win32, DeviceDescriptors,
    ::testing::Values(
        DescriptorCase{"SataDisk",
                       "ATA     ",
                       "ST1000DM003-1CH162  ",
                       "CC47",
                       {true, BusTypeSata, false, "ATA", "ST1000DM003-1CH162", "CC47"}},
        DescriptorCase{"NoVendor",
                       nullptr,
                       "Samsung SSD 860",
                       " 1B6Q ",
                       {true, BusTypeNvme, false, "", "Samsung SSD 860", "1B6Q"}},
        DescriptorCase{
            "UsbStick", "  SanDisk ", "Cruzer Blade", nullptr, {true, BusTypeUsb, true, "SanDisk", "Cruzer Blade", ""}},
        DescriptorCase{"OnlySpaces", "        ", "    ", "", {true, BusTypeScsi, false, "", "", ""}}),
    [](const ::testing::TestParamInfo<DescriptorCase>& info) { return std::string(info.param.name); });

TEST(DeviceDescriptor, OffsetsOutsideTheBufferOrTextsWithoutEndGiveNothing) {
    // Filling with 'x' makes a stray read visible: a text taken from past the header would come
    // back as x's, not as an empty string.
    std::vector<std::uint8_t> buffer(kDescriptorBufferBytes, 'x');
    // Clears the same 64 bytes that Descriptor() keeps for the header; the offsets are set
    // afterwards, so this must come first.
    std::fill_n(buffer.begin(), 64, 0);
    auto* descriptor = reinterpret_cast<STORAGE_DEVICE_DESCRIPTOR*>(buffer.data());
    descriptor->VendorIdOffset = static_cast<DWORD>(kDescriptorBufferBytes);  // just outside
    // Close to the top of 32 bits, where adding a length of 16 or more in 32-bit arithmetic wraps
    // round to a small number that looks inside the buffer.
    descriptor->ProductIdOffset = 0xFFFFFFF0u;
    descriptor->ProductRevisionOffset = static_cast<DWORD>(kDescriptorBufferBytes - 4);  // "xxxx", no NUL
    const DiskInfo info = ParseDeviceDescriptor(buffer.data(), buffer.size());
    // A bad offset costs only its own text; the descriptor as a whole still counts as read.
    EXPECT_TRUE(info.Ok);
    EXPECT_EQ(info.VendorId, "");
    EXPECT_EQ(info.ProductId, "");
    EXPECT_EQ(info.ProductRevision, "");
}

// Names are matched without regard to case and come back in one spelling. A name that is no device
// gives an empty node, and so does "E:\", which names a root folder and not the volume.
TEST(Win32DeviceLayer, DeviceNodesAreTheDevicePaths) {
    Win32DeviceLayer layer;
    struct Case {
        const char* name;
        const char* node;
    } cases[] = {
        {"PhysicalDrive1", "\\\\.\\PhysicalDrive1"},
        {"PHYSICALDRIVE10", "\\\\.\\PhysicalDrive10"},
        {"e:", "\\\\.\\E:"},
        {"image.img", ""},
        {"", ""},
        {"E:\\", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(layer.DeviceNode(c.name), c.node) << c.name;
}

// A user who is not an administrator may query a disk's descriptor but not open it for
// reading: the probe then lists no disk, and must say why rather than look like a machine
// without disks.
class NotElevated : public Win32DeviceLayer {
public:
    explicit NotElevated(unsigned long error) : error_(error) {}

protected:
    // Opens that do not ask for GENERIC_READ go to the real system, so descriptor queries behave
    // as usual. The error is set directly before the return, so that no call in between can
    // replace it.
    void* OpenDevice(const std::string& deviceName, unsigned long access) override {
        if ((access & GENERIC_READ) == 0) return Win32DeviceLayer::OpenDevice(deviceName, access);
        SetLastError(error_);
        return INVALID_HANDLE_VALUE;
    }

private:
    unsigned long error_;
};

TEST(Win32DeviceLayer, ARefusalForWantOfRightsIsToldApartFromNoDisks) {
    struct Case {
        unsigned long error;
        std::string problem;
    } cases[] = {
        {ERROR_ACCESS_DENIED, kNotElevatedMessage},
        {ERROR_FILE_NOT_FOUND, ""},
        {ERROR_NOT_READY, ""},  // a card reader without a card
    };
    for (const Case& c : cases) {
        NotElevated layer(c.error);
        // The loop accepts an empty list too; what it rules out is a listed item that is not
        // optical.
        for (const DriveItem& item : ProbeDrives(layer)) EXPECT_TRUE(item.optical) << item.text;
        EXPECT_EQ(layer.GetDiskLength("PhysicalDrive0"), 0);
        EXPECT_EQ(layer.AccessProblem(), c.problem) << c.error;
        EXPECT_EQ(layer.LastError(), c.error);
        // `disks` says it too, and does not end as if the list were complete.
        std::string out;
        std::string problem;
        EXPECT_EQ(RunDisksCommand(layer, out, problem), c.problem.empty() ? 0 : 2) << c.error;
        EXPECT_EQ(problem, c.problem) << c.error;
        // Reading the drive letters also clears the stored problem, so AccessProblem must be asked
        // before this call.
        layer.GetLogicalDrives();  // a new reading of the machine starts clean
        EXPECT_EQ(layer.AccessProblem(), "");
    }
}

// Wine's drives are folders of the Linux machine: the volume calls answer for them, and
// every item the dialog builds from them follows the item texts.
TEST(Win32DeviceLayer, TheDialogListsWhatTheSystemReports) {
    Win32DeviceLayer layer;
    const std::uint32_t mask = layer.GetLogicalDrives();
    // Bit 0 stands for A:, so C: is bit 2, the value 4.
    EXPECT_NE(mask & (1u << ('C' - 'A')), 0u);
    EXPECT_EQ(layer.GetDriveType("C:"), GetDriveTypeW(L"C:\\"));
    EXPECT_EQ(layer.GetDriveType("C:\\"), GetDriveTypeW(L"C:\\"));
    const VolumeInformation volume = layer.GetVolumeInformation("C:\\");
    wchar_t name[256] = {};
    wchar_t fileSystem[256] = {};
    // The name arrays are zeroed above, so a failed call leaves fileSystem empty and the
    // comparisons below still hold.
    const bool ok = GetVolumeInformationW(L"C:\\", name, 256, nullptr, nullptr, nullptr, fileSystem, 256) != 0;
    EXPECT_EQ(volume.ok, ok);
    EXPECT_EQ(volume.fileSystemName.empty(), fileSystem[0] == L'\0');

    std::string out;
    std::string problem;
    // Wine refuses raw devices as Windows refuses a user who is not an administrator.
    const int status = RunDisksCommand(layer, out, problem);
    EXPECT_EQ(status, problem.empty() ? 0 : 2);
    EXPECT_EQ(problem, layer.AccessProblem());
    // Takes the listing apart line by line: a text, a tab, the device name, a tab, the node. For
    // the name PhysicalDrive0 the last field must be \\.\PhysicalDrive0. An empty listing skips
    // the loop, while a last line without its newline fails.
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = out.substr(start, end - start);
        const std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::size_t secondTab = line.find('\t', tab + 1);
        ASSERT_NE(secondTab, std::string::npos) << line;
        EXPECT_EQ(line.substr(secondTab + 1), "\\\\.\\" + line.substr(tab + 1, secondTab - tab - 1)) << line;
        start = end + 1;
    }
}

}  // namespace
}  // namespace k2f::win32
