#pragma once

#include "app/AppEnvironment.h"
#include "client/KTRMonitoringClient.h"

namespace ondara::app {

// The environment of OndaraLite on this computer: the installed platform's
// machine, the user's preference domains, the autostart folder in `folders`,
// the program's own path, and monitoring clients on the main thread's run
// loop whose local acquisition service keeps its history in the data folder
// of `folders`. The platform must be installed and the sensor families registered.
AppEnvironment localAppEnvironment(const KTRMonitoringClientEnvironment& clients,
                                   const platform::UserFolders& folders,
                                   std::shared_ptr<PreferenceStore> preferences,
                                   KTRMonitoringClientOptions options = {});

// OndaraLite's own user defaults, read once at its start: the sensor
// library's switches that the full edition's domain holds. The platform the
// program installs carries them to every thread.
platform::Dictionary liteUserDefaults(PreferenceStore& preferences);

} // namespace ondara::app
