// The requests that a monitoring client forwards to its capture thread, and
// through it to the acquisition center: each one answers its empty value
// when it was not asked or failed (KTRMonitoringClient::ask).

#include "acquisition/WireRecords.h"
#include "client/KTRMonitoringClientProtocols.h"
#include "client/SensorHistoryRingWire.h"
#include "client/WireText.h"
#include "sensors/KTRSensorTypes.h"

namespace {

using ondara::SensorHistoryRing;
using ondara::WireCopy;

using ondara::optionalStringFromWire;
using ondara::stringFromWire;

std::optional<SensorHistoryRing> history(bool present,
                                         ondara::wire::KTRSensorHistory::Reader record) {
    return present ? ondara::sensorHistoryRingFromWire(record) : std::nullopt;
}

using Dictionary = std::optional<WireCopy<ondara::wire::KTRDictionary>>;

Dictionary dictionary(bool present, ondara::wire::KTRDictionary::Reader record) {
    return present ? Dictionary(WireCopy<ondara::wire::KTRDictionary>(record)) : std::nullopt;
}

// A copy of each record of a list.
template <class Copies, class List> Copies copies(List records) {
    Copies copied;
    copied.reserve(records.size());
    for (const auto record : records) {
        copied.emplace_back(record);
    }
    return copied;
}

} // namespace

// ---- The capture thread's own ------------------------------------------------------

void KTRMonitoringClient::setMainUpdateInterval(double seconds) {
    ask("setMainUpdateInterval", [seconds](CaptureThread& captureThread) {
        auto setting = captureThread.setMainUpdateIntervalRequest();
        setting.setInterval(seconds);
        return setting.send().ignoreResult();
    });
}

double KTRMonitoringClient::mainUpdateInterval() {
    return forward<double>("mainUpdateInterval", [](CaptureThread& captureThread) {
        return captureThread.mainUpdateIntervalRequest().send().then(
            [](auto answer) { return answer.getInterval(); });
    });
}

std::optional<SensorHistoryRing>
KTRMonitoringClient::shortTermHistoryWithIdentifier(const std::string& identifier) {
    return forward<std::optional<SensorHistoryRing>>(
        "shortTermHistoryWithIdentifier", [identifier](CaptureThread& captureThread) {
            auto asking = captureThread.shortTermHistoryWithIdentifierRequest();
            asking.setIdentifier(identifier);
            return asking.send().then(
                [](auto answer) { return history(answer.hasHistory(), answer.getHistory()); });
        });
}

std::optional<SensorHistoryRing>
KTRMonitoringClient::longTermHistoryWithIdentifier(const std::string& identifier) {
    return forward<std::optional<SensorHistoryRing>>(
        "longTermHistoryWithIdentifier", [identifier](CaptureThread& captureThread) {
            auto asking = captureThread.longTermHistoryWithIdentifierRequest();
            asking.setIdentifier(identifier);
            return asking.send().then(
                [](auto answer) { return history(answer.hasHistory(), answer.getHistory()); });
        });
}

int32_t KTRMonitoringClient::cachedRawValueWithIdentifier(const std::string& identifier) {
    if (!forwardingActive_) {
        return KTRNoRawValue;
    }
    rawValueMailbox_->takeInto(rawValues_);
    const auto cached = rawValues_.find(identifier);
    return cached != rawValues_.end() ? cached->second : KTRNoRawValue;
}

void KTRMonitoringClient::clearShortTermHistories() {
    ask("clearShortTermHistories", [](CaptureThread& captureThread) {
        return captureThread.clearShortTermHistoriesRequest().send().ignoreResult();
    });
}

bool KTRMonitoringClient::hasDetectedConfigurationChange() {
    return configurationChangeDetected_;
}

void KTRMonitoringClient::acknowledgeConfigurationChange() {
    configurationChangeDetected_ = false;
    ask("acknowledgeConfigurationChange", [](CaptureThread& captureThread) {
        return captureThread.acknowledgeConfigurationChangeRequest().send().ignoreResult();
    });
}

