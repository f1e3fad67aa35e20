#include "acquisition/KTRDataAcquisitionCenter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "acquisition/CurrentHost.h"
#include "acquisition/KTRBlockStorageDeviceInfo.h"
#include "acquisition/KTRDistributedTestCookie.h"
#include "acquisition/WireRecords.h"
#include "hardware/intel/KTRZORVAKx86Monitor.h"
#include "hardware/intel/KTRx86Info.h"
#include "hardware/legacy/KTRMPUInfo.h"
#include "hardware/legacy/KTRSMUInfo.h"
#include "hardware/limits/SensorLimitsManager.h"
#include "hardware/machine/KTRMachineInfo.h"
#include "hardware/smart/KTRSMARTStorageDevice.h"
#include "hardware/smart/KTRSMARTTemperatureSensor.h"
#include "hardware/smbios/KTRSMBIOSInfo.h"
#include "hardware/smc/KTRSystemManagementController.h"
#include "messaging/RepeatingTimer.h"
#include "platform/Platform.h"
#include "platform/UserFolders.h"
#include "sensors/KTRSensor.h"
#include "sensors/KTRSensorDescription.h"
#include "sensors/KTRSensorTypes.h"
#include "sensors/PrintableText.h"
#include "sensors/SystemLog.h"

using ondara::acquisition::durationFromSeconds;
using ondara::acquisition::repeatEvery;

namespace {

// Mach processor type of Intel processors (64-bit ones carry a flag above it).
constexpr int32_t kCPUTypeX86 = 7;
constexpr int32_t kCPUArchitectureMask = 0x00FFFFFF;
// The file-system types whose volumes sit on disks that may have S.M.A.R.T.
// sensors, and those that count only on a S.M.A.R.T. disk (Linux's names).
constexpr std::array<std::string_view, 4> kDiskVolumeTypes = {"hfs", "msdos", "ntfs", "ufs"};
constexpr std::array<std::string_view, 4> kSMARTDiskVolumeTypes = {"ext4", "btrfs", "xfs", "vfat"};
// Blind access reads these blocks for at most a second, and never more than
// this many of them.
constexpr size_t kBlindAccessBlockSize = 4096;
constexpr uint64_t kMostBlindAccessBlocks = 65536;
constexpr size_t kLongestLoggedName = 64;

std::string defaultHistoryFolder(bool remote, const std::string& userInfo,
                                 const std::optional<std::filesystem::path>& userDataFolder) {
    if (remote) {
        return "/var/lib/" + userInfo;
    }
    const auto dataFolder =
        userDataFolder ? *userDataFolder : ondara::platform::UserFolders::ofThisProcess().dataHome;
    return (dataFolder / userInfo).string();
}

// An interval that a setting accepts: at least a second (and a number).
bool isAcceptedInterval(double seconds) {
    return seconds >= 1.0;
}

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

// A text from a client, fit for one log line.
std::string loggable(std::string_view text) {
    return ondara::printableText(text.substr(0, kLongestLoggedName)) +
           (text.size() > kLongestLoggedName ? "..." : "");
}

} // namespace

// ---- Creation --------------------------------------------------------------------

void KTRDataAcquisitionCenter::createServiceWithDictionary(KTRServiceDictionary dictionary,
                                                           KTRServiceOptions options) {
    KTRServiceThread::createServiceWithDictionary(std::move(dictionary), &makeService,
                                                  std::move(options));
}

kj::Own<KTRServiceThread> KTRDataAcquisitionCenter::makeService(bool remote, std::string userInfo,
                                                                KTRServiceContext& context) {
    return kj::heap<KTRDataAcquisitionCenter>(remote, std::move(userInfo), context);
}

KTRDataAcquisitionCenter::KTRDataAcquisitionCenter(bool remote, std::string userInfo,
                                                   KTRServiceContext& context)
    : KTRServiceThread("KTRDataAcquisitionCenter", remote, userInfo, context),
      sensorDictionary_(scanSensors()), machineInfo_(KTRMachineInfo::sharedMachineInfo()),
      limitsManager_(std::make_shared<const SensorLimitsManager>()),
      mountDictionary_(KTRMountedFileSystem::mountedFileSystemsByID()),
      previousMounts_(mountDictionary_),
      historyFolder_(context.options().historyFolder.value_or(
          defaultHistoryFolder(remote, userInfo, context.options().userDataFolder))),
      historyFile_(historyFolder_) {}

