#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "acquisition/KTRAcquisitionCenterCheck.h"
#include "acquisition/KTRBlockStorageDeviceInfo.h"
#include "acquisition/KTRDistributedTestCookie.h"
#include "acquisition/WireRecords.h"
#include "hardware/intel/KTRx86Info.h"
#include "hardware/limits/SensorLimitsManager.h"
#include "hardware/machine/KTRMachineInfo.h"
#include "hardware/smbios/KTRSMBIOSInfo.h"
#include "hardware/smc/KTRSystemManagementController.h"
#include "sensors/KTRSensorDescription.h"
#include "tests/acquisition/AcquisitionTestSupport.h"
#include "tests/support/FakeSensors.h"

namespace {

using namespace ondara::test;

std::string text(capnp::Text::Reader reader) {
    return std::string(reader.begin(), reader.size());
}

std::map<std::string, int32_t> rawValues(TestLoop& loop, CenterClient& center) {
    auto answer = loop.wait(center.currentRawValuesRequest().send());
    std::map<std::string, int32_t> values;
    for (auto entry : answer.getRawValues()) {
        values[text(entry.getIdentifier())] = entry.getRawValue();
    }
    return values;
}

void block(TestLoop& loop, CenterClient& center, const std::string& identifier, bool disable) {
    auto request = center.disableLocalAccessRequest();
    request.setDisable(disable);
    request.setIdentifier(identifier);
    loop.wait(request.send());
}

// ---- A simulated MacPro5,1, over both transports, in both modes ---------------------

struct CenterCase {
    Transport transport;
    bool remote;
};

class MacProCenter : public ::testing::TestWithParam<CenterCase> {
  protected:
    void SetUp() override {
        installShippedMachine("MacPro5,1");
        registerMonitorFamiliesAfresh();
        harness = std::make_unique<CenterUnderTest>(loop, GetParam().transport, GetParam().remote,
                                                    testOptions(&powerEvents));
        ASSERT_NE(harness->object, nullptr);
    }