bool KTRMonitoringClient::isRemote() {
    return forward<bool>("isRemote", [](CaptureThread& captureThread) {
        return captureThread.isRemoteRequest().send().then(
            [](auto answer) { return answer.getRemote(); });
    });
}

// ---- The acquisition center's ------------------------------------------------------

uint16_t KTRMonitoringClient::versionCode() {
    return forwardToCenter<uint16_t>("versionCode", [](Center::Client& center) {
        return center.versionCodeRequest().send().then(
            [](auto answer) { return answer.getVersionCode(); });
    });
}

std::optional<std::string> KTRMonitoringClient::verificationCookieTypeCode() {
    return forwardToCenter<std::optional<std::string>>(
        "verificationCookie", [](Center::Client& center) {
            auto cookie = center.verificationCookieRequest().send().getCookie();
            return cookie.typeCodeForTestArgumentRequest().send().then([](auto answer) {
                return optionalStringFromWire(answer.hasTypeCode(), answer.getTypeCode());
            });
        });
}

std::optional<KTRHostSpecifier> KTRMonitoringClient::hostSpecifier() {
    return forwardToCenter<std::optional<KTRHostSpecifier>>(
        "hostSpecifier", [](Center::Client& center) {
            return center.hostSpecifierRequest().send().then(
                [](auto answer) -> std::optional<KTRHostSpecifier> {
                    if (!answer.hasHostSpecifier()) {
                        return std::nullopt;
                    }
                    const auto record = answer.getHostSpecifier();
                    return KTRHostSpecifier(stringFromWire(record.getNameRepresentation()),
                                            stringFromWire(record.getIpRepresentation()));
                });
        });
}

bool KTRMonitoringClient::isLowAccessRatePolicyRecommended() {
    return forwardToCenter<bool>("isLowAccessRatePolicyRecommended", [](Center::Client& center) {
        return center.isLowAccessRatePolicyRecommendedRequest().send().then(
            [](auto answer) { return answer.getRecommended(); });
    });
}

void KTRMonitoringClient::setSMCAccessPolicy(int32_t policy) {
    forwardVoidToCenter("setSMCAccessPolicy", [policy](Center::Client& center) {
        auto setting = center.setSMCAccessPolicyRequest();
        setting.setPolicy(policy);
        return setting.send().ignoreResult();
    });
}

void KTRMonitoringClient::setSMARTUpdateInterval(double seconds, uint32_t saverInterval) {
    forwardVoidToCenter("setSMARTUpdateInterval", [seconds, saverInterval](Center::Client& center) {
        auto setting = center.setSMARTUpdateIntervalRequest();
        setting.setInterval(seconds);
        setting.setSaverInterval(saverInterval);
        return setting.send().ignoreResult();
    });
}

void KTRMonitoringClient::setLongTermHistoryUpdateInterval(double seconds) {
    forwardVoidToCenter("setLongTermHistoryUpdateInterval", [seconds](Center::Client& center) {
        auto setting = center.setLongTermHistoryUpdateIntervalRequest();
        setting.setInterval(seconds);
        return setting.send().ignoreResult();
    });
}

void KTRMonitoringClient::setHistoryAutosaveTimeInterval(uint32_t minutes) {
    forwardVoidToCenter("setHistoryAutosaveTimeInterval", [minutes](Center::Client& center) {
        auto setting = center.setHistoryAutosaveTimeIntervalRequest();
        setting.setMinutes(minutes);
        return setting.send().ignoreResult();
    });
}

bool KTRMonitoringClient::saveLongTermHistoryBuffers() {
    return forwardToCenter<bool>("saveLongTermHistoryBuffers", [](Center::Client& center) {
        return center.saveLongTermHistoryBuffersRequest().send().then(
            [](auto answer) { return answer.getSaved(); });
    });
}

