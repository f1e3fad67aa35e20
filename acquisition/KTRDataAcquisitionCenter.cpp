#include "acquisition/KTRDataAcquisitionCenter.h"

#include "acquisition/BlindAccess.h"
#include "acquisition/CurrentHost.h"
#include "acquisition/KTRBlockStorageDeviceInfo.h"
#include "acquisition/KTRDistributedTestCookie.h"
#include "acquisition/WireRecords.h"
#include "hardware/machine/KTRMachineInfo.h"
#include "hardware/smc/KTRSystemManagementController.h"
#include "messaging/RepeatingTimer.h"
#include "platform/Platform.h"
#include "platform/UserFolders.h"
#include "sensors/KTRSensorDescription.h"
#include "sensors/SystemLog.h"

using ondara::acquisition::CenterSensors;
using ondara::acquisition::durationFromSeconds;
using ondara::acquisition::repeatEvery;

namespace {

std::string defaultHistoryFolder(bool remote, const std::string& userInfo,
                                 const std::optional<std::filesystem::path>& userDataFolder) {
    if (remote) {
        return "/var/lib/" + userInfo;
    }
    const auto dataFolder =
        userDataFolder ? *userDataFolder : ondara::platform::UserFolders::ofThisProcess().dataHome;
    return (dataFolder / userInfo).string();
}

std::string_view textView(capnp::Text::Reader text) {
    return std::string_view(text.begin(), text.size());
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
      sensors_(CenterSensors::scan()),
      historyFolder_(context.options().historyFolder.value_or(
          defaultHistoryFolder(remote, userInfo, context.options().userDataFolder))),
      histories_(KTRSensorHistoryFile(historyFolder_),
                 machine_.machineInfo().machineSerialNumber()),
      worker_(context.io().unixEventPort), saver_(worker_, context.timer(), kSaveSpacing, [this] {
          return histories_.saveJob(KTRSensorHistoryNow());
      }) {
    histories_.setAutosaveMinutes(context.options().autosaveMinutes);
}

KTRDataAcquisitionCenter::~KTRDataAcquisitionCenter() noexcept(false) = default;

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
        repeatEvery(serviceContext().timer(), durationFromSeconds(histories_.period()), [this] {
            updateLongTermHistory();
            return kj::READY_NOW;
        }).eagerlyEvaluate(nullptr);
    historyTimerRunning_ = true;
}

void KTRDataAcquisitionCenter::readjustAutosaveTimer() {
    autosaveTimer_ = nullptr;
    autosaveTimerRunning_ = histories_.autosaveMinutes() != 0;
    if (autosaveTimerRunning_) {
        autosaveTimer_ = repeatEvery(serviceContext().timer(),
                                     durationFromSeconds(histories_.autosaveMinutes() * 60.0),
                                     [this] {
                                         autosaveLongTermHistory();
                                         return kj::READY_NOW;
                                     })
                             .eagerlyEvaluate(nullptr);
    }
}

void KTRDataAcquisitionCenter::autosaveLongTermHistory() {
    // The file has logged why a save failed.
    work_.add(saveLongTermHistoryBuffersSoon().ignoreResult());
}

void KTRDataAcquisitionCenter::WorkErrorLog::taskFailed(kj::Exception&& exception) {
    ondara::systemLog("KTRDataAcquisitionCenter: %s\n", exception.getDescription().cStr());
}

// ---- Histories -------------------------------------------------------------------------

void KTRDataAcquisitionCenter::synchronizeHistoryBuffersWithSensors() {
    histories_.synchronizeWith(sensors_, KTRSensorHistoryNow());
}

bool KTRDataAcquisitionCenter::loadLongTermHistoryBuffers() {
    if (serviceUserInfo().empty()) {
        return false;
    }
    histories_.load(KTRSensorHistoryNow());
    return true;
}

bool KTRDataAcquisitionCenter::saveLongTermHistoryBuffers() {
    // The file has logged why a save failed.
    return !serviceUserInfo().empty() && histories_.save(KTRSensorHistoryNow());
}

kj::Promise<bool> KTRDataAcquisitionCenter::saveLongTermHistoryBuffersSoon() {
    if (serviceUserInfo().empty()) {
        return false;
    }
    return saver_.save();
}

kj::Promise<bool> KTRDataAcquisitionCenter::saveLongTermHistoryBuffersAtOnce() {
    if (serviceUserInfo().empty()) {
        return false;
    }
    return saver_.saveAtOnce();
}

void KTRDataAcquisitionCenter::updateLongTermHistory() {
    histories_.record(sensors_, KTRSensorHistoryNow());
    if (mountStatusMayHaveCausedSensorChange()) {
        rescanSensors();
    }
}

// ---- Sensors and disks -------------------------------------------------------------------

void KTRDataAcquisitionCenter::rescanSensors() {
    sensors_.rescan();
    synchronizeHistoryBuffersWithSensors();
}

bool KTRDataAcquisitionCenter::mountStatusMayHaveCausedSensorChange() {
    return disks_.mountStatusMayHaveCausedSensorChange(sensors_);
}

void KTRDataAcquisitionCenter::readjustSMARTIntervals() {
    disks_.readjustSMARTIntervals(sensors_);
}

std::optional<uint64_t> KTRDataAcquisitionCenter::performBlindAccess(std::string_view deviceName) {
    return ondara::acquisition::performBlindAccess(deviceName, *ondara::platform::current());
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

bool KTRDataAcquisitionCenter::refusesSettingFromPeer(const char* setting) {
    KTRNetworkPeer* peer = callingPeer();
    if (peer == nullptr) {
        return false;
    }
    if (!peer->refusedSetting) {
        peer->refusedSetting = true;
        ondara::systemLog("KTRDataAcquisitionCenter: refused %s from %s: a network client may not "
                          "change it for the others\n",
                          setting, peer->description.c_str());
    }
    return true;
}

kj::Promise<void> KTRDataAcquisitionCenter::setSMCAccessPolicy(SetSMCAccessPolicyContext context) {
    const int32_t policy = context.getParams().getPolicy();
    if (refusesSettingFromPeer("setSMCAccessPolicy")) {
        return kj::READY_NOW;
    }
    // 0 (the default), 1 and 2 are the policies the controller knows.
    if (policy < 0 || policy > 2) {
        ondara::systemLog("KTRDataAcquisitionCenter: ignored the SMC access policy %d (0, 1 or "
                          "2)\n",
                          int(policy));
        return kj::READY_NOW;
    }
    KTRSystemManagementController::setAccessPolicy(policy);
    return kj::READY_NOW;
}

kj::Promise<void>
KTRDataAcquisitionCenter::setSMARTUpdateInterval(SetSMARTUpdateIntervalContext context) {
    const auto params = context.getParams();
    if (!refusesSettingFromPeer("setSMARTUpdateInterval") &&
        disks_.setSMARTUpdateInterval(params.getInterval(), params.getSaverInterval())) {
        readjustSMARTIntervals();
    }
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::setLongTermHistoryUpdateInterval(
    SetLongTermHistoryUpdateIntervalContext context) {
    // Every history starts afresh with the new period: not at the word of a
    // network client, whose change would empty every client's week.
    if (!refusesSettingFromPeer("setLongTermHistoryUpdateInterval") &&
        histories_.setPeriod(context.getParams().getInterval(), sensors_, KTRSensorHistoryNow()) &&
        activitiesStarted_) {
        readjustHistoryTimer();
    }
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::setHistoryAutosaveTimeInterval(
    SetHistoryAutosaveTimeIntervalContext context) {
    if (refusesSettingFromPeer("setHistoryAutosaveTimeInterval")) {
        return kj::READY_NOW;
    }
    histories_.setAutosaveMinutes(context.getParams().getMinutes());
    if (activitiesStarted_) {
        readjustAutosaveTimer();
    }
    return kj::READY_NOW;
}

kj::Promise<void>
KTRDataAcquisitionCenter::saveLongTermHistoryBuffers(SaveLongTermHistoryBuffersContext context) {
    return saveLongTermHistoryBuffersSoon().then(
        [context](bool saved) mutable { context.getResults().setSaved(saved); });
}

kj::Promise<void>
KTRDataAcquisitionCenter::smartUpdateInterval(SmartUpdateIntervalContext context) {
    context.getResults().setInterval(disks_.smartUpdateInterval());
    return kj::READY_NOW;
}

kj::Promise<void>
KTRDataAcquisitionCenter::longTermUpdateInterval(LongTermUpdateIntervalContext context) {
    context.getResults().setInterval(histories_.period());
    return kj::READY_NOW;
}

kj::Promise<void>
KTRDataAcquisitionCenter::autosaveTimeInterval(AutosaveTimeIntervalContext context) {
    context.getResults().setMinutes(histories_.autosaveMinutes());
    return kj::READY_NOW;
}

// ---- Sensors -------------------------------------------------------------------------

kj::Promise<void>
KTRDataAcquisitionCenter::numberOfAvailableSensors(NumberOfAvailableSensorsContext context) {
    context.getResults().setCount(uint32_t(sensors_.size()));
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::disableLocalAccess(DisableLocalAccessContext context) {
    const auto params = context.getParams();
    if (!isRemoteService()) {
        sensors_.setBlocked(textView(params.getIdentifier()), params.getDisable());
    }
    return kj::READY_NOW;
}

kj::Promise<void>
KTRDataAcquisitionCenter::availableSensorIdentifiers(AvailableSensorIdentifiersContext context) {
    auto identifiers = context.getResults().initIdentifiers(uint32_t(sensors_.size()));
    uint32_t index = 0;
    for (const auto& entry : sensors_.dictionary()) {
        identifiers.set(index++, entry.first);
    }
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::sensorDescriptionForIdentifier(
    SensorDescriptionForIdentifierContext context) {
    if (const KTRSensor* sensor = sensors_.find(textView(context.getParams().getIdentifier()))) {
        ondara::acquisition::toWire(sensor->configurationDescription(),
                                    context.getResults().initDescription());
    }
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::sensorValueConverterForIdentifier(
    SensorValueConverterForIdentifierContext context) {
    if (const KTRSensor* sensor = sensors_.find(textView(context.getParams().getIdentifier()))) {
        ondara::acquisition::toWire(sensor->valueConverter(), context.getResults().initConverter());
    }
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::currentRawValues(CurrentRawValuesContext context) {
    // The answer of every poll: sized in advance, it fits one small segment.
    const auto& sensors = sensors_.dictionary();
    uint64_t words = 4 + 2 * sensors.size();
    for (const auto& entry : sensors) {
        words += entry.first.size() / sizeof(capnp::word) + 1;
    }
    auto values =
        context.getResults(capnp::MessageSize{words, 0}).initRawValues(uint32_t(sensors.size()));
    uint32_t index = 0;
    for (const auto& [identifier, sensor] : sensors) {
        auto entry = values[index++];
        entry.setIdentifier(identifier);
        entry.setRawValue(sensors_.currentRawValue(identifier, *sensor));
    }
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::rescanForSensors(RescanForSensorsContext) {
    rescanSensors();
    return kj::READY_NOW;
}

// ---- Histories -------------------------------------------------------------------------

kj::Promise<void>
KTRDataAcquisitionCenter::longTermSensorHistories(LongTermSensorHistoriesContext context) {
    // A week of every sensor is the largest answer of all: sized in advance,
    // it is built in one segment without copying. What a message cannot hold
    // is left out (the last in identifier order): an answer too large for a
    // message would fail for every client.
    const auto& historyBuffers = histories_.histories();
    const uint64_t most = KTRServiceConnection::kServiceMessageLimitWords - kAnswerOverheadWords;
    uint64_t words = 8;
    uint32_t count = 0;
    for (const auto& [identifier, history] : historyBuffers) {
        const uint64_t entry =
            2 + identifier.size() / sizeof(capnp::word) + 1 + 4 +
            (uint64_t(history.valueCount()) * sizeof(int32_t) + sizeof(capnp::word) - 1) /
                sizeof(capnp::word);
        if (words + entry > most) {
            break;
        }
        words += entry;
        ++count;
    }
    if (count < historyBuffers.size() && !toldOfHistoriesLeftOut_) {
        toldOfHistoriesLeftOut_ = true;
        ondara::systemLog("KTRDataAcquisitionCenter: the histories of %zu sensors left out of an "
                          "answer: a message holds no more\n",
                          historyBuffers.size() - count);
    }
    auto histories = context.getResults(capnp::MessageSize{words, 0}).initHistories(count);
    uint32_t index = 0;
    for (const auto& [identifier, history] : historyBuffers) {
        if (index == count) {
            break;
        }
        auto entry = histories[index++];
        entry.setIdentifier(identifier);
        ondara::acquisition::toWire(history, entry.initHistory());
    }
    return kj::READY_NOW;
}

kj::Promise<void>
KTRDataAcquisitionCenter::sensorHistoryUpdateCount(SensorHistoryUpdateCountContext context) {
    context.getResults().setCount(histories_.updateCount());
    return kj::READY_NOW;
}

// ---- Machine -------------------------------------------------------------------------

kj::Promise<void> KTRDataAcquisitionCenter::machineInfo(MachineInfoContext context) {
    ondara::acquisition::toWire(machine_.machineInfo(), context.getResults().initMachineInfo());
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::machineModelCode(MachineModelCodeContext context) {
    context.getResults().setModelCode(machine_.machineInfo().appleModelCode());
    return kj::READY_NOW;
}

kj::Promise<void>
KTRDataAcquisitionCenter::machineSerialNumber(MachineSerialNumberContext context) {
    context.getResults().setSerialNumber(machine_.machineInfo().machineSerialNumber());
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::machineName(MachineNameContext context) {
    context.getResults().setName(machine_.machineInfo().computerName());
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::smcVersion(SmcVersionContext context) {
    if (const auto version = machine_.smcVersion()) {
        context.getResults().setVersion(*version);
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
    auto disks = ondara::acquisition::CenterDisks::smartOverview();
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
    context.getResults().setCount(machine_.numberOfProcessorUnits());
    return kj::READY_NOW;
}

kj::Promise<void>
KTRDataAcquisitionCenter::mpuDescriptionAtIndex(MpuDescriptionAtIndexContext context) {
    if (const auto description =
            machine_.processorUnitDescription(context.getParams().getIndex())) {
        ondara::acquisition::toWire(*description, context.getResults().initDescription());
    }
    return kj::READY_NOW;
}

kj::Promise<void>
KTRDataAcquisitionCenter::systemManagementDescription(SystemManagementDescriptionContext context) {
    if (const auto structures = machine_.systemManagementStructures()) {
        auto list = context.getResults().initStructures(uint32_t(structures->size()));
        for (uint32_t index = 0; index < structures->size(); ++index) {
            ondara::acquisition::toWire((*structures)[index], list[index]);
        }
    }
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::maximumCPUDesignTemperatureFromSMU(
    MaximumCPUDesignTemperatureFromSMUContext context) {
    context.getResults().setTemperature(machine_.maximumCPUDesignTemperatureFromSMU());
    return kj::READY_NOW;
}

kj::Promise<void>
KTRDataAcquisitionCenter::liveDiskSpindownValue(LiveDiskSpindownValueContext context) {
    context.getResults().setMinutes(ondara::acquisition::CenterDisks::liveDiskSpindownValue());
    return kj::READY_NOW;
}

kj::Promise<void> KTRDataAcquisitionCenter::knownMachineLimits(KnownMachineLimitsContext context) {
    if (const auto limits = machine_.knownMachineLimits()) {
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
    if (KTRNetworkPeer* peer = callingPeer()) {
        const kj::TimePoint now = serviceContext().timer().now();
        KJ_IF_MAYBE (last, peer->lastBlindAccess) {
            if (now - *last < kBlindAccessSpacing) {
                if (!peer->refusedBlindAccess) {
                    peer->refusedBlindAccess = true;
                    ondara::systemLog("KTRDataAcquisitionCenter: refused blind access for %s: "
                                      "one every %lld seconds\n",
                                      peer->description.c_str(),
                                      static_cast<long long>(kBlindAccessSpacing / kj::SECONDS));
                }
                return kj::READY_NOW;
            }
        }
        peer->lastBlindAccess = now;
    }
    // The answer comes when the read is over, as it would on this thread.
    return worker_
        .run<bool>([deviceName = std::string(name.begin(), name.size()),
                    platform = ondara::platform::current()] {
            return ondara::acquisition::performBlindAccess(deviceName, *platform).has_value();
        })
        .ignoreResult();
}

kj::Promise<void>
KTRDataAcquisitionCenter::extendedx86ProcessorInfo(Extendedx86ProcessorInfoContext context) {
    const auto details = machine_.x86ProcessorDetails(sensors_);
    if (!details) {
        return kj::READY_NOW;
    }
    const auto& brand = details->brand;
    const auto& turboBoost = details->turboBoostFrequencies;
    // In the order of the keys.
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
    number("CPUFamily", details->family);
    number("CPUModel", details->model);
    number("CPUStepping", details->stepping);
    number("CoresPerPackage", details->coresPerPackage);
    number("NumberOfPackages", details->numberOfPackages);
    if (turboBoost) {
        entries[index].setKey("TurboBoostFrequencies");
        auto list = entries[index++].initValue().initList(uint32_t(turboBoost->size()));
        for (uint32_t item = 0; item < turboBoost->size(); ++item) {
            list[item].setUint64((*turboBoost)[item]);
        }
    }
    number("UnitsPerPackage", details->unitsPerPackage);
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