    std::unique_ptr<TestLoop> ownLoop = std::make_unique<TestLoop>();
    TestLoop& loop = *ownLoop;
    FakePowerEvents* powerEvents = nullptr;
    std::unique_ptr<CenterUnderTest> harness;
};

TEST_P(MacProCenter, IdentifiesTheMachineAndItself) {
    auto& center = harness->center;
    const auto info = KTRMachineInfo::sharedMachineInfo();
    ASSERT_FALSE(info->machineSerialNumber().empty());

    EXPECT_EQ(loop.wait(center.versionCodeRequest().send()).getVersionCode(), 1170);
    EXPECT_EQ(ondara::acquisition::machineInfoFromWire(
                  loop.wait(center.machineInfoRequest().send()).getMachineInfo()),
              *info);
    EXPECT_EQ(text(loop.wait(center.machineModelCodeRequest().send()).getModelCode()), "MacPro5,1");
    EXPECT_EQ(text(loop.wait(center.machineSerialNumberRequest().send()).getSerialNumber()),
              info->machineSerialNumber());
    EXPECT_EQ(text(loop.wait(center.machineNameRequest().send()).getName()), info->computerName());
    EXPECT_EQ(harness->object->netServiceName(),
              info->machineSerialNumber() + ":" + info->computerName());

    const auto controller = KTRSystemManagementController::sharedSystemManagementController();
    ASSERT_NE(controller, nullptr);
    auto smc = loop.wait(center.smcVersionRequest().send());
    EXPECT_TRUE(smc.hasVersion());
    EXPECT_EQ(text(smc.getVersion()), controller->versionNumber().value_or(""));
    EXPECT_EQ(loop.wait(center.currentCPUFrequencyRequest().send()).getFrequency(),
              KTRMachineInfo::currentCPUFrequency());
    EXPECT_EQ(loop.wait(center.currentFSBFrequencyRequest().send()).getFrequency(),
              KTRMachineInfo::currentFSBFrequency());
    EXPECT_EQ(loop.wait(center.isLowAccessRatePolicyRecommendedRequest().send()).getRecommended(),
              KTRSystemManagementController::isLowAccessRatePolicyRecommended());

    const auto answer = loop.wait(center.hostSpecifierRequest().send());
    auto host = answer.getHostSpecifier();
    EXPECT_FALSE(text(host.getNameRepresentation()).empty());
    EXPECT_FALSE(text(host.getIpRepresentation()).empty());

    EXPECT_EQ(loop.wait(center.isRemoteRequest().send()).getRemote(), GetParam().remote);
    EXPECT_TRUE(loop.wait(center.isAliveRequest().send()).getAlive());
    EXPECT_EQ(text(loop.wait(center.userInfoRequest().send()).getUserInfo()), "Ondara");
}

TEST_P(MacProCenter, PassesTheClientsCheckWithItsCookie) {
    EXPECT_TRUE(loop.wait(KTRAcquisitionCenterCheck::isCompatible(harness->center)));

    auto cookie = loop.wait(harness->center.verificationCookieRequest().send()).getCookie();
    auto typeCode = loop.wait(cookie.typeCodeForTestArgumentRequest().send());
    ASSERT_TRUE(typeCode.hasTypeCode());
    EXPECT_EQ(text(typeCode.getTypeCode()), KTRDistributedTestCookie::argumentTypeCode().value());
    EXPECT_THAT(text(typeCode.getTypeCode()),
                ::testing::StartsWith("KTRDistributedTestArgument@0x"));
    loop.wait(cookie.testMethodRequest().send()); // answers, does nothing
}

TEST_P(MacProCenter, DescribesEverySensorAndReadsItNow) {
    auto& center = harness->center;
    std::map<std::string, std::shared_ptr<KTRSensor>> library;
    for (const auto& sensor : KTRSensor::allSensors()) {
        library[sensor->uniqueIdentifier()] = sensor;
    }
    ASSERT_GT(library.size(), 20u);
    // Fans, voltages, currents and power travel as the temperatures do.
    std::set<int32_t> quantities;
    for (const auto& [identifier, sensor] : library) {
        quantities.insert(sensor->quantityType());
    }
    EXPECT_THAT(quantities,
                ::testing::IsSupersetOf({KTRQuantityTypeTemperature, KTRQuantityTypeVoltage,
                                         KTRQuantityTypeCurrent, KTRQuantityTypePower,
                                         KTRQuantityTypeRevolutionSpeed}));

    EXPECT_EQ(loop.wait(center.numberOfAvailableSensorsRequest().send()).getCount(),
              library.size());
    std::set<std::string> identifiers;
    const auto available = loop.wait(center.availableSensorIdentifiersRequest().send());
    for (auto identifier : available.getIdentifiers()) {
        identifiers.insert(text(identifier));
    }
    std::set<std::string> expected;
    for (const auto& [identifier, sensor] : library) {
        expected.insert(identifier);
        auto describe = center.sensorDescriptionForIdentifierRequest();
        describe.setIdentifier(identifier);
        auto description = loop.wait(describe.send());
        ASSERT_TRUE(description.hasDescription()) << identifier;
        EXPECT_EQ(ondara::acquisition::sensorDescriptionFromWire(description.getDescription()),
                  sensor->configurationDescription())
            << identifier;
        auto convert = center.sensorValueConverterForIdentifierRequest();
        convert.setIdentifier(identifier);
        auto converter = loop.wait(convert.send());
        ASSERT_TRUE(converter.hasConverter()) << identifier;
        EXPECT_EQ(ondara::acquisition::sensorValueConverterFromWire(converter.getConverter()),
                  sensor->valueConverter())
            << identifier;
    }
    EXPECT_EQ(identifiers, expected);

    const auto values = rawValues(loop, center);
    ASSERT_EQ(values.size(), library.size());
    for (const auto& [identifier, sensor] : library) {
        EXPECT_EQ(values.at(identifier), sensor->rawValue()) << identifier;
    }

    for (const std::string unknown : {"", "smc.temperature.NONE"}) {
        auto describe = center.sensorDescriptionForIdentifierRequest();
        describe.setIdentifier(unknown);
        EXPECT_FALSE(loop.wait(describe.send()).hasDescription());
        auto convert = center.sensorValueConverterForIdentifierRequest();
        convert.setIdentifier(unknown);
        EXPECT_FALSE(loop.wait(convert.send()).hasConverter());
    }
}

TEST_P(MacProCenter, BlocksSensorsInLocalOperationOnly) {
    auto& center = harness->center;
    const auto before = rawValues(loop, center);
    const std::string identifier = before.begin()->first;
    ASSERT_NE(before.at(identifier), KTRNoRawValue);

    block(loop, center, identifier, true);
    block(loop, center, "", true);
    block(loop, center, "no.such.sensor", true);
    auto blocked = rawValues(loop, center);
    EXPECT_EQ(blocked.at(identifier), GetParam().remote ? before.at(identifier) : KTRNoRawValue);
    blocked.erase(identifier);
    auto others = before;
    others.erase(identifier);
    EXPECT_EQ(blocked, others);

    block(loop, center, identifier, false);
    EXPECT_EQ(rawValues(loop, center), before);
}

TEST_P(MacProCenter, KeepsItsSettingsWithinRangeAndTheirsToItsCreator) {
    ThreadSafeLogCapture log;
    auto& center = harness->center;
    auto interval = [&] {
        return loop.wait(center.longTermUpdateIntervalRequest().send()).getInterval();
    };
    auto smartInterval = [&] {
        return loop.wait(center.smartUpdateIntervalRequest().send()).getInterval();
    };
    auto autosave = [&] {
        return loop.wait(center.autosaveTimeIntervalRequest().send()).getMinutes();
    };
    auto setPolicy = [&](int32_t value) {
        auto policy = center.setSMCAccessPolicyRequest();
        policy.setPolicy(value);
        loop.wait(policy.send());
    };
    EXPECT_EQ(interval(), 60.0);
    EXPECT_EQ(smartInterval(), 60.0);
    EXPECT_EQ(autosave(), 0u);

    // A network client's change would hold for every client: the settings
    // are its creator's, or its host's.
    const bool fromNetwork = GetParam().transport == Transport::Tcp;
    for (double refused : {0.5, 0.0, -3.0, std::numeric_limits<double>::quiet_NaN()}) {
        auto request = center.setLongTermHistoryUpdateIntervalRequest();
        request.setInterval(refused);
        loop.wait(request.send());
        auto smart = center.setSMARTUpdateIntervalRequest();
        smart.setInterval(refused);
        smart.setSaverInterval(30);
        loop.wait(smart.send());
        EXPECT_EQ(interval(), 60.0) << refused;
        EXPECT_EQ(smartInterval(), 60.0) << refused;
    }
    for (double accepted : {1.0, 90.7, 1e300}) {
        auto request = center.setLongTermHistoryUpdateIntervalRequest();
        request.setInterval(accepted);
        loop.wait(request.send());
        auto smart = center.setSMARTUpdateIntervalRequest();
        smart.setInterval(accepted);
        loop.wait(smart.send());
        EXPECT_EQ(interval(), fromNetwork ? 60.0 : accepted);
        EXPECT_EQ(smartInterval(), fromNetwork ? 60.0 : accepted);
    }
    for (uint32_t minutes : {15u, 0u, 4294967295u}) {
        auto request = center.setHistoryAutosaveTimeIntervalRequest();
        request.setMinutes(minutes);
        loop.wait(request.send());
        EXPECT_EQ(autosave(), fromNetwork ? 0u : minutes);
    }
    setPolicy(2);
    EXPECT_EQ(KTRSystemManagementController::accessPolicy(), fromNetwork ? 0 : 2);
    // The controller knows the policies 0, 1 and 2.
    for (int32_t unknown : {3, -1, 1000}) {
        setPolicy(unknown);
        EXPECT_EQ(KTRSystemManagementController::accessPolicy(), fromNetwork ? 0 : 2) << unknown;
    }
    const auto lines = log.lines();
    const auto refusals = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("KTRDataAcquisitionCenter: refused ") &&
               line.find(" from 127.0.0.1:") != std::string::npos &&
               line.ends_with(": a network client may not change it for the others\n");
    });
    EXPECT_EQ(refusals, fromNetwork ? 1 : 0) << "once for the peer";
    EXPECT_EQ(log.contains("KTRDataAcquisitionCenter: ignored the SMC access policy 1000 (0, 1 "
                           "or 2)\n"),
              !fromNetwork);
    KTRSystemManagementController::setAccessPolicy(0);
}

