#include "diskio/posix/LinuxDevices.h"
#include "diskio/posix/SysfsAttribute.h"

#include <algorithm>
#include <array>
#include <blkid/blkid.h>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <limits>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "diskio/DeviceNames.h"
#include "support/CodePage.h"

namespace k2f {

namespace fs = std::filesystem;

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "ata3", "host0": a prefix followed by digits only.
bool IsNumbered(std::string_view component, std::string_view prefix) {
    if (!StartsWith(component, prefix) || component.size() == prefix.size()) return false;
    return std::all_of(component.begin() + static_cast<std::ptrdiff_t>(prefix.size()), component.end(), IsDigit);
}

// Sysfs texts come from the device's firmware in the code page's bytes, padded with spaces.
std::string ReadText(const fs::path& path) {
    std::optional<std::string> raw = ReadAttribute(path);
    return raw ? PtrToStr(raw->c_str()) : std::string();
}

std::int64_t ReadNumber(const fs::path& path) {
    std::optional<std::string> text = ReadAttribute(path);
    if (!text || text->empty() || !std::all_of(text->begin(), text->end(), IsDigit)) return 0;
    try {
        return std::stoll(*text);
    } catch (...) {
        return 0;
    }
}

std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

std::string LookupValue(blkid_probe probe, const char* name) {
    const char* data = nullptr;
    std::size_t length = 0;
    if (blkid_probe_lookup_value(probe, name, &data, &length) != 0 || data == nullptr) return {};
    std::string value(data, length);
    std::size_t nul = value.find('\0');
    if (nul != std::string::npos) value.resize(nul);
    return value;
}

// The names Windows gives the file systems it knows, so the dialog reads as users expect.
std::string WindowsFileSystemName(const std::string& type, const std::string& version) {
    if (type == "ntfs") return "NTFS";
    if (type == "exfat") return "exFAT";
    if (type == "vfat") return version == "FAT32" ? "FAT32" : "FAT";
    return type;
}

struct Probe {
    VolumeInformation information;
    std::string usage;
};

Probe ProbeNode(const std::string& node) {
    Probe result;
    // Read-only, and non-blocking so that an optical drive without a disc answers at once.
    int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return result;
    blkid_probe probe = blkid_new_probe();
    if (probe != nullptr && blkid_probe_set_device(probe, fd, 0, 0) == 0) {
        blkid_probe_enable_superblocks(probe, 1);
        blkid_probe_set_superblocks_flags(
            probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE | BLKID_SUBLKS_USAGE | BLKID_SUBLKS_VERSION);
        // File systems only: a volume Windows cannot mount reads as having none, and the
        // fewer places are read, the sooner a failing disk (the one being rescued) answers.
        blkid_probe_filter_superblocks_usage(probe, BLKID_FLTR_ONLYIN, BLKID_USAGE_FILESYSTEM);
        if (blkid_do_safeprobe(probe) == 0) {
            std::string type = LookupValue(probe, "TYPE");
            if (!type.empty()) {
                std::string label = LookupValue(probe, "LABEL");
                // FAT labels are stored in the code page's bytes; the others in UTF-8.
                if (!IsValidUtf8(label)) label = DecodeCodePage(label);
                result.information.ok = true;
                result.information.volumeName = label;
                result.information.fileSystemName = WindowsFileSystemName(type, LookupValue(probe, "VERSION"));
                result.usage = LookupValue(probe, "USAGE");
            }
        }
    }
    if (probe != nullptr) blkid_free_probe(probe);
    ::close(fd);
    return result;
}

// 0 when the node cannot be opened (openError then tells why) or measured.
std::int64_t BlockDeviceLength(const std::string& node, int& openError) {
    int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    openError = fd < 0 ? errno : 0;
    if (fd < 0) return 0;
    std::int64_t length = 0;
    struct stat info {};
    std::uint64_t bytes = 0;
    if (::fstat(fd, &info) == 0 && S_ISBLK(info.st_mode) && ::ioctl(fd, BLKGETSIZE64, &bytes) == 0 &&
        bytes <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        length = static_cast<std::int64_t>(bytes);
    }
    ::close(fd);
    return length;
}

// Which of the four slots of the disk's MBR hold an extended partition (DOS 0x05, Windows
// 0x0F, Linux 0x85). None when the disk cannot be opened or read, when sector 0 holds no
// partition table, or when a slot holds a GPT's protective entry (0xEE): the kernel then
// reads the GPT, whose numbering has nothing to do with these slots.
std::array<bool, 4> ExtendedMbrSlots(const std::string& node) {
    constexpr std::size_t sectorSize = 512;
    constexpr std::size_t tableOffset = 446;
    constexpr std::size_t entrySize = 16;
    constexpr std::size_t typeOffset = 4;
    std::array<bool, 4> slots{};

    int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return slots;
    std::array<unsigned char, sectorSize> sector{};
    std::size_t have = 0;
    while (have < sector.size()) {
        ssize_t got = ::pread(fd, sector.data() + have, sector.size() - have, static_cast<off_t>(have));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        have += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (have < sector.size() || sector[510] != 0x55 || sector[511] != 0xAA) return slots;

    for (std::size_t k = 0; k < slots.size(); ++k) {
        const unsigned char type = sector[tableOffset + k * entrySize + typeOffset];
        if (type == 0xEE) return {};
        slots[k] = type == 0x05 || type == 0x0F || type == 0x85;
    }
    return slots;
}

std::int32_t BusTypeOf(const std::string& devicePath, const BlockDevice& disk) {
    std::vector<std::string> parts = SplitPath(devicePath);
    auto any = [&](auto test) { return std::any_of(parts.begin(), parts.end(), test); };
    if (any([](const std::string& p) { return IsNumbered(p, "usb"); })) return BusTypeUsb;
    if (any([](const std::string& p) { return StartsWith(p, "nvme"); })) return BusTypeNvme;
    if (any([](const std::string& p) { return IsNumbered(p, "ata"); })) return BusTypeSata;
    if (any([](const std::string& p) { return StartsWith(p, "mmc"); })) {
        return ReadAttribute(fs::path(disk.sysPath) / "device" / "type") == "MMC" ? BusTypeMmc : BusTypeSd;
    }
    if (any([](const std::string& p) { return IsNumbered(p, "session"); })) return BusTypeiScsi;
    bool scsi = any([](const std::string& p) { return IsNumbered(p, "host"); });
    if (any([](const std::string& p) { return IsNumbered(p, "virtio"); })) return scsi ? BusTypeScsi : BusTypeVirtual;
    if (scsi) return BusTypeScsi;
    if (StartsWith(disk.kernelName, "loop")) return BusTypeFileBackedVirtual;
    if (any([](const std::string& p) { return p == "virtual"; })) return BusTypeVirtual;
    return BusTypeUnknown;
}

// What tells one device apart from the next to take its kernel name: a loop device's
// backing file, and the disk sequence number that the kernel gives every disk it attaches
// (not of drives with removable media or optical drives: a new disc or card there is
// what the user reads from the drive, as under its drive letter on Windows). Empty once
// the device has gone.
std::string DeviceIdentity(const BlockDevice& device) {
    const fs::path folder(device.sysPath);
    std::error_code error;
    if (!fs::exists(folder / "size", error)) return {};
    const fs::path disk = device.diskName.empty() ? folder : folder.parent_path();
    std::string identity = "attached:" + ReadAttribute(disk / "loop" / "backing_file").value_or("");
    if (!device.optical && ReadAttribute(disk / "removable") != "1") {
        identity += "|seq:" + ReadAttribute(disk / "diskseq").value_or("");
    }
    return identity;
}

struct ChosenDevice {
    std::string name;  // canonical
    BlockDevice device;
    std::string identity;
};

// The program holds one chosen device, as it holds one SelectedDevice.
std::optional<ChosenDevice>& Chosen() {
    static std::optional<ChosenDevice> chosen;
    return chosen;
}

}  // namespace

std::optional<std::string> ChosenDeviceNode(std::string_view deviceName) {
    const std::optional<ChosenDevice>& chosen = Chosen();
    const std::optional<std::string> name = CanonicalDeviceName(deviceName);
    if (!chosen || !name || *name != chosen->name) return std::nullopt;
    const std::string identity = DeviceIdentity(chosen->device);
    if (identity.empty() || identity != chosen->identity) return std::string();
    return chosen->device.node;
}

void ForgetChosenDevice() { Chosen().reset(); }

bool NaturalLess(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            std::size_t endA = i;
            while (endA < a.size() && IsDigit(a[endA])) ++endA;
            std::size_t endB = j;
            while (endB < b.size() && IsDigit(b[endB])) ++endB;
            std::string_view digitsA = a.substr(i, endA - i);
            std::string_view digitsB = b.substr(j, endB - j);
            digitsA.remove_prefix(std::min(digitsA.find_first_not_of('0'), digitsA.size()));
            digitsB.remove_prefix(std::min(digitsB.find_first_not_of('0'), digitsB.size()));
            if (digitsA.size() != digitsB.size()) return digitsA.size() < digitsB.size();
            if (digitsA != digitsB) return digitsA < digitsB;
            i = endA;
            j = endB;
        } else {
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    if (i == a.size() && j == b.size()) return a < b;  // equal values ("a01", "a1"): by text
    return i == a.size();
}

LinuxDeviceLayer::LinuxDeviceLayer(std::string sysRoot, std::string devRoot)
    : sysRoot_(std::move(sysRoot)), devRoot_(std::move(devRoot)) {}

BlockDevice LinuxDeviceLayer::Describe(const std::string& sysPath, const std::string& kernelName) const {
    BlockDevice device;
    device.kernelName = kernelName;
    device.sysPath = sysPath;
    std::string devName;
    if (std::optional<std::string> uevent = ReadAttribute(fs::path(sysPath) / "uevent")) {
        std::size_t at = uevent->find("DEVNAME=");
        if (at != std::string::npos && (at == 0 || (*uevent)[at - 1] == '\n')) {
            std::size_t end = uevent->find('\n', at);
            devName = uevent->substr(at + 8, end == std::string::npos ? end : end - at - 8);
        }
    }
    if (devName.empty()) {
        devName = kernelName;
        std::replace(devName.begin(), devName.end(), '!', '/');  // "cciss!c0d0" is /dev/cciss/c0d0
    }
    device.node = devRoot_ + "/" + devName;
    device.sectors = ReadNumber(fs::path(sysPath) / "size");
    device.removable = ReadAttribute(fs::path(sysPath) / "removable") == "1";
    return device;
}

void LinuxDeviceLayer::ReadDisks() {
    disks_.clear();
    opticals_.clear();
    volumes_.clear();
    haveVolumes_ = false;
    haveDisks_ = true;

    fs::path block = fs::path(sysRoot_) / "block";
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(block, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end(), NaturalLess);

    for (const std::string& name : names) {
        fs::path folder = block / name;
        if (StartsWith(name, "ram") || StartsWith(name, "zram")) continue;
        if (ReadAttribute(folder / "hidden") == "1") continue;
        if (StartsWith(name, "loop")) {
            std::optional<std::string> backing = ReadAttribute(folder / "loop" / "backing_file");
            if (!backing || backing->empty()) continue;  // an unattached loop device
        }
        BlockDevice device = Describe(folder.string(), name);
        device.optical = StartsWith(name, "sr") || ReadAttribute(folder / "device" / "type") == "5";
        (device.optical ? opticals_ : disks_).push_back(std::move(device));
    }
}

std::vector<BlockDevice> LinuxDeviceLayer::Partitions(const BlockDevice& disk) const {
    std::vector<BlockDevice> partitions;
    std::error_code error;
    for (fs::directory_iterator it(disk.sysPath, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (!fs::exists(it->path() / "partition", ignored)) continue;
        BlockDevice partition = Describe(it->path().string(), it->path().filename().string());
        partition.diskName = disk.kernelName;
        partition.partitionNumber = static_cast<int>(
            std::min<std::int64_t>(ReadNumber(it->path() / "partition"), std::numeric_limits<int>::max()));
        partition.removable = disk.removable;
        partitions.push_back(std::move(partition));
    }
    return partitions;
}

// The kernel lists an extended partition of an MBR disk as a partition of its own: a stub
// of one logical sector (two 512-byte units at least) in front of the chain of logical
// partitions, which holds no volume and gets no drive letter on Windows. A primary or
// extended partition's number is its MBR slot, so only a stub numbered 1 to 4 is checked
// against the disk's MBR; a disk without such a stub is not read at all. When the disk
// cannot be read (no rights), its partitions all stay volumes.
void LinuxDeviceLayer::DropExtendedContainers(const BlockDevice& disk, std::vector<BlockDevice>& partitions) const {
    const std::int64_t logicalSector = ReadNumber(fs::path(disk.sysPath) / "queue" / "logical_block_size");
    const std::int64_t stubSectors = std::max<std::int64_t>(2, logicalSector / 512);
    auto isStub = [&](const BlockDevice& partition) {
        return partition.partitionNumber >= 1 && partition.partitionNumber <= 4 && partition.sectors > 0 &&
               partition.sectors <= stubSectors;
    };
    if (std::none_of(partitions.begin(), partitions.end(), isStub)) return;
    const std::array<bool, 4> extended = ExtendedMbrSlots(disk.node);
    std::erase_if(partitions, [&](const BlockDevice& partition) {
        return isStub(partition) && extended[static_cast<std::size_t>(partition.partitionNumber - 1)];
    });
}

void LinuxDeviceLayer::ReadVolumes() {
    if (!haveDisks_) ReadDisks();
    volumes_.clear();
    haveVolumes_ = true;

    std::vector<LetteredVolume> found;
    for (const BlockDevice& disk : disks_) {
        std::vector<BlockDevice> partitions = Partitions(disk);
        const bool partitioned = !partitions.empty();
        DropExtendedContainers(disk, partitions);
        for (BlockDevice& partition : partitions) found.push_back({'C', std::move(partition), false, {}});
        // A disk without partitions (the container left out above still counts as one) is a
        // volume when it holds a file system itself; one without a medium (size 0) is not
        // probed at all.
        if (!partitioned && disk.sectors > 0) {
            Probe probe = ProbeNode(disk.node);
            if (probe.information.ok && probe.usage == "filesystem") {
                found.push_back({'C', disk, true, probe.information});
            }
        }
    }
    for (const BlockDevice& optical : opticals_) found.push_back({'C', optical, false, {}});

    std::stable_sort(found.begin(), found.end(), [](const LetteredVolume& a, const LetteredVolume& b) {
        return NaturalLess(a.device.kernelName, b.device.kernelName);
    });
    char letter = 'C';
    for (LetteredVolume& volume : found) {
        if (letter > 'Z') break;
        volume.letter = letter++;
        volumes_.push_back(std::move(volume));
    }
}

void LinuxDeviceLayer::Refresh() {
    ReadDisks();
    ReadVolumes();
}

const std::vector<BlockDevice>& LinuxDeviceLayer::Disks() {
    if (!haveDisks_) ReadDisks();
    return disks_;
}

const std::vector<LetteredVolume>& LinuxDeviceLayer::Volumes() {
    if (!haveVolumes_) ReadVolumes();
    return volumes_;
}

LetteredVolume* LinuxDeviceLayer::FindVolume(char letter) {
    Volumes();
    for (LetteredVolume& volume : volumes_) {
        if (volume.letter == letter) return &volume;
    }
    return nullptr;
}

const BlockDevice* LinuxDeviceLayer::Find(const std::string& deviceName) {
    if (std::optional<int> number = ParsePhysicalDriveName(deviceName)) {
        const std::vector<BlockDevice>& disks = Disks();
        return *number < static_cast<int>(disks.size()) ? &disks[static_cast<std::size_t>(*number)] : nullptr;
    }
    if (std::optional<char> letter = ParseDriveLetter(deviceName)) {
        LetteredVolume* volume = FindVolume(*letter);
        return volume != nullptr ? &volume->device : nullptr;
    }
    return nullptr;
}

std::uint32_t LinuxDeviceLayer::GetLogicalDrives() {
    Refresh();
    std::uint32_t mask = 0;
    for (const LetteredVolume& volume : volumes_) mask |= 1u << (volume.letter - 'A');
    return mask;
}

// "C:\" as Windows takes it; "C:" too.
VolumeInformation LinuxDeviceLayer::GetVolumeInformation(const std::string& rootPath) {
    std::string_view drive = rootPath;
    if (drive.size() == 3 && drive[2] == '\\') drive.remove_suffix(1);
    std::optional<char> letter = ParseDriveLetter(drive);
    LetteredVolume* volume = letter ? FindVolume(*letter) : nullptr;
    if (volume == nullptr) return {};
    if (!volume->probed) {
        volume->information = ProbeNode(volume->device.node).information;
        volume->probed = true;
    }
    return volume->information;
}

std::int32_t LinuxDeviceLayer::GetDriveType(const std::string& drive) {
    std::string_view name = drive;
    if (name.size() == 3 && name[2] == '\\') name.remove_suffix(1);
    std::optional<char> letter = ParseDriveLetter(name);
    LetteredVolume* volume = letter ? FindVolume(*letter) : nullptr;
    if (volume == nullptr) return DRIVE_NO_ROOT_DIR;
    if (volume->device.optical) return DRIVE_CDROM;
    return volume->device.removable ? DRIVE_REMOVABLE : DRIVE_FIXED;
}

std::int64_t LinuxDeviceLayer::GetDiskLength(const std::string& deviceName) {
    const BlockDevice* device = Find(deviceName);
    if (device == nullptr) return 0;
    int openError = 0;
    const std::int64_t length = BlockDeviceLength(device->node, openError);
    // Without the right to open the node, the size every user may read from sysfs: a disk
    // left out for want of rights would look like no disk at all, with no word on why.
    if ((openError == EACCES || openError == EPERM) && device->sectors > 0 &&
        device->sectors <= std::numeric_limits<std::int64_t>::max() / 512)
        return device->sectors * 512;
    return length;
}

DiskInfo LinuxDeviceLayer::GetDiskInfo(const std::string& deviceName) {
    const BlockDevice* device = Find(deviceName);
    if (device == nullptr) return {};
    BlockDevice disk = *device;
    if (!device->diskName.empty())
        disk = Describe((fs::path(device->sysPath).parent_path()).string(), device->diskName);

    fs::path folder(disk.sysPath);
    fs::path hardware = folder / "device";
    DiskInfo info;
    info.Ok = true;
    info.Removable = disk.removable;
    // The bus shows in the folders above the disk under <sys>/devices.
    std::error_code error;
    std::string devicePath = fs::canonical(folder, error).string();
    std::string root = fs::canonical(sysRoot_, error).string();
    if (error) devicePath = disk.sysPath;
    if (!error && StartsWith(devicePath, root)) devicePath.erase(0, root.size());
    info.BusType = BusTypeOf(devicePath, disk);

    info.VendorId = ReadText(hardware / "vendor");
    if (StartsWith(info.VendorId, "0x")) info.VendorId.clear();  // virtio's numeric vendor id names no maker
    info.ProductId = ReadText(hardware / "model");
    if (info.ProductId.empty()) info.ProductId = ReadText(hardware / "name");  // SD and MMC cards
    if (info.ProductId.empty() && StartsWith(disk.kernelName, "loop")) {
        std::string backing = ReadAttribute(folder / "loop" / "backing_file").value_or("");  // a Linux path, UTF-8
        info.ProductId = fs::path(backing).filename().string();
    }
    if (info.ProductId.empty() && info.BusType == BusTypeVirtual && StartsWith(disk.kernelName, "vd")) {
        info.ProductId = "Virtio Block Device";
    }
    info.ProductRevision = ReadText(hardware / "rev");
    if (info.ProductRevision.empty()) info.ProductRevision = ReadText(hardware / "firmware_rev");  // NVMe
    if (info.ProductRevision.empty()) info.ProductRevision = ReadText(hardware / "fwrev");         // MMC
    return info;
}

std::string LinuxDeviceLayer::DeviceNode(const std::string& deviceName) {
    const BlockDevice* device = Find(deviceName);
    return device != nullptr ? device->node : std::string();
}

void LinuxDeviceLayer::NoteChoice(const std::string& deviceName) {
    const BlockDevice* device = Find(deviceName);
    const std::optional<std::string> name = CanonicalDeviceName(deviceName);
    if (device == nullptr || !name) {
        ForgetChosenDevice();
        return;
    }
    Chosen() = ChosenDevice{*name, *device, DeviceIdentity(*device)};
}

}  // namespace k2f
