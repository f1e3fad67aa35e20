#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "acquisition/KTRMountedFileSystem.h"
#include "acquisition/WireRecords.h"
#include "hardware/intel/KTRx86Info.h"
#include "hardware/legacy/KTRMPUInfo.h"
#include "hardware/legacy/KTRSMUInfo.h"
#include "hardware/limits/SensorLimitsManager.h"
#include "hardware/smart/KTRSMARTStorageDevice.h"
#include "hardware/smart/KTRSMARTTemperatureSensor.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"
#include "platform/simulated/SimulatedSMART.h"
#include "platform/simulated/SimulatedSystemInfo.h"
#include "tests/acquisition/AcquisitionTestSupport.h"
#include "tests/support/TestPlatform.h"
#include "tests/support/TestSupport.h"

#include <condition_variable>
#include <mutex>

// The center's disks, processor units and machine details on simulated
// machines, and the rescan that follows volumes coming and going.
namespace {

using namespace ondara::test;
using ondara::acquisition::dictionaryFromWire;
using ondara::platform::Dictionary;
using ondara::platform::MountRecord;
using ondara::platform::Value;

class CenterOnMachine : public ::testing::Test {
  protected:
    // Installs machines/<model>.plist on the test's clock.
    void install(const std::string& model, const Dictionary& systemEntries = {}) {
        machine = installShippedMachine(model, systemEntries, clock);
    }
    void start() {
        registerMonitorFamiliesAfresh();
        harness = std::make_unique<CenterUnderTest>(loop, Transport::SocketPair, false,
                                                    testOptions(&powerEvents));
        ASSERT_NE(harness->object, nullptr);
    }
    KTRDataAcquisitionCenter& object() { return *harness->object; }
    CenterClient& center() { return harness->center; }

    void tick() {
        clock->advance(60.0);
        loop.advance(60 * kj::SECONDS);
    }
    std::vector<std::string> smartSensors() {
        std::vector<std::string> identifiers;
        for (const auto& [identifier, sensor] : object().sensors().dictionary()) {
            if (dynamic_cast<const KTRSMARTTemperatureSensor*>(sensor.get()) != nullptr) {
                identifiers.push_back(identifier);
            }
        }
        return identifiers;
    }
    std::vector<KTRSMARTTemperatureSensor*> smartSensorObjects() {
        std::vector<KTRSMARTTemperatureSensor*> sensors;
        for (const auto& entry : object().sensors().dictionary()) {
            if (auto* disk = dynamic_cast<KTRSMARTTemperatureSensor*>(entry.second.get())) {
                sensors.push_back(disk);
            }
        }
        return sensors;
    }
    void setSMARTIntervals(double interval, uint32_t saver) {
        auto request = center().setSMARTUpdateIntervalRequest();
        request.setInterval(interval);
        request.setSaverInterval(saver);
        loop.wait(request.send());
    }
    int32_t spindown() {
        return loop.wait(center().liveDiskSpindownValueRequest().send()).getMinutes();
    }

    std::shared_ptr<ondara::platform::ManualClock> clock =
        std::make_shared<ondara::platform::ManualClock>();
    std::shared_ptr<ondara::platform::Platform> machine;
    std::unique_ptr<TestLoop> ownLoop = std::make_unique<TestLoop>();
    TestLoop& loop = *ownLoop;
    FakePowerEvents* powerEvents = nullptr;
    std::unique_ptr<CenterUnderTest> harness;
};

// ---- Volumes that come and go ---------------------------------------------------------

class MountsOfMacPro : public CenterOnMachine {
  protected:
    void SetUp() override {
        install("MacPro5,1");
        for (const auto& entry :
             machine->registry().servicesMatchingClass("IOBlockStorageDevice")) {
            const auto device = entry->property("Device Characteristics");
            if (device && device->asDictionary() &&
                device->asDictionary()->at("Serial Number") == Value("WD-WCATR1234567")) {
                dataDisk = ondara::platform::simulatedSMARTDisk(entry);
            }
        }
        ASSERT_NE(dataDisk, nullptr);
        system = dynamic_cast<const ondara::platform::SimulatedSystemInfo*>(&machine->system());
        ASSERT_NE(system, nullptr);
        const auto mounts = system->mountedFileSystems().value_or(std::vector<MountRecord>());
        for (const auto& mount : mounts) {
            (mount.mountPoint == "/Volumes/Data" ? dataVolume : bootMounts).push_back(mount);
        }
        ASSERT_EQ(dataVolume.size(), 1u);
        // The data disk starts detached, its volume unmounted.
        dataDisk->setFailing(ondara::platform::SimulatedSMARTCommand::Open, true);
        system->replaceMountedFileSystems(bootMounts);
        start();
    }