KTRDataAcquisitionCenter::~KTRDataAcquisitionCenter() noexcept(false) = default;

KTRDataAcquisitionCenter::SensorDictionary KTRDataAcquisitionCenter::scanSensors() {
    SensorDictionary sensors;
    for (auto& sensor : KTRSensor::allSensors()) {
        if (sensor) {
            std::string identifier = sensor->uniqueIdentifier();
            sensors.emplace(std::move(identifier), std::move(sensor));
        }
    }
    return sensors;
}

KTRSensorList KTRDataAcquisitionCenter::sensorList() const {
    KTRSensorList list;
    list.reserve(sensorDictionary_.size());
    for (const auto& [identifier, sensor] : sensorDictionary_) {
        list.push_back(sensor);
    }
    return list;
}

std::string KTRDataAcquisitionCenter::netServiceName() const {
    return machineInfo_->machineSerialNumber() + ":" + machineInfo_->computerName();
}

const KTRSensor*
KTRDataAcquisitionCenter::sensorWithIdentifier(capnp::Text::Reader identifier) const {
    const auto found = sensorDictionary_.find(std::string(identifier.begin(), identifier.size()));
    return found != sensorDictionary_.end() ? found->second.get() : nullptr;
}

// ---- Activities and timers ---------------------------------------------------------

void KTRDataAcquisitionCenter::startActivities() {
    if (serviceUserInfo().empty()) {
        return;
    }
    if (activitiesStarted_) {
        // Running again would reload the file over what was recorded since.
        ondara::systemLog("KTRDataAcquisitionCenter: already running\n");
        return;
    }
    KTRServiceThread::startActivities();
    activitiesStarted_ = true;
    loadLongTermHistoryBuffers();
    synchronizeHistoryBuffersWithSensors();
    readjustSMARTIntervals();
    readjustHistoryTimer();
    readjustAutosaveTimer();
}

void KTRDataAcquisitionCenter::stopActivities() {
    KTRServiceThread::stopActivities();
    activitiesStarted_ = false;
    historyTimer_ = nullptr;
    autosaveTimer_ = nullptr;
    historyTimerRunning_ = autosaveTimerRunning_ = false;
}

void KTRDataAcquisitionCenter::readjustHistoryTimer() {
    historyTimer_ = nullptr;
    historyTimer_ =
        repeatEvery(serviceContext().timer(), durationFromSeconds(longTermUpdateInterval_), [this] {
            updateLongTermHistory();
            return kj::READY_NOW;
        }).eagerlyEvaluate(nullptr);
    historyTimerRunning_ = true;
}

void KTRDataAcquisitionCenter::readjustAutosaveTimer() {
    autosaveTimer_ = nullptr;
    autosaveTimerRunning_ = autosaveTimeInterval_ != 0;
    if (autosaveTimerRunning_) {
        autosaveTimer_ =
            repeatEvery(serviceContext().timer(), durationFromSeconds(autosaveTimeInterval_ * 60.0),
                        [this] {
                            autosaveLongTermHistory();
                            return kj::READY_NOW;
                        })
                .eagerlyEvaluate(nullptr);
    }
}

void KTRDataAcquisitionCenter::autosaveLongTermHistory() {
    saveLongTermHistoryBuffers();
}

// ---- Histories -------------------------------------------------------------------------

void KTRDataAcquisitionCenter::synchronizeHistoryBuffersWithSensors() {
    for (const auto& entry : sensorDictionary_) {
        if (!historyBuffers_.contains(entry.first)) {
            if (auto history = KTRSensorHistory::initWithValueCount(
                    KTRSensorHistory::kLongTermValueCount, longTermUpdateInterval_)) {
                historyBuffers_.emplace(entry.first, std::move(*history));
            }
        }
    }
    std::erase_if(historyBuffers_,
                  [this](const auto& entry) { return !sensorDictionary_.contains(entry.first); });
}

bool KTRDataAcquisitionCenter::loadLongTermHistoryBuffers() {
    if (serviceUserInfo().empty()) {
        return false;
    }
    historyBuffers_ = historyFile_.load(machineInfo_->machineSerialNumber(), KTRSensorHistoryNow());
    // A history kept at another period than the timer's would lose its time
    // line with every sample: it starts afresh, as on a change of period.
    std::erase_if(historyBuffers_, [this](const auto& entry) {
        return entry.second.timeDelta() != longTermUpdateInterval_;
    });
    ++historyUpdateCount_;
    return true;
}

