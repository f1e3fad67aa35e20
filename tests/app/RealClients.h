#pragma once

#include <cstdint>
#include <string>

#include "app/AppEnvironment.h"
#include "app/MonitoringClientAdapter.h"
#include "hardware/machine/KTRMachineInfo.h"
#include "tests/client/MonitoringClientTestSupport.h"
#include "tests/presentation/PreferenceFolder.h"

namespace ondara::test {

// OndaraLite's environment on the installed machine, its clients real
// monitoring clients of `main`, its settings in `folder`: the full edition's
// domain of settings version 2 with `entries` and an empty set for this
// computer. `main` and `folder` must outlive what the environment makes.
inline AppEnvironment environmentWithRealClients(PreferenceFolder& folder, MainThread& main,
                                                 const std::string& entries = "") {
    const auto machine = KTRMachineInfo::sharedMachineInfo();
    folder.write(xmlDomain("<key>PreferencesVersion</key><integer>2</integer>" + entries +
                           "<key>MachinePreferences</key><dict><key>" +
                           machine->machineSerialNumber() + "</key><dict/></dict>"));
    AppEnvironment environment;
    environment.preferenceStore = folder.store;
    environment.localSerialNumber = machine->machineSerialNumber();
    environment.localModelCode = machine->appleModelCode();
    environment.makeClient = [&main](const std::string& name, const std::string& host,
                                     uint16_t port) {
        return MonitoringClientAdapter::create(name, host, port, main.environment, main.options());
    };
    return environment;
}

} // namespace ondara::test