TEST_P(MacProCenter, StartsItsTimersWhenRunAndStopsThem) {
    // The host sets the autosave interval; the creator may change it.
    auto options = testOptions(&powerEvents);
    options.autosaveMinutes = 5;
    harness.reset();
    harness = std::make_unique<CenterUnderTest>(loop, GetParam().transport, GetParam().remote,
                                                std::move(options));
    auto& center = harness->center;
    auto& object = *harness->object;
    EXPECT_FALSE(object.hasHistoryTimer());
    EXPECT_EQ(loop.wait(center.autosaveTimeIntervalRequest().send()).getMinutes(), 5u);
    EXPECT_FALSE(object.hasAutosaveTimer()) << "timers start with run";

    loop.wait(center.runRequest().send());
    EXPECT_TRUE(object.hasHistoryTimer());
    EXPECT_TRUE(object.hasAutosaveTimer());
    auto noAutosave = center.setHistoryAutosaveTimeIntervalRequest();
    noAutosave.setMinutes(0);
    loop.wait(noAutosave.send());
    EXPECT_EQ(object.hasAutosaveTimer(), GetParam().transport == Transport::Tcp);
    // A period of a hundred years (or more) does not overflow the clock.
    auto longest = center.setLongTermHistoryUpdateIntervalRequest();
    longest.setInterval(1e300);
    loop.wait(longest.send());
    loop.advance(1000 * kj::SECONDS);

    // The creator stops its center; a host stops the center it vends itself.
    if (GetParam().transport == Transport::SocketPair) {
        loop.wait(center.stopActivitiesAndPrepareForShutdownRequest().send());
    } else {
        object.stopActivities();
    }
    EXPECT_FALSE(object.hasHistoryTimer());
    EXPECT_FALSE(object.hasAutosaveTimer());
}