    void mount(std::vector<MountRecord> extra) {
        auto mounts = bootMounts;
        mounts.insert(mounts.end(), extra.begin(), extra.end());
        system->replaceMountedFileSystems(mounts);
    }
    static MountRecord volume(std::string type, std::string source, uint32_t identifier) {
        MountRecord record;
        record.type = std::move(type);
        record.source = std::move(source);
        record.mountPoint = "/Volumes/Other";
        record.identifier = {identifier, 99};
        return record;
    }

    std::shared_ptr<ondara::platform::SimulatedSMARTDisk> dataDisk;
    const ondara::platform::SimulatedSystemInfo* system = nullptr;
    std::vector<MountRecord> bootMounts;
    std::vector<MountRecord> dataVolume;
};

TEST_F(MountsOfMacPro, ADiskSensorComesAndGoesWithItsVolumeAtTheNextHistoryTick) {
    loop.wait(center().runRequest().send());
    const auto bootDisk = smartSensors();
    ASSERT_EQ(bootDisk.size(), 1u);

    // Attached but with nothing mounted: nobody looks.
    dataDisk->setFailing(ondara::platform::SimulatedSMARTCommand::Open, false);
    tick();
    EXPECT_EQ(smartSensors(), bootDisk);
    // A network volume is no disk.
    mount({volume("nfs", "server:/export", 0x2d000010)});
    tick();
    EXPECT_EQ(smartSensors(), bootDisk);

    mount(dataVolume);
    tick();
    const auto bothDisks = smartSensors();
    ASSERT_EQ(bothDisks.size(), 2u);
    std::vector<std::string> added;
    std::ranges::set_difference(bothDisks, bootDisk, std::back_inserter(added));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_TRUE(object().historyBuffers().contains(added[0]));

    // Unmounted and unplugged: gone at the next tick, with its history.
    system->replaceMountedFileSystems(bootMounts);
    dataDisk->setFailing(ondara::platform::SimulatedSMARTCommand::Open, true);
    tick();
    EXPECT_EQ(smartSensors(), bootDisk);
    EXPECT_FALSE(object().historyBuffers().contains(added[0]));
}

TEST_F(MountsOfMacPro, AVolumeCountsWhenItsTypeIsADisksOrItLiesOnASMARTDisk) {
    struct Case {
        const char* type;
        const char* source;
        bool counts;
    };
    // disk0 and disk1 are the machine's S.M.A.R.T. disks.
    const Case cases[] = {
        {"hfs", "/dev/disk4s2", true},   {"msdos", "/dev/disk5s1", true},
        {"ntfs", "/dev/disk6s1", true},  {"ufs", "/dev/disk7s1", true},
        {"ext4", "/dev/disk1s2", true},  {"btrfs", "/dev/disk0s3", true},
        {"xfs", "/dev/disk1", true},     {"vfat", "/dev/disk0s1", true},
        {"ext4", "/dev/disk7s1", false}, {"ext4", "/dev/disk10s1", false},
        {"ext4", "/dev/disk1x", false},  {"xfs", "server:/export", false},
        {"nfs", "/dev/disk1s2", false},  {"apfs", "/dev/disk0s2", false},
        {"devfs", "devfs", false},       {"autofs", "map -hosts", false},
    };
    for (const auto& c : cases) {
        const KTRMountedFileSystem mount(volume(c.type, c.source, 1));
        EXPECT_EQ(object().fileSystemCouldAffectSMARTSensor(&mount), c.counts)
            << c.type << " on " << c.source;
    }
    EXPECT_FALSE(object().fileSystemCouldAffectSMARTSensor(nullptr));
}

TEST_F(MountsOfMacPro, HandsTheSMARTIntervalsToTheDiskSensors) {
    dataDisk->setFailing(ondara::platform::SimulatedSMARTCommand::Open, false);
    loop.wait(center().rescanForSensorsRequest().send());
    loop.wait(center().runRequest().send());
    auto intervals = [&] {
        std::vector<std::pair<uint32_t, uint32_t>> found;
        for (const auto* disk : smartSensorObjects()) {
            found.emplace_back(disk->diskAccessInterval(), disk->diskSaverInterval());
        }
        return found;
    };
    using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(intervals(), (Pairs{{60, 0}, {60, 0}}));
    setSMARTIntervals(90.7, 300);
    EXPECT_EQ(intervals(), (Pairs{{90, 300}, {90, 300}}));
    setSMARTIntervals(0.5, 5); // ignored, saver and all
    EXPECT_EQ(intervals(), (Pairs{{90, 300}, {90, 300}}));
    EXPECT_EQ(loop.wait(center().smartUpdateIntervalRequest().send()).getInterval(), 90.7);
    setSMARTIntervals(1e300, 7);
    EXPECT_EQ(intervals(), (Pairs{{UINT32_MAX, 7}, {UINT32_MAX, 7}}));
}

// ---- Machine details --------------------------------------------------------------------

TEST_F(CenterOnMachine, ProcessorCardsOfAPowerMacG5) {
    install("PowerMac7,2");
    start();
    ASSERT_EQ(KTRMPUInfo::numberOfLocalUnits(), 2u);
    EXPECT_EQ(loop.wait(center().numberOfAvailableMicroProcessingUnitsRequest().send()).getCount(),
              2u);
    for (uint32_t index : {0u, 1u}) {
        auto request = center().mpuDescriptionAtIndexRequest();
        request.setIndex(index);
        const auto answer = loop.wait(request.send());
        ASSERT_TRUE(answer.hasDescription());
        EXPECT_EQ(dictionaryFromWire(answer.getDescription()),
                  KTRMPUInfo::mpuInfoAtIndex(int32_t(index))->descriptionDictionary());
    }
    for (uint32_t index : {2u, 0x80000000u, 0xFFFFFFFFu}) {
        auto request = center().mpuDescriptionAtIndexRequest();
        request.setIndex(index);
        EXPECT_FALSE(loop.wait(request.send()).hasDescription()) << index;
    }
    EXPECT_FALSE(loop.wait(center().extendedx86ProcessorInfoRequest().send()).hasInfo());
    EXPECT_FALSE(loop.wait(center().systemManagementDescriptionRequest().send()).hasStructures());

    // The model's limits, each as its table states it.
    const auto expected = SensorLimitsManager().limitsForCurrentMachine();
    ASSERT_TRUE(expected);
    Dictionary table;
    for (const auto& [location, limits] : *expected) {
        ondara::platform::Array list;
        for (const auto& limit : limits) {
            list.push_back(std::holds_alternative<int32_t>(limit)
                               ? Value::integer(std::get<int32_t>(limit))
                               : Value::real(KTRSensorLimitDoubleValue(limit)));
        }
        table.emplace(location, Value(std::move(list)));
    }
    const auto limits = loop.wait(center().knownMachineLimitsRequest().send());
    ASSERT_TRUE(limits.hasLimits());
    EXPECT_EQ(dictionaryFromWire(limits.getLimits()), table);
}

TEST_F(CenterOnMachine, DesignTemperatureFromTheSMU) {
    install("PowerMac9,1");
    start();
    const float expected = KTRSMUInfo::maximumCPUDesignTemperature();
    EXPECT_GT(expected, 0.0f);
    EXPECT_EQ(
        loop.wait(center().maximumCPUDesignTemperatureFromSMURequest().send()).getTemperature(),
        expected);
    EXPECT_EQ(loop.wait(center().numberOfAvailableMicroProcessingUnitsRequest().send()).getCount(),
              KTRMPUInfo::numberOfLocalUnits());
}

TEST_F(CenterOnMachine, DiskSleepTimeFromThePowerManagementSettings) {
    struct Case {
        const char* title;
        std::optional<Value> settings;
        int32_t minutes;
        const char* logged;
    };
    const Case cases[] = {
        {"none", std::nullopt, 0, "Could not read power management data\n"},
        {"not a table", Value("10"), 0,
         "Invalid data type for power management system configuration\n"},
        {"no timer", Value(Dictionary{{"System Sleep Timer", Value::integer(30)}}), 0, nullptr},
        {"ten minutes", Value(Dictionary{{"Disk Sleep Timer", Value::integer(10)}}), 10, nullptr},
        {"a real number", Value(Dictionary{{"Disk Sleep Timer", Value::real(12.9)}}), 12, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Dictionary system;
        if (c.settings) {
            system.emplace("PowerManagement", *c.settings);
        }
        harness.reset();
        install("MacPro5,1", system);
        start();
        ThreadSafeLogCapture log;
        EXPECT_EQ(spindown(), c.minutes);
        if (c.logged) {
            EXPECT_EQ(log.lines(), std::vector<std::string>{c.logged});
        } else {
            EXPECT_TRUE(log.lines().empty());
        }
    }
}

TEST_F(CenterOnMachine, SMARTOverviewOfTheDisksTheSystemMonitors) {
    // hwmond's configuration names one of the two disks.
    const std::string configuration =
        R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
        "<key>Drives</key><array><dict><key>manufacturerID</key><string>ST31000528AS</string>"
        "<key>SMART</key><array><array><integer>194</integer><string>Drive Temperature</string>"
        "</array></array></dict></array></dict></plist>";
    install("MacPro5,1",
            Dictionary{{"Files", Value(Dictionary{{"/etc/hwmond.SMART", Value(configuration)}})}});
    start();
    ASSERT_TRUE(KTRSMARTStorageDevice::systemDoesMonitorSMARTAttributes());
    const auto answer = loop.wait(center().xServeSMARTInformationRequest().send());
    ASSERT_EQ(answer.getDisks().size(), 1u);
    const auto disk = answer.getDisks()[0];
    EXPECT_EQ(std::string(disk.getProductName().cStr()), "ST31000528AS");
    const auto attributes = dictionaryFromWire(disk.getAttributes());
    ASSERT_EQ(attributes.size(), 1u);
    const auto* temperature = attributes.at("Drive Temperature").asDictionary();
    ASSERT_NE(temperature, nullptr);
    EXPECT_EQ(temperature->at("KTRSMARTAttributeID"), Value::integer(194));
}

TEST_F(CenterOnMachine, ExtendedProcessorInformationComesOnlyFromAnIntelProcessor) {
    // The Mac Pro's system values, from another maker's processor.
    const auto document =
        ondara::platform::parsePropertyList(fileContents(sourcePath("machines/MacPro5,1.plist")));
    ASSERT_TRUE(document && document->asDictionary());
    Dictionary sysctl =
        *ondara::platform::find(
             *ondara::platform::find(*document->asDictionary(), "System")->asDictionary(), "sysctl")
             ->asDictionary();
    sysctl.insert_or_assign("machdep.cpu.vendor", Value("AuthenticAMD"));
    install("MacPro5,1", {{"sysctl", Value(std::move(sysctl))}});
    start();
    EXPECT_FALSE(loop.wait(center().extendedx86ProcessorInfoRequest().send()).hasInfo());
    // Its packages are counted all the same.
    EXPECT_EQ(loop.wait(center().numberOfAvailableMicroProcessingUnitsRequest().send()).getCount(),
              KTRx86Info::numberOfChipPackages());
}

// A disk whose reads wait until the test lets them go, told apart from the
// system's other facts, which are the simulated machine's.
class SlowDisks final : public ondara::platform::SystemInfo {
  public:
    // Answers the rest as the system of `machine` does.
    explicit SlowDisks(std::shared_ptr<const ondara::platform::Platform> machine)
        : machine_(std::move(machine)), base_(&machine_->system()) {}

    // Lets every read go on.
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int reads() {
        const std::lock_guard lock(mutex_);
        return reads_;
    }

    ondara::platform::BlockDeviceOpening openBlockDevice(std::string_view) const override {
        return {std::make_unique<Reader>(const_cast<SlowDisks&>(*this)), {}};
    }
    std::optional<int64_t> sysctlNumber(std::string_view name) const override {
        return base_->sysctlNumber(name);
    }
    std::optional<std::string> sysctlText(std::string_view name) const override {
        return base_->sysctlText(name);
    }
    std::optional<ondara::platform::HostBasicInfo> hostBasicInfo() const override {
        return base_->hostBasicInfo();
    }
    std::optional<std::array<uint8_t, 16>> hostUUID() const override { return base_->hostUUID(); }
    std::optional<std::string> computerName() const override { return base_->computerName(); }
    std::optional<std::string> operatingSystemVersionString() const override {
        return base_->operatingSystemVersionString();
    }
    std::optional<std::string> fileContents(std::string_view path) const override {
        return base_->fileContents(path);
    }
    std::optional<std::vector<ondara::platform::ProcessRecord>> processTable() const override {
        return base_->processTable();
    }
    std::optional<uint64_t> userIdleTime() const override { return base_->userIdleTime(); }
    std::optional<std::vector<MountRecord>> mountedFileSystems() const override {
        return base_->mountedFileSystems();
    }
    std::optional<uint32_t> fileSystemNumber(std::string_view path) const override {
        return base_->fileSystemNumber(path);
    }

  private:
    class Reader final : public ondara::platform::BlockDeviceReader {
      public:
        explicit Reader(SlowDisks& disks) : disks_(disks) {}
        std::optional<size_t> read(std::span<uint8_t>) override {
            std::unique_lock lock(disks_.mutex_);
            ++disks_.reads_;
            disks_.changed_.notify_all();
            disks_.changed_.wait(lock, [this] { return disks_.released_; });
            return 0;
        }

      private:
        SlowDisks& disks_;
    };

    std::shared_ptr<const ondara::platform::Platform> machine_;
    const ondara::platform::SystemInfo* base_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int reads_ = 0;
    bool released_ = false;
};

TEST_F(CenterOnMachine, ABlindAccessReadsWhileTheCenterServesAndOnceInTenSecondsForAPeer) {
    install("MacPro5,1");
    auto disks = std::make_shared<SlowDisks>(machine);
    ondara::platform::install(replacingParts(machine, {.system = disks}));
    registerMonitorFamiliesAfresh();
    ThreadSafeLogCapture log;
    harness =
        std::make_unique<CenterUnderTest>(loop, Transport::Tcp, true, testOptions(&powerEvents));
    auto blindAccess = [this] {
        auto request = center().performBlindAccessToBlockStorageDeviceWithBSDPathRequest();
        request.setDeviceName("disk0");
        return request.send().ignoreResult();
    };

    bool read = false;
    auto reading = blindAccess().then([&read] { read = true; });
    ASSERT_TRUE(loop.serveUntil([&] { return disks->reads() == 1; }));
    // The disk is being read: the center answers meanwhile, this client and another.
    EXPECT_GT(loop.wait(center().currentRawValuesRequest().send()).getRawValues().size(), 0u);
    TestClientHandle other;
    auto otherConnection = harness->connect(other.capability);
    EXPECT_GT(loop.wait(otherConnection->rootProxy<ondara::wire::KTRDataAcquisitionProtocol>()
                            .currentRawValuesRequest()
                            .send())
                  .getRawValues()
                  .size(),
              0u);
    // The same peer's next one, before ten seconds, is refused at once.
    loop.wait(blindAccess());
    EXPECT_TRUE(log.contains("KTRDataAcquisitionCenter: refused blind access for 127.0.0.1:"));
    EXPECT_TRUE(log.contains(": one every 10 seconds\n"));
    EXPECT_FALSE(read);

    disks->release();
    loop.wait(kj::mv(reading));
    EXPECT_EQ(disks->reads(), 1);
    loop.advance(KTRDataAcquisitionCenter::kBlindAccessSpacing);
    loop.wait(blindAccess());
    EXPECT_EQ(disks->reads(), 2);
}

} // namespace
