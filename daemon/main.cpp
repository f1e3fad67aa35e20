#include <kj/async-unix.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "daemon/Ondarad.h"
#include "daemon/OndaradOptions.h"
#include "hardware/OndaraFamilies.h"
#include "platform/Platform.h"
#include "platform/PlatformFromEnvironment.h"
#include "sensors/SystemLog.h"

int main(int argc, char* argv[]) {
    // Before any thread starts, so that every thread leaves the two signals
    // to the event loop.
    kj::UnixEventPort::captureSignal(SIGTERM);
    kj::UnixEventPort::captureSignal(SIGINT);
    // Diagnostics go to standard error: the journal under systemd.
    ondara::sendDiagnosticsTo(ondara::LogDestination::StandardError);

    const auto parsed = ondara::daemon::parseOndaradOptions(
        std::vector<std::string>(argv + 1, argv + argc), std::getenv("STATE_DIRECTORY"));
    if (const auto* message = std::get_if<std::string>(&parsed)) {
        std::cerr << "ondarad: " << *message << "\n" << ondara::daemon::ondaradUsage();
        return ondara::daemon::kExitUsage;
    }
    const auto& options = std::get<ondara::daemon::OndaradOptions>(parsed);
    if (options.help) {
        std::cout << ondara::daemon::ondaradUsage();
        return EXIT_SUCCESS;
    }
    if (options.version) {
        std::cout << "ondarad " ONDARA_VERSION "\n";
        return EXIT_SUCCESS;
    }
    try {
        ondara::platform::install(ondara::platform::platformFromEnvironment());
    } catch (const ondara::platform::PlatformError& error) {
        std::cerr << "ondarad: " << error.what() << '\n';
        return ondara::daemon::kExitConfiguration;
    }
    ondara::cli::registerMonitorSensorFamilies();
    return ondara::daemon::runOndarad(options);
}
