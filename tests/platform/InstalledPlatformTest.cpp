#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "hardware/machine/KTRMachineInfo.h"
#include "platform/Platform.h"
#include "platform/simulated/SimulatedMachine.h"

using namespace ondara::platform;

namespace {

// A machine that answers only its model code.
std::shared_ptr<Platform> machineOfModel(const std::string& model) {
    return simulatedMachineFromDocument(
        Value(Dictionary{
            {"IORegistry", Value(Dictionary{{"IOObjectClass", Value("IORegistryEntry")},
                                            {"IORegistryEntryName", Value("Root")}})},
            {"System",
             Value(Dictionary{{"sysctl", Value(Dictionary{{"hw.model", Value(model)}})}})}}),
        model);
}

TEST(InstalledPlatform, AskingBeforeAnyWasInstalledIsALoudError) {
    install(nullptr);
    const auto message = testing::HasSubstr("no platform installed");
    EXPECT_THAT([] { (void)current(); }, testing::ThrowsMessage<NoPlatformInstalled>(message));
    // A family asked without a platform fails the same way rather than reading the host.
    EXPECT_THAT([] { (void)KTRMachineInfo::sharedMachineInfo(); },
                testing::ThrowsMessage<NoPlatformInstalled>(message));
}

TEST(InstalledPlatform, TheProgramsUserDefaultsOutweighTheMachinesAndTheMachineStays) {
    auto machine = simulatedMachineFromDocument(
        Value(Dictionary{
            {"IORegistry", Value(Dictionary{{"IOObjectClass", Value("IORegistryEntry")},
                                            {"IORegistryEntryName", Value("Root")}})},
            {"System",
             Value(Dictionary{{"sysctl", Value(Dictionary{{"hw.model", Value("MacPro5,1")}})}})},
            {"UserDefaults", Value(Dictionary{{"DebugSMARTAccess", Value(true)},
                                              {"TraceSMARTTemperatures", Value(true)}})}}),
        "machine");
    const std::weak_ptr<Platform> watched = machine;
    const auto program = Platform::withUserDefaults(
        std::move(machine), Dictionary{{"DebugSMARTAccess", Value(false)},
                                       {"EnableFrequencyReadingsForCPU10670", Value(true)}});
    EXPECT_FALSE(watched.expired()) << "the machine lives as long as the program's platform";
    EXPECT_FALSE(program->settings().boolValue("DebugSMARTAccess"));
    EXPECT_TRUE(program->settings().boolValue("TraceSMARTTemperatures"));
    EXPECT_TRUE(program->settings().hasKey("EnableFrequencyReadingsForCPU10670"));
    EXPECT_EQ(program->system().sysctlText("hw.model"), "MacPro5,1");
}

TEST(InstalledPlatform, HandedOutPlatformOutlivesItsReplacement) {
    install(machineOfModel("iMac13,2"));
    const auto held = current();
    install(machineOfModel("MacPro5,1"));
    EXPECT_EQ(held->system().sysctlText("hw.model"), "iMac13,2");
    EXPECT_EQ(current()->system().sysctlText("hw.model"), "MacPro5,1");
}

// One thread installs machines while another asks for the platform and its
// single instances: every answer is one whole machine, with the instance made
// from that machine. Run under ThreadSanitizer (scripts/tsan.sh) it reports no race.
TEST(InstalledPlatform, InstallRacingCurrentHandsOutWholePlatforms) {
    const std::shared_ptr<const Platform> machines[] = {machineOfModel("iMac13,2"),
                                                        machineOfModel("MacPro5,1")};
    struct ModelRecord {
        std::string model;
    };
    install(machines[0]);
    std::atomic<bool> done = false;
    std::thread installer([&] {
        for (int round = 0; round < 2000; ++round) {
            install(machines[round % 2]);
        }
        done = true;
    });
    int mismatches = 0;
    int asked = 0;
    while (!done || asked < 100) {
        const auto platform = current();
        const auto model = platform->system().sysctlText("hw.model").value_or("");
        const auto record = platform->sharedInstance<ModelRecord>(
            [&] { return std::make_shared<ModelRecord>(model); });
        mismatches += (model != "iMac13,2" && model != "MacPro5,1") || record->model != model;
        ++asked;
    }
    installer.join();
    EXPECT_EQ(mismatches, 0) << "of " << asked;
}

} // namespace