TEST_P(MacProCenter, AnswersForItsDisksProcessorsAndMachineDetails) {
    auto& center = harness->center;
    ThreadSafeLogCapture log;
    using ondara::acquisition::dictionaryFromWire;

    // No system monitoring of S.M.A.R.T. attributes here: an empty overview.
    EXPECT_EQ(loop.wait(center.xServeSMARTInformationRequest().send()).getDisks().size(), 0u);

    std::vector<ondara::platform::Dictionary> disks;
    for (const auto& info : KTRBlockStorageDeviceInfo::allBlockStorageDeviceInfos()) {
        disks.push_back(info.infoDictionary());
    }
    ASSERT_EQ(disks.size(), 2u);
    const auto devices = loop.wait(center.blockStorageDeviceDescriptionsRequest().send());
    std::vector<ondara::platform::Dictionary> answered;
    for (const auto device : devices.getDevices()) {
        answered.push_back(dictionaryFromWire(device));
    }
    EXPECT_EQ(answered, disks);
    EXPECT_EQ(answered[0].at("BSDDeviceName"), ondara::platform::Value("disk0"));

    // An Intel machine: packages, the processor's details, no processor cards or SMU.
    EXPECT_EQ(loop.wait(center.numberOfAvailableMicroProcessingUnitsRequest().send()).getCount(),
              KTRx86Info::numberOfChipPackages());
    auto mpu = center.mpuDescriptionAtIndexRequest();
    mpu.setIndex(0);
    EXPECT_FALSE(loop.wait(mpu.send()).hasDescription());
    EXPECT_EQ(loop.wait(center.maximumCPUDesignTemperatureFromSMURequest().send()).getTemperature(),
              0.0f);
    const auto x86 = loop.wait(center.extendedx86ProcessorInfoRequest().send());
    ASSERT_TRUE(x86.hasInfo());
    const auto processor = dictionaryFromWire(x86.getInfo());
    EXPECT_EQ(processor.at("CPUFamily"), ondara::platform::Value::integer(KTRx86Info::cpuFamily()));
    EXPECT_EQ(processor.at("CPUModel"), ondara::platform::Value::integer(KTRx86Info::cpuModel()));
    EXPECT_EQ(processor.at("CPUBrand"), ondara::platform::Value(KTRx86Info::cpuBrand().value()));
    EXPECT_EQ(processor.at("NumberOfPackages"),
              ondara::platform::Value::integer(KTRx86Info::numberOfChipPackages()));

    const auto smbios = loop.wait(center.systemManagementDescriptionRequest().send());
    ASSERT_TRUE(smbios.hasStructures());
    EXPECT_EQ(
        smbios.getStructures().size(),
        KTRSMBIOSInfo::systemManagementBIOSInformation()->systemManagementStructures().size());
    const auto limits = loop.wait(center.knownMachineLimitsRequest().send());
    const auto expectedLimits = SensorLimitsManager().limitsForCurrentMachine();
    ASSERT_EQ(limits.hasLimits(), expectedLimits.has_value());

    // The document holds no power-management settings.
    EXPECT_EQ(loop.wait(center.liveDiskSpindownValueRequest().send()).getMinutes(), 0);
    EXPECT_TRUE(log.contains("Could not read power management data\n"));

    auto blind = center.performBlindAccessToBlockStorageDeviceWithBSDPathRequest();
    blind.setDeviceName("../etc/passwd");
    loop.wait(blind.send());
    EXPECT_TRUE(log.contains("KTRDataAcquisitionCenter: refused blind access to \"../etc/passwd\": "
                             "not a plain device name\n"));
}

