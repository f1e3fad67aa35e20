#include "acquisition/CenterDisks.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "acquisition/KTRBlockStorageDeviceInfo.h"
#include "hardware/smart/KTRSMARTTemperatureSensor.h"
#include "platform/Platform.h"
#include "sensors/SystemLog.h"

namespace ondara::acquisition {

namespace {

// The file-system types whose volumes sit on disks that may have S.M.A.R.T.
// sensors, and those that count only on a S.M.A.R.T. disk (Linux's names).
constexpr std::array<std::string_view, 4> kDiskVolumeTypes = {"hfs", "msdos", "ntfs", "ufs"};
constexpr std::array<std::string_view, 4> kSMARTDiskVolumeTypes = {"ext4", "btrfs", "xfs", "vfat"};

// Seconds as the disk sensors take them: fraction cut off, within 32 bits.
uint32_t wholeSeconds(double seconds) {
    if (!(seconds > 0.0)) {
        return 0;
    }
    return seconds >= 4294967295.0 ? UINT32_MAX : uint32_t(seconds);
}

// The disk itself or one of its partitions: "sdb1" lies on "sdb", "nvme0n1p2"
// on "nvme0n1" (a name that ends in a digit takes a "p" before the number),
// and a Mac's "disk1s2" on "disk1".
bool isOnDisk(std::string_view device, std::string_view disk) {
    if (disk.empty() || !device.starts_with(disk)) {
        return false;
    }
    std::string_view number = device.substr(disk.size());
    if (number.empty()) {
        return true;
    }
    const char separator = disk.starts_with("disk")                                ? 's'
                           : std::isdigit(static_cast<unsigned char>(disk.back())) ? 'p'
                                                                                   : '\0';
    if (separator != '\0') {
        if (!number.starts_with(separator)) {
            return false;
        }
        number.remove_prefix(1);
    }
    return !number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos;
}

} // namespace

CenterDisks::CenterDisks()
    : mounts_(KTRMountedFileSystem::mountedFileSystemsByID()), previousMounts_(mounts_) {}

bool CenterDisks::mountStatusMayHaveCausedSensorChange(const CenterSensors& sensors) {
    previousMounts_ = std::move(mounts_);
    mounts_ = KTRMountedFileSystem::mountedFileSystemsByID();
    for (const auto& [key, mount] : previousMounts_) {
        if (!mounts_.contains(key) && fileSystemCouldAffectSMARTSensor(&mount, sensors)) {
            return true;
        }
    }
    for (const auto& [key, mount] : mounts_) {
        if (!previousMounts_.contains(key) && fileSystemCouldAffectSMARTSensor(&mount, sensors)) {
            return true;
        }
    }
    return false;
}

bool CenterDisks::fileSystemCouldAffectSMARTSensor(const KTRMountedFileSystem* fileSystem,
                                                   const CenterSensors& sensors) const {
    if (fileSystem == nullptr) {
        return false;
    }
    const std::string_view type = fileSystem->fileSystemType();
    if (std::ranges::find(kDiskVolumeTypes, type) != kDiskVolumeTypes.end()) {
        return true;
    }
    if (std::ranges::find(kSMARTDiskVolumeTypes, type) == kSMARTDiskVolumeTypes.end() ||
        !fileSystem->mountSource().starts_with("/dev/")) {
        return false;
    }
    const std::string_view device = std::string_view(fileSystem->mountSource()).substr(5);
    for (const auto& disk : smartDiskNames(sensors)) {
        if (isOnDisk(device, disk)) {
            return true;
        }
    }
    return false;
}

std::set<std::string> CenterDisks::smartDiskNames(const CenterSensors& sensors) const {
    // The disks of the S.M.A.R.T. sensors (a volume that went may have taken
    // its disk along) and those the registry shows with S.M.A.R.T. support.
    std::set<std::string> names;
    for (const auto& entry : sensors.dictionary()) {
        if (const auto* disk = dynamic_cast<const KTRSMARTTemperatureSensor*>(entry.second.get());
            disk != nullptr && disk->sourceDevice()) {
            names.insert(KTRBlockStorageDeviceInfo::bsdDeviceNameBelowEntry(
                disk->sourceDevice()->registryEntry()));
        }
    }
    const auto devices = KTRIORegistryEntry::serviceObjectsMatchingName("IOBlockStorageDevice");
    for (const auto& device : devices.value_or(std::vector<KTRIORegistryEntry>())) {
        if (KTRSMARTStorageDevice::storageDeviceEntryIndicatesSMARTSupport(device, false)) {
            names.insert(KTRBlockStorageDeviceInfo::bsdDeviceNameBelowEntry(device));
        }
    }
    names.erase("");
    return names;
}

bool CenterDisks::setSMARTUpdateInterval(double seconds, uint32_t saverInterval) {
    if (!(seconds >= 1.0)) {
        return false;
    }
    smartUpdateInterval_ = seconds;
    smartSaverInterval_ = saverInterval;
    return true;
}

void CenterDisks::readjustSMARTIntervals(const CenterSensors& sensors) const {
    const uint32_t accessInterval = wholeSeconds(smartUpdateInterval_);
    for (const auto& entry : sensors.dictionary()) {
        if (auto* disk = dynamic_cast<KTRSMARTTemperatureSensor*>(entry.second.get())) {
            disk->setDiskAccessInterval(accessInterval);
            disk->setDiskSaverInterval(smartSaverInterval_);
        }
    }
}

CenterDisks::SMARTOverview CenterDisks::smartOverview() {
    SMARTOverview disks;
    if (KTRSMARTStorageDevice::systemDoesMonitorSMARTAttributes()) {
        for (const auto& device :
             KTRSMARTStorageDevice::allSMARTDevicesRestrictToTemperatureSupport(false)) {
            auto values = device->systemMonitoredSMARTValues();
            if (values && !values->empty()) {
                disks.emplace_back(device->productName(), std::move(*values));
            }
        }
    }
    return disks;
}

int32_t CenterDisks::liveDiskSpindownValue() {
    const auto settings = platform::current()->system().powerManagementSettings();
    if (!settings) {
        systemLog("Could not read power management data\n");
        return 0;
    }
    const auto* table = settings->asDictionary();
    if (table == nullptr) {
        systemLog("Invalid data type for power management system configuration\n");
        return 0;
    }
    const auto* timer = platform::find(*table, "Disk Sleep Timer");
    if (timer == nullptr || timer->asNumber() == nullptr) {
        return 0;
    }
    const auto* number = timer->asNumber();
    const double value = number->isReal ? number->real : double(number->integer);
    return value >= double(INT32_MAX)   ? INT32_MAX
           : value <= double(INT32_MIN) ? INT32_MIN
                                        : int32_t(value);
}

} // namespace ondara::acquisition