bool KTRDataAcquisitionCenter::saveLongTermHistoryBuffers() {
    if (serviceUserInfo().empty()) {
        return false;
    }
    // The file has logged why a save failed.
    return static_cast<bool>(historyFile_.save(machineInfo_->machineSerialNumber(), historyBuffers_,
                                               KTRSensorHistoryNow()));
}

int32_t KTRDataAcquisitionCenter::currentRawValue(const std::string& identifier,
                                                  KTRSensor& sensor) {
    return blockedSensorIDs_.contains(identifier) ? KTRNoRawValue : sensor.rawValue();
}

void KTRDataAcquisitionCenter::updateLongTermHistory() {
    const auto now = KTRSensorHistoryNow();
    for (const auto& [identifier, sensor] : sensorDictionary_) {
        const auto history = historyBuffers_.find(identifier);
        if (history != historyBuffers_.end()) {
            history->second.setPresentRawValue(currentRawValue(identifier, *sensor), now);
        }
    }
    ++historyUpdateCount_;
    if (mountStatusMayHaveCausedSensorChange()) {
        rescanSensors();
    }
}

// ---- Mounts and disks ------------------------------------------------------------------

bool KTRDataAcquisitionCenter::mountStatusMayHaveCausedSensorChange() {
    previousMounts_ = std::move(mountDictionary_);
    mountDictionary_ = KTRMountedFileSystem::mountedFileSystemsByID();
    for (const auto& [key, mount] : previousMounts_) {
        if (!mountDictionary_.contains(key) && fileSystemCouldAffectSMARTSensor(&mount)) {
            return true;
        }
    }
    for (const auto& [key, mount] : mountDictionary_) {
        if (!previousMounts_.contains(key) && fileSystemCouldAffectSMARTSensor(&mount)) {
            return true;
        }
    }
    return false;
}

bool KTRDataAcquisitionCenter::fileSystemCouldAffectSMARTSensor(
    const KTRMountedFileSystem* fileSystem) {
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
    for (const auto& disk : smartDiskNames()) {
        if (isOnDisk(device, disk)) {
            return true;
        }
    }
    return false;
}