TEST_P(MacProCenter, KeepsAHistoryOfEverySensorFromRunOn) {
    auto& center = harness->center;
    EXPECT_EQ(loop.wait(center.longTermSensorHistoriesRequest().send()).getHistories().size(), 0u);
    EXPECT_EQ(loop.wait(center.sensorHistoryUpdateCountRequest().send()).getCount(), 0u);

    loop.wait(center.runRequest().send());
    EXPECT_EQ(loop.wait(center.sensorHistoryUpdateCountRequest().send()).getCount(), 1u);
    loop.advance(60 * kj::SECONDS);
    EXPECT_EQ(loop.wait(center.sensorHistoryUpdateCountRequest().send()).getCount(), 2u);

    const auto answer = loop.wait(center.longTermSensorHistoriesRequest().send());
    const auto& kept = harness->object->historyBuffers();
    ASSERT_EQ(answer.getHistories().size(), harness->object->numberOfSensors());
    for (const auto entry : answer.getHistories()) {
        const auto history = ondara::acquisition::sensorHistoryFromWire(entry.getHistory());
        ASSERT_TRUE(history);
        EXPECT_EQ(*history, kept.at(text(entry.getIdentifier())));
        EXPECT_EQ(history->valueCount(), 10080u);
    }
    EXPECT_TRUE(loop.wait(center.saveLongTermHistoryBuffersRequest().send()).getSaved());
    EXPECT_TRUE(std::filesystem::exists(harness->object->historyFile().path()));
}

INSTANTIATE_TEST_SUITE_P(Transports, MacProCenter,
                         ::testing::Values(CenterCase{Transport::SocketPair, false},
                                           CenterCase{Transport::SocketPair, true},
                                           CenterCase{Transport::Tcp, true},
                                           CenterCase{Transport::Tcp, false}),
                         [](const auto& info) {
                             return transportName(info.param.transport) +
                                    (info.param.remote ? "Remote" : "Local");
                         });

// ---- Sensors that come and go ------------------------------------------------------

class FakeCenter : public ::testing::Test {
  protected:
    using Family = FakeFamily<0>;

    void SetUp() override {
        installShippedMachine("MacPro5,1");
        KTRSensor::removeAllSensorClassesForTesting();
        Family::reset();
        KTRSensor::registerSensorClass(Family::family("KTRSMCTemperatureSensor"));
        Family::blueprints = {{"fake.a", "A", KTRQuantityTypeTemperature, 41},
                              {"fake.b", "B", KTRQuantityTypeTemperature, 42}};
    }
    void TearDown() override { Family::reset(); }

    void start(bool remote = false) {
        harness = std::make_unique<CenterUnderTest>(loop, Transport::SocketPair, remote,
                                                    testOptions(&powerEvents));
    }

    std::unique_ptr<TestLoop> ownLoop = std::make_unique<TestLoop>();
    TestLoop& loop = *ownLoop;
    FakePowerEvents* powerEvents = nullptr;
    std::unique_ptr<CenterUnderTest> harness;
};