uint32_t KTRMonitoringClient::numberOfAvailableSensors() {
    return forwardToCenter<uint32_t>("numberOfAvailableSensors", [](Center::Client& center) {
        return center.numberOfAvailableSensorsRequest().send().then(
            [](auto answer) { return answer.getCount(); });
    });
}

void KTRMonitoringClient::disableLocalAccess(bool disable, const std::string& identifier) {
    forwardVoidToCenter("disableLocalAccess", [disable, identifier](Center::Client& center) {
        auto setting = center.disableLocalAccessRequest();
        setting.setDisable(disable);
        setting.setIdentifier(identifier);
        return setting.send().ignoreResult();
    });
}

std::vector<std::string> KTRMonitoringClient::availableSensorIdentifiers() {
    return forwardToCenter<std::vector<std::string>>(
        "availableSensorIdentifiers", [](Center::Client& center) {
            return center.availableSensorIdentifiersRequest().send().then([](auto answer) {
                std::vector<std::string> identifiers;
                identifiers.reserve(answer.getIdentifiers().size());
                for (const auto identifier : answer.getIdentifiers()) {
                    identifiers.push_back(stringFromWire(identifier));
                }
                return identifiers;
            });
        });
}

std::optional<KTRSensorDescription>
KTRMonitoringClient::sensorDescriptionForIdentifier(const std::string& identifier) {
    return forwardToCenter<std::optional<KTRSensorDescription>>(
        "sensorDescriptionForIdentifier", [identifier](Center::Client& center) {
            auto asking = center.sensorDescriptionForIdentifierRequest();
            asking.setIdentifier(identifier);
            return asking.send().then([](auto answer) -> std::optional<KTRSensorDescription> {
                if (!answer.hasDescription()) {
                    return std::nullopt;
                }
                return ondara::acquisition::sensorDescriptionFromWire(answer.getDescription());
            });
        });
}

std::optional<KTRSensorValueConverter>
KTRMonitoringClient::sensorValueConverterForIdentifier(const std::string& identifier) {
    return forwardToCenter<std::optional<KTRSensorValueConverter>>(
        "sensorValueConverterForIdentifier", [identifier](Center::Client& center) {
            auto asking = center.sensorValueConverterForIdentifierRequest();
            asking.setIdentifier(identifier);
            return asking.send().then([](auto answer) -> std::optional<KTRSensorValueConverter> {
                if (!answer.hasConverter()) {
                    return std::nullopt;
                }
                return ondara::acquisition::sensorValueConverterFromWire(answer.getConverter());
            });
        });
}

std::unordered_map<std::string, SensorHistoryRing> KTRMonitoringClient::longTermSensorHistories() {
    return forwardToCenter<std::unordered_map<std::string, SensorHistoryRing>>(
        "longTermSensorHistories", [](Center::Client& center) {
            return center.longTermSensorHistoriesRequest().send().then([](auto answer) {
                std::unordered_map<std::string, SensorHistoryRing> histories;
                for (const auto entry : answer.getHistories()) {
                    if (auto ring = history(entry.hasHistory(), entry.getHistory())) {
                        histories.insert_or_assign(stringFromWire(entry.getIdentifier()),
                                                   std::move(*ring));
                    }
                }
                return histories;
            });
        });
}

uint32_t KTRMonitoringClient::sensorHistoryUpdateCount() {
    return forwardToCenter<uint32_t>("sensorHistoryUpdateCount", [](Center::Client& center) {
        return center.sensorHistoryUpdateCountRequest().send().then(
            [](auto answer) { return answer.getCount(); });
    });
}

std::optional<std::vector<WireCopy<ondara::wire::KTRSMARTDiskInformation>>>
KTRMonitoringClient::xServeSMARTInformation() {
    using Disks = std::vector<WireCopy<ondara::wire::KTRSMARTDiskInformation>>;
    return forwardToCenter<std::optional<Disks>>(
        "xServeSMARTInformation", [](Center::Client& center) {
            return center.xServeSMARTInformationRequest().send().then(
                [](auto answer) { return std::optional(copies<Disks>(answer.getDisks())); });
        });
}