std::set<std::string> KTRDataAcquisitionCenter::smartDiskNames() const {
    // The disks of the S.M.A.R.T. sensors (a volume that went may have taken
    // its disk along) and those the registry shows with S.M.A.R.T. support.
    std::set<std::string> names;
    for (const auto& entry : sensorDictionary_) {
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

void KTRDataAcquisitionCenter::readjustSMARTIntervals() {
    const uint32_t accessInterval = wholeSeconds(smartUpdateInterval_);
    for (const auto& entry : sensorDictionary_) {
        if (auto* disk = dynamic_cast<KTRSMARTTemperatureSensor*>(entry.second.get())) {
            disk->setDiskAccessInterval(accessInterval);
            disk->setDiskSaverInterval(smartSaverInterval_);
        }
    }
}

bool KTRDataAcquisitionCenter::isIntelMachine() const {
    int32_t type = 0, subType = 0;
    machineInfo_->getCPUType(&type, &subType);
    return (type & kCPUArchitectureMask) == kCPUTypeX86;
}

std::optional<uint64_t> KTRDataAcquisitionCenter::performBlindAccess(std::string_view deviceName) {
    // Only a name of a file directly in /dev: no path, nothing above it.
    if (deviceName.empty() || deviceName.find('/') != std::string_view::npos ||
        deviceName.find("..") != std::string_view::npos ||
        deviceName.find('\0') != std::string_view::npos) {
        ondara::systemLog("KTRDataAcquisitionCenter: refused blind access to \"%s\": not a plain "
                          "device name\n",
                          loggable(deviceName).c_str());
        return std::nullopt;
    }
    const auto platform = ondara::platform::current();
    const auto& clock = platform->clock();
    const double startSecond = std::floor(clock.now());
    auto opening = platform->system().openBlockDevice(deviceName);
    if (!opening.reader) {
        ondara::systemLog("KTRDataAcquisitionCenter: refused blind access to \"%s\": %s\n",
                          loggable(deviceName).c_str(), opening.refusal.c_str());
        return std::nullopt;
    }
    std::array<uint8_t, kBlindAccessBlockSize> block;
    uint64_t bytesRead = 0;
    for (uint64_t blocks = 0; blocks < kMostBlindAccessBlocks; ++blocks) {
        const auto count = opening.reader->read(block);
        if (!count) {
            break;
        }
        bytesRead += *count;
        if (*count < block.size() || std::floor(clock.now()) != startSecond) {
            break;
        }
    }
    return bytesRead;
}

// ---- Identity and settings -----------------------------------------------------------

kj::Promise<void> KTRDataAcquisitionCenter::versionCode(VersionCodeContext context) {
    context.getResults().setVersionCode(kVersionCode);
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::verificationCookie(VerificationCookieContext context) {
    context.getResults().setCookie(kj::heap<KTRDistributedTestCookie>());
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::hostSpecifier(HostSpecifierContext context) {
    const auto host = ondara::acquisition::currentHost();
    auto specifier = context.getResults().initHostSpecifier();
    specifier.setNameRepresentation(host.name);
    specifier.setIpRepresentation(host.address);
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::isLowAccessRatePolicyRecommended(
    IsLowAccessRatePolicyRecommendedContext context) {
    context.getResults().setRecommended(
        KTRSystemManagementController::isLowAccessRatePolicyRecommended());
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::setSMCAccessPolicy(SetSMCAccessPolicyContext context) {
    KTRSystemManagementController::setAccessPolicy(context.getParams().getPolicy());
    return kj::READY_NOW;
}

kj::Promise<void>
KTRDataAcquisitionCenter::setSMARTUpdateInterval(SetSMARTUpdateIntervalContext context) {
    const auto params = context.getParams();
    if (isAcceptedInterval(params.getInterval())) {
        smartUpdateInterval_ = params.getInterval();
        smartSaverInterval_ = params.getSaverInterval();
        readjustSMARTIntervals();
    }
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::setLongTermHistoryUpdateInterval(
    SetLongTermHistoryUpdateIntervalContext context) {
    const double interval = context.getParams().getInterval();
    if (isAcceptedInterval(interval) && interval != longTermUpdateInterval_) {
        longTermUpdateInterval_ = interval;
        // Every history starts afresh with the new period.
        historyBuffers_.clear();
        synchronizeHistoryBuffersWithSensors();
        if (activitiesStarted_) {
            readjustHistoryTimer();
        }
    }
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::setHistoryAutosaveTimeInterval(
    SetHistoryAutosaveTimeIntervalContext context) {
    autosaveTimeInterval_ = context.getParams().getMinutes();
    if (activitiesStarted_) {
        readjustAutosaveTimer();
    }
    return kj::READY_NOW;
}

kj::Promise<void>
KTRDataAcquisitionCenter::saveLongTermHistoryBuffers(SaveLongTermHistoryBuffersContext context) {
    context.getResults().setSaved(saveLongTermHistoryBuffers());
    return kj::READY_NOW;
}

kj::Promise<void>
KTRDataAcquisitionCenter::smartUpdateInterval(SmartUpdateIntervalContext context) {
    context.getResults().setInterval(smartUpdateInterval_);
    return kj::READY_NOW;
}

kj::Promise<void>
KTRDataAcquisitionCenter::longTermUpdateInterval(LongTermUpdateIntervalContext context) {
    context.getResults().setInterval(longTermUpdateInterval_);
    return kj::READY_NOW;
}

kj::Promise<void>
KTRDataAcquisitionCenter::autosaveTimeInterval(AutosaveTimeIntervalContext context) {
    context.getResults().setMinutes(autosaveTimeInterval_);
    return kj::READY_NOW;
}

// ---- Sensors -------------------------------------------------------------------------

kj::Promise<void>
KTRDataAcquisitionCenter::numberOfAvailableSensors(NumberOfAvailableSensorsContext context) {
    context.getResults().setCount(uint32_t(sensorDictionary_.size()));
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::disableLocalAccess(DisableLocalAccessContext context) {
    const auto params = context.getParams();
    const auto identifier = params.getIdentifier();
    if (isRemoteService() || identifier.size() == 0 ||
        sensorWithIdentifier(identifier) == nullptr) {
        return kj::READY_NOW;
    }
    if (params.getDisable()) {
        blockedSensorIDs_.emplace(identifier.begin(), identifier.size());
    } else {
        blockedSensorIDs_.erase(std::string(identifier.begin(), identifier.size()));
    }
    return kj::READY_NOW;
}

kj::Promise<void>
KTRDataAcquisitionCenter::availableSensorIdentifiers(AvailableSensorIdentifiersContext context) {
    auto identifiers = context.getResults().initIdentifiers(uint32_t(sensorDictionary_.size()));
    uint32_t index = 0;
    for (const auto& entry : sensorDictionary_) {
        identifiers.set(index++, entry.first);
    }
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::sensorDescriptionForIdentifier(
    SensorDescriptionForIdentifierContext context) {
    if (const KTRSensor* sensor = sensorWithIdentifier(context.getParams().getIdentifier())) {
        ondara::acquisition::toWire(sensor->configurationDescription(),
                                    context.getResults().initDescription());
    }
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::sensorValueConverterForIdentifier(
    SensorValueConverterForIdentifierContext context) {
    if (const KTRSensor* sensor = sensorWithIdentifier(context.getParams().getIdentifier())) {
        ondara::acquisition::toWire(sensor->valueConverter(), context.getResults().initConverter());
    }
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::currentRawValues(CurrentRawValuesContext context) {
    // The answer of every poll: sized in advance, it fits one small segment.
    uint64_t words = 4 + 2 * sensorDictionary_.size();
    for (const auto& entry : sensorDictionary_) {
        words += entry.first.size() / sizeof(capnp::word) + 1;
    }
    auto values = context.getResults(capnp::MessageSize{words, 0})
                      .initRawValues(uint32_t(sensorDictionary_.size()));
    uint32_t index = 0;
    for (const auto& [identifier, sensor] : sensorDictionary_) {
        auto entry = values[index++];
        entry.setIdentifier(identifier);
        entry.setRawValue(currentRawValue(identifier, *sensor));
    }
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::rescanForSensors(RescanForSensorsContext) {
    rescanSensors();
    return kj::READY_NOW;
}

void KTRDataAcquisitionCenter::rescanSensors() {
    SensorDictionary found = scanSensors();
    // Sensors already known keep their objects; new ones join.
    for (auto& [identifier, sensor] : found) {
        sensorDictionary_.try_emplace(identifier, std::move(sensor));
    }
    std::erase_if(sensorDictionary_,
                  [&found](const auto& entry) { return !found.contains(entry.first); });
    std::erase_if(blockedSensorIDs_, [this](const std::string& identifier) {
        return !sensorDictionary_.contains(identifier);
    });
    synchronizeHistoryBuffersWithSensors();
}

// ---- Histories -------------------------------------------------------------------------

kj::Promise<void>
KTRDataAcquisitionCenter::longTermSensorHistories(LongTermSensorHistoriesContext context) {
    // A week of every sensor is the largest answer of all: sized in advance,
    // it is built in one segment without copying.
    uint64_t words = 8 + 2 * historyBuffers_.size();
    for (const auto& [identifier, history] : historyBuffers_) {
        words += identifier.size() / sizeof(capnp::word) + 1 + 4 +
                 (uint64_t(history.valueCount()) * sizeof(int32_t) + sizeof(capnp::word) - 1) /
                     sizeof(capnp::word);
    }
    auto histories = context.getResults(capnp::MessageSize{words, 0})
                         .initHistories(uint32_t(historyBuffers_.size()));
    uint32_t index = 0;
    for (const auto& [identifier, history] : historyBuffers_) {
        auto entry = histories[index++];
        entry.setIdentifier(identifier);
        ondara::acquisition::toWire(history, entry.initHistory());
    }
    return kj::READY_NOW;
}

kj::Promise<void>
KTRDataAcquisitionCenter::sensorHistoryUpdateCount(SensorHistoryUpdateCountContext context) {
    context.getResults().setCount(historyUpdateCount_);
    return kj::READY_NOW;
}

// ---- Machine -------------------------------------------------------------------------

kj::Promise<void> KTRDataAcquisitionCenter::machineInfo(MachineInfoContext context) {
    ondara::acquisition::toWire(*machineInfo_, context.getResults().initMachineInfo());
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::machineModelCode(MachineModelCodeContext context) {
    context.getResults().setModelCode(machineInfo_->appleModelCode());
    return kj::READY_NOW;
}

kj::Promise<void>
KTRDataAcquisitionCenter::machineSerialNumber(MachineSerialNumberContext context) {
    context.getResults().setSerialNumber(machineInfo_->machineSerialNumber());
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::machineName(MachineNameContext context) {
    context.getResults().setName(machineInfo_->computerName());
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::smcVersion(SmcVersionContext context) {
    if (const auto controller = KTRSystemManagementController::sharedSystemManagementController()) {
        if (const auto version = controller->versionNumber()) {
            context.getResults().setVersion(*version);
        }
    }
    return kj::READY_NOW;
}

kj::Promise<void>
KTRDataAcquisitionCenter::currentCPUFrequency(CurrentCPUFrequencyContext context) {
    context.getResults().setFrequency(KTRMachineInfo::currentCPUFrequency());
    return kj::READY_NOW;
}

kj::Promise<void>
KTRDataAcquisitionCenter::currentFSBFrequency(CurrentFSBFrequencyContext context) {
    context.getResults().setFrequency(KTRMachineInfo::currentFSBFrequency());
    return kj::READY_NOW;
}

// ---- Disks, processor units and machine details ----------------------------------------

kj::Promise<void>
KTRDataAcquisitionCenter::xServeSMARTInformation(XServeSMARTInformationContext context) {
    std::vector<std::pair<std::string, KTRSMARTAttributesByName>> disks;
    if (KTRSMARTStorageDevice::systemDoesMonitorSMARTAttributes()) {
        for (const auto& device :
             KTRSMARTStorageDevice::allSMARTDevicesRestrictToTemperatureSupport(false)) {
            auto values = device->systemMonitoredSMARTValues();
            if (values && !values->empty()) {
                disks.emplace_back(device->productName(), std::move(*values));
            }
        }
    }
    auto list = context.getResults().initDisks(uint32_t(disks.size()));
    for (uint32_t index = 0; index < disks.size(); ++index) {
        list[index].setProductName(disks[index].first);
        ondara::platform::Dictionary attributes;
        for (auto& [name, attribute] : disks[index].second) {
            attributes.emplace(name, ondara::platform::Value(std::move(attribute)));
        }
        ondara::acquisition::toWire(attributes, list[index].initAttributes());
    }
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::numberOfAvailableMicroProcessingUnits(
    NumberOfAvailableMicroProcessingUnitsContext context) {
    context.getResults().setCount(isIntelMachine() ? KTRx86Info::numberOfChipPackages()
                                                   : KTRMPUInfo::numberOfLocalUnits());
    return kj::READY_NOW;
}

kj::Promise<void>
KTRDataAcquisitionCenter::mpuDescriptionAtIndex(MpuDescriptionAtIndexContext context) {
    const uint32_t index = context.getParams().getIndex();
    if (index <= uint32_t(INT32_MAX)) {
        if (const auto mpu = KTRMPUInfo::mpuInfoAtIndex(int32_t(index))) {
            ondara::acquisition::toWire(mpu->descriptionDictionary(),
                                        context.getResults().initDescription());
        }
    }
    return kj::READY_NOW;
}

kj::Promise<void>
KTRDataAcquisitionCenter::systemManagementDescription(SystemManagementDescriptionContext context) {
    if (const auto smbios = KTRSMBIOSInfo::systemManagementBIOSInformation()) {
        const auto structures = smbios->systemManagementStructures();
        auto list = context.getResults().initStructures(uint32_t(structures.size()));
        for (uint32_t index = 0; index < structures.size(); ++index) {
            ondara::acquisition::toWire(structures[index], list[index]);
        }
    }
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::maximumCPUDesignTemperatureFromSMU(
    MaximumCPUDesignTemperatureFromSMUContext context) {
    context.getResults().setTemperature(KTRSMUInfo::maximumCPUDesignTemperature());
    return kj::READY_NOW;
}

kj::Promise<void>
KTRDataAcquisitionCenter::liveDiskSpindownValue(LiveDiskSpindownValueContext context) {
    int32_t minutes = 0;
    const auto settings = ondara::platform::current()->system().powerManagementSettings();
    if (!settings) {
        ondara::systemLog("Could not read power management data\n");
    } else if (const auto* table = settings->asDictionary(); table == nullptr) {
        ondara::systemLog("Invalid data type for power management system configuration\n");
    } else if (const auto* timer = ondara::platform::find(*table, "Disk Sleep Timer");
               timer != nullptr && timer->asNumber() != nullptr) {
        const auto* number = timer->asNumber();
        const double value = number->isReal ? number->real : double(number->integer);
        minutes = value >= double(INT32_MAX)   ? INT32_MAX
                  : value <= double(INT32_MIN) ? INT32_MIN
                                               : int32_t(value);
    }
    context.getResults().setMinutes(minutes);
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::knownMachineLimits(KnownMachineLimitsContext context) {
    if (const auto limits = limitsManager_->limitsForCurrentMachine()) {
        ondara::acquisition::toWire(*limits, context.getResults().initLimits());
    }
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::blockStorageDeviceDescriptions(
    BlockStorageDeviceDescriptionsContext context) {
    const auto infos = KTRBlockStorageDeviceInfo::allBlockStorageDeviceInfos();
    auto devices = context.getResults().initDevices(uint32_t(infos.size()));
    for (uint32_t index = 0; index < infos.size(); ++index) {
        ondara::acquisition::toWire(infos[index], devices[index]);
    }
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::performBlindAccessToBlockStorageDeviceWithBSDPath(
    PerformBlindAccessToBlockStorageDeviceWithBSDPathContext context) {
    const auto name = context.getParams().getDeviceName();
    performBlindAccess(std::string_view(name.begin(), name.size()));
    return kj::READY_NOW;
}

kj::Promise<void>
KTRDataAcquisitionCenter::extendedx86ProcessorInfo(Extendedx86ProcessorInfoContext context) {
    if (!isIntelMachine()) {
        return kj::READY_NOW;
    }
    uint8_t cores = 0, units = 0;
    KTRx86Info::getCoresPerPackage(&cores, &units);
    const auto brand = KTRx86Info::cpuBrand();
    // Only the first on-die sensor in the dictionary is asked.
    std::optional<std::vector<uint64_t>> turboBoost;
    for (const auto& entry : sensorDictionary_) {
        if (const auto* monitor = dynamic_cast<const KTRZORVAKx86Monitor*>(entry.second.get())) {
            turboBoost = monitor->turboBoostFrequenciesArray();
            break;
        }
    }

    auto entries =
        context.getResults().initInfo().initEntries(6 + (brand ? 1 : 0) + (turboBoost ? 1 : 0));
    uint32_t index = 0;
    auto number = [&](const char* key, uint8_t value) {
        entries[index].setKey(key);
        entries[index++].initValue().setUint8(value);
    };
    if (brand) {
        entries[index].setKey("CPUBrand");
        entries[index++].initValue().setText(*brand);
    }
    number("CPUFamily", KTRx86Info::cpuFamily());
    number("CPUModel", KTRx86Info::cpuModel());
    number("CPUStepping", KTRx86Info::cpuStepping());
    number("CoresPerPackage", cores);
    number("NumberOfPackages", KTRx86Info::numberOfChipPackages());
    if (turboBoost) {
        entries[index].setKey("TurboBoostFrequencies");
        auto list = entries[index++].initValue().initList(uint32_t(turboBoost->size()));
        for (uint32_t item = 0; item < turboBoost->size(); ++item) {
            list[item].setUint64((*turboBoost)[item]);
        }
    }
    number("UnitsPerPackage", units);
    return kj::READY_NOW;
}

// ---- Failure simulation ----------------------------------------------------------------

kj::Promise<void> KTRDataAcquisitionCenter::simulateFailure(SimulateFailureContext) {
    if (isRemoteService() && !serviceContext().options().allowsRemoteFailureSimulation) {
        ondara::systemLog(
            "KTRDataAcquisitionCenter: refused to simulate a failure for a remote client "
            "(not enabled)\n");
        return kj::READY_NOW;
    }
    ondara::systemLog("*** As requested, thread %p is simulating a failure.\n",
                      static_cast<const void*>(this));
    serviceContext().blockThread(serviceContext().options().failureSimulationBlock);
    ondara::systemLog("*** As part of the simulation, thread %p will now exit ungracefully.\n",
                      static_cast<const void*>(this));
    serviceContext().endThreadAtOnce();
    // No answer ever comes: the caller sees its call time out or the connection die.
    return kj::NEVER_DONE;
}