TEST_F(FakeCenter, RescanAddsNewSensorsDropsVanishedOnesAndKeepsTheRest) {
    start();
    auto& center = harness->center;
    block(loop, center, "fake.a", true);
    block(loop, center, "fake.b", true);

    // The same sensors: nothing changes, blocking included.
    loop.wait(center.rescanForSensorsRequest().send());
    EXPECT_EQ(rawValues(loop, center),
              (std::map<std::string, int32_t>{{"fake.a", -1}, {"fake.b", -1}}));

    // fake.b goes (and with it its blocking), fake.c comes.
    Family::blueprints = {{"fake.a", "A", KTRQuantityTypeTemperature, 51},
                          {"fake.c", "C", KTRQuantityTypeTemperature, 53}};
    loop.wait(center.rescanForSensorsRequest().send());
    EXPECT_EQ(rawValues(loop, center),
              (std::map<std::string, int32_t>{{"fake.a", -1}, {"fake.c", 53}}));
    // fake.a kept its sensor object (reading 41), not the new one.
    block(loop, center, "fake.a", false);
    EXPECT_EQ(rawValues(loop, center).at("fake.a"), 41);

    // fake.b returns unblocked.
    Family::blueprints.push_back({"fake.b", "B", KTRQuantityTypeTemperature, 62});
    loop.wait(center.rescanForSensorsRequest().send());
    EXPECT_EQ(rawValues(loop, center),
              (std::map<std::string, int32_t>{{"fake.a", 41}, {"fake.b", 62}, {"fake.c", 53}}));
    EXPECT_EQ(loop.wait(center.numberOfAvailableSensorsRequest().send()).getCount(), 3u);
}

TEST_F(FakeCenter, AComputerWithoutSensorsAnswersEmpty) {
    Family::reset();
    start();
    EXPECT_TRUE(rawValues(loop, harness->center).empty());
    EXPECT_EQ(loop.wait(harness->center.numberOfAvailableSensorsRequest().send()).getCount(), 0u);
    EXPECT_EQ(loop.wait(harness->center.availableSensorIdentifiersRequest().send())
                  .getIdentifiers()
                  .size(),
              0u);
}

TEST_F(FakeCenter, RunDoesNothingWithoutUserInfo) {
    KTRServiceContext context(loop.io, testOptions(&powerEvents));
    context.useTimer(loop.timer);
    for (const bool remote : {false, true}) {
        auto nameless = KTRDataAcquisitionCenter::makeService(remote, "", context);
        auto& center = static_cast<KTRDataAcquisitionCenter&>(*nameless);
        center.startActivities();
        EXPECT_FALSE(center.hasHistoryTimer());
    }
}

// ---- Failure simulation ------------------------------------------------------------

TEST_F(FakeCenter, FailureSimulationIsRefusedToRemoteClientsUnlessAllowed) {
    ThreadSafeLogCapture log;
    start(true);
    loop.wait(harness->center.simulateFailureRequest().send());
    EXPECT_TRUE(log.contains(
        "KTRDataAcquisitionCenter: refused to simulate a failure for a remote client"));
    EXPECT_EQ(loop.wait(harness->center.numberOfAvailableSensorsRequest().send()).getCount(), 2u);
    EXPECT_FALSE(harness->hasEnded());
}

TEST_F(FakeCenter, FailureSimulationEndsTheServiceWithoutAnAnswer) {
    ThreadSafeLogCapture log;
    for (const bool remote : {false, true}) {
        SCOPED_TRACE(remote ? "remote" : "local");
        auto options = testOptions(&powerEvents);
        options.allowsRemoteFailureSimulation = true;
        kj::Duration blocked = 0 * kj::SECONDS;
        options.blockThread = [&blocked](kj::Duration duration) { blocked = duration; };
        harness.reset();
        harness = std::make_unique<CenterUnderTest>(loop, Transport::SocketPair, remote, options);

        auto call = harness->center.simulateFailureRequest().send().then(
            [](auto) { return std::string("answered"); },
            [](kj::Exception&& e) { return std::string(e.getDescription().cStr()); });
        loop.poll();
        EXPECT_EQ(blocked, 60 * kj::SECONDS);
        EXPECT_TRUE(harness->hasEnded());
        EXPECT_TRUE(log.contains("*** As requested, thread 0x"));
        EXPECT_TRUE(log.contains("*** As part of the simulation, thread 0x"));
        // The service is gone without a word: its creator sees the connection die.
        EXPECT_NE(loop.wait(kj::mv(call)), "answered");
        loop.wait(harness->connection().onDisconnect());
    }
}

} // namespace
