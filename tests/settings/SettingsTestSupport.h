#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <memory>
#include <string>

#include <QApplication>

#include "presentation/MonitorPreferences.h"
#include "settings/SettingsCommand.h"
#include "tests/presentation/FakeGaugeDataSource.h"
#include "tests/presentation/PreferenceFolder.h"

namespace ondara::test {

inline constexpr char kLocalSerial[] = "W8A1B2C3D4E";

// One application for every window test, on Qt's offscreen platform so that
// no display is needed, with times shown in universal time.
inline QApplication& application() {
    static int argc = 1;
    static char name[] = "test_settings";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        return new QApplication(argc, argv);
    }();
    return *instance;
}

// A computer with two processor temperatures, an ambient one, a fan and a
// voltage, as its monitoring client reports them.
inline std::shared_ptr<FakeGaugeDataSource> fakeComputer() {
    auto computer = std::make_shared<FakeGaugeDataSource>();
    computer->serialNumber = kLocalSerial;
    computer->identification = kLocalSerial;
    computer->addSensor("smc.TA0P", "Ambient", 1);
    computer->addSensor("smc.TC0D", "CPU A Diode", 1);
    computer->addSensor("smc.TC1D", "CPU B Diode", 1);
    computer->addSensor("smc.F0Ac", "Exhaust Fan", 6, "rpm", 1.0);
    computer->addSensor("smc.VC0C", "CPU Core Voltage", 2, "V");
    return computer;
}

// A folder of preference domains with the settings program's context on it.
struct SettingsFixture {
    PreferenceFolder folder;
    std::shared_ptr<FakeGaugeDataSource> computer = fakeComputer();
    int sensorReads = 0;

    settings::SettingsContext context() {
        return {folder.store->domain(kMasterDomain), kLocalSerial, [this]() -> KTRGauge::Client {
                    ++sensorReads;
                    return computer;
                }};
    }

    // The domain as the tray reads it at launch.
    std::shared_ptr<MachinePreferences>
    localPreferencesAsTheTrayReadsThem(MonitorPreferences& preferences) const {
        preferences.readPreferences();
        return preferences.preferencesForMachineWithSerialNumber(kLocalSerial);
    }
};

} // namespace ondara::test