std::optional<KTRMachineInfo> KTRMonitoringClient::machineInfo() {
    return forwardToCenter<std::optional<KTRMachineInfo>>(
        "machineInfo", [](Center::Client& center) {
            return center.machineInfoRequest().send().then(
                [](auto answer) -> std::optional<KTRMachineInfo> {
                    if (!answer.hasMachineInfo()) {
                        return std::nullopt;
                    }
                    return ondara::acquisition::machineInfoFromWire(answer.getMachineInfo());
                });
        });
}

std::optional<std::string> KTRMonitoringClient::machineModelCode() {
    return forwardToCenter<std::optional<std::string>>(
        "machineModelCode", [](Center::Client& center) {
            return center.machineModelCodeRequest().send().then([](auto answer) {
                return optionalStringFromWire(answer.hasModelCode(), answer.getModelCode());
            });
        });
}

std::optional<std::string> KTRMonitoringClient::machineSerialNumber() {
    return forwardToCenter<std::optional<std::string>>(
        "machineSerialNumber", [](Center::Client& center) {
            return center.machineSerialNumberRequest().send().then([](auto answer) {
                return optionalStringFromWire(answer.hasSerialNumber(), answer.getSerialNumber());
            });
        });
}

std::optional<std::string> KTRMonitoringClient::machineName() {
    return forwardToCenter<std::optional<std::string>>("machineName", [](Center::Client& center) {
        return center.machineNameRequest().send().then(
            [](auto answer) { return optionalStringFromWire(answer.hasName(), answer.getName()); });
    });
}

std::optional<std::string> KTRMonitoringClient::smcVersion() {
    return forwardToCenter<std::optional<std::string>>("smcVersion", [](Center::Client& center) {
        return center.smcVersionRequest().send().then([](auto answer) {
            return optionalStringFromWire(answer.hasVersion(), answer.getVersion());
        });
    });
}

uint64_t KTRMonitoringClient::currentCPUFrequency() {
    return forwardToCenter<uint64_t>("currentCPUFrequency", [](Center::Client& center) {
        return center.currentCPUFrequencyRequest().send().then(
            [](auto answer) { return answer.getFrequency(); });
    });
}

uint64_t KTRMonitoringClient::currentFSBFrequency() {
    return forwardToCenter<uint64_t>("currentFSBFrequency", [](Center::Client& center) {
        return center.currentFSBFrequencyRequest().send().then(
            [](auto answer) { return answer.getFrequency(); });
    });
}

uint32_t KTRMonitoringClient::numberOfAvailableMicroProcessingUnits() {
    return forwardToCenter<uint32_t>(
        "numberOfAvailableMicroProcessingUnits", [](Center::Client& center) {
            return center.numberOfAvailableMicroProcessingUnitsRequest().send().then(
                [](auto answer) { return answer.getCount(); });
        });
}

std::optional<WireCopy<ondara::wire::KTRDictionary>>
KTRMonitoringClient::mpuDescriptionAtIndex(uint32_t index) {
    return forwardToCenter<Dictionary>("mpuDescriptionAtIndex", [index](Center::Client& center) {
        auto asking = center.mpuDescriptionAtIndexRequest();
        asking.setIndex(index);
        return asking.send().then([](auto answer) {
            return dictionary(answer.hasDescription(), answer.getDescription());
        });
    });
}

std::optional<std::vector<WireCopy<ondara::wire::KTRSMBIOSStructure>>>
KTRMonitoringClient::systemManagementDescription() {
    using Structures = std::vector<WireCopy<ondara::wire::KTRSMBIOSStructure>>;
    return forwardToCenter<std::optional<Structures>>(
        "systemManagementDescription", [](Center::Client& center) {
            return center.systemManagementDescriptionRequest().send().then(
                [](auto answer) -> std::optional<Structures> {
                    if (!answer.hasStructures()) {
                        return std::nullopt;
                    }
                    return copies<Structures>(answer.getStructures());
                });
        });
}

