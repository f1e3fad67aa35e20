#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "acquisition/CenterDisks.h"
#include "acquisition/CenterHistories.h"
#include "acquisition/CenterSensors.h"
#include "acquisition/HistorySaver.h"
#include "acquisition/KTRMountedFileSystem.h"
#include "acquisition/KTRSensorHistoryFile.h"
#include "acquisition/KTRServiceThread.h"
#include "acquisition/MachineDetails.h"
#include "messaging/WorkerThread.h"
#include "sensors/KTRSensor.h"

// The service that owns the sensors of one computer and answers the
// acquisition protocol on its service thread: the sensor list, descriptions,
// value converters and current raw readings, the long-term histories, the
// machine's identity, its disks, processor units, limits and SMBIOS tables,
// and the settings of its history and S.M.A.R.T. timers.
//
// The center reads its sensors only when asked, and keeps no cache of
// readings. Blocking a sensor is honoured in local operation only.
//
// Long-term histories: one per sensor, 10080 values at the long-term period,
// filled by the history timer, read from the history file at `run` and
// written to it by autosave or on request (never on stopping). At every
// history tick the center also compares the mounted file systems with the
// last tick's, and rescans its sensors when a volume of a disk came or went,
// so that the disk's S.M.A.R.T. sensor comes or goes with it.
//
// The center is the protocol's adapter over plain parts of its thread: its
// sensors (CenterSensors), their long-term histories (CenterHistories), its
// disks (CenterDisks), the blind access (BlindAccess.h) and the machine's
// details (MachineDetails). It owns the timers that drive them.
//
// What is slow goes to a worker thread, one job at a time, while the loop
// goes on serving: the blind accesses and the saves of the history file
// (HistorySaver: coalesced, at most one every kSaveSpacing). A network peer
// gets a blind access at most every kBlindAccessSpacing, and may not change
// the settings that act for every client (the long-term period, the autosave
// interval, the S.M.A.R.T. intervals, the SMC access policy): they are the
// host's.
class KTRDataAcquisitionCenter final : public KTRServiceThread,
                                       public ondara::wire::KTRDataAcquisitionProtocol::Server {
  public:
    static constexpr uint16_t kVersionCode = ondara::wire::VERSION_CODE;
    static constexpr double kDefaultLongTermUpdateInterval =
        ondara::acquisition::CenterHistories::kDefaultPeriod;
    static constexpr double kDefaultSMARTUpdateInterval =
        ondara::acquisition::CenterDisks::kDefaultSMARTUpdateInterval;
    static constexpr kj::Duration kSaveSpacing = 5 * kj::SECONDS;
    static constexpr kj::Duration kBlindAccessSpacing = 10 * kj::SECONDS;
    // Room an answer of histories leaves in its message for the rest of it.
    static constexpr uint64_t kAnswerOverheadWords = 1024;

    // The DNS-SD type and the TCP port under which centers are vended.
    static std::string bonjourServiceName() { return "_ondaranet._tcp."; }
    static uint16_t defaultNetworkPortNumber() { return 37037; }

    // The thread entry of a new center (see KTRServiceThread).
    static void createServiceWithDictionary(KTRServiceDictionary dictionary,
                                            KTRServiceOptions options = {});
    // Makes a center; the factory that the thread entry is given.
    static kj::Own<KTRServiceThread> makeService(bool remote, std::string userInfo,
                                                 KTRServiceContext& context);

    KTRDataAcquisitionCenter(bool remote, std::string userInfo, KTRServiceContext& context);
    ~KTRDataAcquisitionCenter() noexcept(false) override;

    // The DNS-SD instance name: serial number, a colon, computer name.
    std::string netServiceName() const { return machine_.netServiceName(); }
    // Where the history file lives: $XDG_DATA_HOME/<user info> in local
    // operation, /var/lib/<user info> in remote operation, unless the host
    // chose a folder.
    const std::string& historyFolder() const { return historyFolder_; }

    void startActivities() override;
    void stopActivities() override;

    const ondara::acquisition::CenterSensors& sensors() const { return sensors_; }
    size_t numberOfSensors() const { return sensors_.size(); }
    // The sensors it serves, in identifier order.
    KTRSensorList sensorList() const { return sensors_.list(); }
    bool hasHistoryTimer() const { return historyTimerRunning_; }
    bool hasAutosaveTimer() const { return autosaveTimerRunning_; }

    // ---- Histories ----
    const ondara::acquisition::CenterHistories::Histories& historyBuffers() const {
        return histories_.histories();
    }
    uint32_t historyUpdateCount() const { return histories_.updateCount(); }
    const KTRSensorHistoryFile& historyFile() const { return histories_.file(); }
    // Every sensor without a history gets an empty one at the long-term
    // period; histories of sensors that are gone are dropped.
    void synchronizeHistoryBuffersWithSensors();
    // Replaces the histories with this computer's entry of the history file
    // (none without a user info; true otherwise, also when nothing loaded).
    bool loadLongTermHistoryBuffers();
    // Writes this computer's histories into the history file on this
    // thread; false without a user info or when the file could not be
    // written.
    bool saveLongTermHistoryBuffers();
    // The same on the worker thread, joining a save that waits to start.
    kj::Promise<bool> saveLongTermHistoryBuffersSoon();
    // The last save before the program ends: on the worker, at once after
    // the save under way.
    kj::Promise<bool> saveLongTermHistoryBuffersAtOnce();
    // One history tick: a sample of every sensor (-1 for a blocked one),
    // then the mount check.
    void updateLongTermHistory();

    // ---- Disks ----
    // Reads the mounts, and tells whether a volume that went or came could
    // change the S.M.A.R.T. sensors.
    bool mountStatusMayHaveCausedSensorChange();
    // A volume of type "hfs", "msdos", "ntfs" or "ufs", or an "ext4",
    // "btrfs", "xfs" or "vfat" volume of a S.M.A.R.T. disk.
    bool fileSystemCouldAffectSMARTSensor(const KTRMountedFileSystem* fileSystem) const {
        return disks_.fileSystemCouldAffectSMARTSensor(fileSystem, sensors_);
    }
    // Hands the S.M.A.R.T. access and disk-saver intervals to the disk sensors.
    void readjustSMARTIntervals();
    void rescanSensors();
    // Reads the start of /dev/<name> for up to a second, on this thread;
    // answers the bytes read, none when the access was refused (logged) or
    // failed.
    std::optional<uint64_t> performBlindAccess(std::string_view deviceName);

  protected:
    kj::Promise<void> versionCode(VersionCodeContext context) override;
    kj::Promise<void> verificationCookie(VerificationCookieContext context) override;
    kj::Promise<void> hostSpecifier(HostSpecifierContext context) override;
    kj::Promise<void>
    isLowAccessRatePolicyRecommended(IsLowAccessRatePolicyRecommendedContext context) override;
    kj::Promise<void> setSMCAccessPolicy(SetSMCAccessPolicyContext context) override;
    kj::Promise<void> setSMARTUpdateInterval(SetSMARTUpdateIntervalContext context) override;
    kj::Promise<void>
    setLongTermHistoryUpdateInterval(SetLongTermHistoryUpdateIntervalContext context) override;
    kj::Promise<void>
    setHistoryAutosaveTimeInterval(SetHistoryAutosaveTimeIntervalContext context) override;
    kj::Promise<void>
    saveLongTermHistoryBuffers(SaveLongTermHistoryBuffersContext context) override;
    kj::Promise<void> numberOfAvailableSensors(NumberOfAvailableSensorsContext context) override;
    kj::Promise<void> disableLocalAccess(DisableLocalAccessContext context) override;
    kj::Promise<void>
    availableSensorIdentifiers(AvailableSensorIdentifiersContext context) override;
    kj::Promise<void>
    sensorDescriptionForIdentifier(SensorDescriptionForIdentifierContext context) override;
    kj::Promise<void>
    sensorValueConverterForIdentifier(SensorValueConverterForIdentifierContext context) override;
    kj::Promise<void> currentRawValues(CurrentRawValuesContext context) override;
    kj::Promise<void> longTermSensorHistories(LongTermSensorHistoriesContext context) override;
    kj::Promise<void> sensorHistoryUpdateCount(SensorHistoryUpdateCountContext context) override;
    kj::Promise<void> xServeSMARTInformation(XServeSMARTInformationContext context) override;
    kj::Promise<void> machineInfo(MachineInfoContext context) override;
    kj::Promise<void> machineModelCode(MachineModelCodeContext context) override;
    kj::Promise<void> machineSerialNumber(MachineSerialNumberContext context) override;
    kj::Promise<void> machineName(MachineNameContext context) override;
    kj::Promise<void> smcVersion(SmcVersionContext context) override;
    kj::Promise<void> currentCPUFrequency(CurrentCPUFrequencyContext context) override;
    kj::Promise<void> currentFSBFrequency(CurrentFSBFrequencyContext context) override;
    kj::Promise<void> numberOfAvailableMicroProcessingUnits(
        NumberOfAvailableMicroProcessingUnitsContext context) override;
    kj::Promise<void> mpuDescriptionAtIndex(MpuDescriptionAtIndexContext context) override;
    kj::Promise<void>
    systemManagementDescription(SystemManagementDescriptionContext context) override;
    kj::Promise<void>
    maximumCPUDesignTemperatureFromSMU(MaximumCPUDesignTemperatureFromSMUContext context) override;
    kj::Promise<void> liveDiskSpindownValue(LiveDiskSpindownValueContext context) override;
    kj::Promise<void> knownMachineLimits(KnownMachineLimitsContext context) override;
    kj::Promise<void>
    blockStorageDeviceDescriptions(BlockStorageDeviceDescriptionsContext context) override;
    kj::Promise<void> performBlindAccessToBlockStorageDeviceWithBSDPath(
        PerformBlindAccessToBlockStorageDeviceWithBSDPathContext context) override;
    kj::Promise<void> extendedx86ProcessorInfo(Extendedx86ProcessorInfoContext context) override;
    kj::Promise<void> smartUpdateInterval(SmartUpdateIntervalContext context) override;
    kj::Promise<void> longTermUpdateInterval(LongTermUpdateIntervalContext context) override;
    kj::Promise<void> autosaveTimeInterval(AutosaveTimeIntervalContext context) override;
    kj::Promise<void> rescanForSensors(RescanForSensorsContext context) override;
    kj::Promise<void> simulateFailure(SimulateFailureContext context) override;

  private:
    class WorkErrorLog final : public kj::TaskSet::ErrorHandler {
      public:
        void taskFailed(kj::Exception&& exception) override;
    };

    void readjustHistoryTimer();
    void readjustAutosaveTimer();
    void autosaveLongTermHistory();
    // Whether a network peer asks to change `setting` (logged once per peer).
    bool refusesSettingFromPeer(const char* setting);

    ondara::acquisition::CenterSensors sensors_;
    ondara::acquisition::MachineDetails machine_;
    ondara::acquisition::CenterDisks disks_;
    std::string historyFolder_;
    ondara::acquisition::CenterHistories histories_;
    bool activitiesStarted_ = false;
    bool historyTimerRunning_ = false;
    bool autosaveTimerRunning_ = false;
    bool toldOfHistoriesLeftOut_ = false;
    kj::Promise<void> historyTimer_ = nullptr;
    kj::Promise<void> autosaveTimer_ = nullptr;
    // Last, so that they go first: the worker waits for its job under way.
    WorkerThread worker_;
    ondara::acquisition::HistorySaver saver_;
    WorkErrorLog workErrorLog_;
    kj::TaskSet work_{workErrorLog_}; // autosaves
};
