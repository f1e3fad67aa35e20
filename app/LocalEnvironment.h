#pragma once

#include "app/AppEnvironment.h"
#include "client/KTRMonitoringClient.h"

namespace ondara::app {

// The environment of OndaraLite on this computer: the installed platform's
// machine, the user's preference folder and autostart folder, the program's
// own path, and monitoring clients on the main thread's run loop. The
// platform must be installed and the sensor families registered.
AppEnvironment localAppEnvironment(const KTRMonitoringClientEnvironment& clients,
                                   KTRMonitoringClientOptions options = {});

// Makes the user's preference folder the store of every setting, with the
// program's own domain.
void useUserPreferences(const AppEnvironment& environment);

} // namespace ondara::app