float KTRMonitoringClient::maximumCPUDesignTemperatureFromSMU() {
    return forwardToCenter<float>("maximumCPUDesignTemperatureFromSMU", [](Center::Client& center) {
        return center.maximumCPUDesignTemperatureFromSMURequest().send().then(
            [](auto answer) { return answer.getTemperature(); });
    });
}

int32_t KTRMonitoringClient::liveDiskSpindownValue() {
    return forwardToCenter<int32_t>("liveDiskSpindownValue", [](Center::Client& center) {
        return center.liveDiskSpindownValueRequest().send().then(
            [](auto answer) { return answer.getMinutes(); });
    });
}

std::optional<WireCopy<ondara::wire::KTRDictionary>> KTRMonitoringClient::knownMachineLimits() {
    return forwardToCenter<Dictionary>("knownMachineLimits", [](Center::Client& center) {
        return center.knownMachineLimitsRequest().send().then(
            [](auto answer) { return dictionary(answer.hasLimits(), answer.getLimits()); });
    });
}

std::optional<std::vector<WireCopy<ondara::wire::KTRDictionary>>>
KTRMonitoringClient::blockStorageDeviceDescriptions() {
    using Devices = std::vector<WireCopy<ondara::wire::KTRDictionary>>;
    return forwardToCenter<std::optional<Devices>>(
        "blockStorageDeviceDescriptions", [](Center::Client& center) {
            return center.blockStorageDeviceDescriptionsRequest().send().then(
                [](auto answer) { return std::optional(copies<Devices>(answer.getDevices())); });
        });
}

void KTRMonitoringClient::performBlindAccessToBlockStorageDeviceWithBSDPath(
    std::string_view deviceName) {
    forwardVoidToCenter("performBlindAccessToBlockStorageDeviceWithBSDPath",
                        [deviceName = std::string(deviceName)](Center::Client& center) {
                            auto asking =
                                center.performBlindAccessToBlockStorageDeviceWithBSDPathRequest();
                            asking.setDeviceName(deviceName);
                            return asking.send().ignoreResult();
                        });
}

std::optional<WireCopy<ondara::wire::KTRDictionary>>
KTRMonitoringClient::extendedx86ProcessorInfo() {
    return forwardToCenter<Dictionary>("extendedx86ProcessorInfo", [](Center::Client& center) {
        return center.extendedx86ProcessorInfoRequest().send().then(
            [](auto answer) { return dictionary(answer.hasInfo(), answer.getInfo()); });
    });
}

double KTRMonitoringClient::smartUpdateInterval() {
    return forwardToCenter<double>("smartUpdateInterval", [](Center::Client& center) {
        return center.smartUpdateIntervalRequest().send().then(
            [](auto answer) { return answer.getInterval(); });
    });
}

double KTRMonitoringClient::longTermUpdateInterval() {
    return forwardToCenter<double>("longTermUpdateInterval", [](Center::Client& center) {
        return center.longTermUpdateIntervalRequest().send().then(
            [](auto answer) { return answer.getInterval(); });
    });
}

uint32_t KTRMonitoringClient::autosaveTimeInterval() {
    return forwardToCenter<uint32_t>("autosaveTimeInterval", [](Center::Client& center) {
        return center.autosaveTimeIntervalRequest().send().then(
            [](auto answer) { return answer.getMinutes(); });
    });
}

void KTRMonitoringClient::rescanForSensors() {
    forwardVoidToCenter("rescanForSensors", [](Center::Client& center) {
        return center.rescanForSensorsRequest().send().ignoreResult();
    });
}

void KTRMonitoringClient::simulateFailure() {
    forwardVoidToCenter("simulateFailure", [](Center::Client& center) {
        return center.simulateFailureRequest().send().ignoreResult();
    });
}
