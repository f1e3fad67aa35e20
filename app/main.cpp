#include <kj/async-unix.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "app/LiteOptions.h"
#include "app/LocalEnvironment.h"
#include "hardware/OndaraFamilies.h"
#include "platform/Platform.h"
#include "platform/PlatformFromEnvironment.h"
#include "sensors/SystemLog.h"

#ifdef ONDARA_WITH_QT
#include "app/qt/TrayApplication.h"
#endif

int main(int argc, char* argv[]) {
    // Before any thread starts, so that every thread leaves the two signals
    // to the main thread.
    kj::UnixEventPort::captureSignal(SIGTERM);
    kj::UnixEventPort::captureSignal(SIGINT);
    ondara::setSystemLogSink([](const std::string& line) {
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    });

    const auto parsed =
        ondara::app::parseLiteOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* message = std::get_if<std::string>(&parsed)) {
        std::cerr << "OndaraLite: " << *message << "\n" << ondara::app::liteUsage();
        return ondara::app::kExitUsage;
    }
    const auto& options = std::get<ondara::app::LiteOptions>(parsed);
    if (options.help) {
        std::cout << ondara::app::liteUsage();
        return 0;
    }
    // The user's folders are looked up once, here, and handed down; the
    // sensor library's switches among the settings travel with the platform
    // to every thread.
    const auto folders = ondara::platform::UserFolders::ofThisProcess();
    const auto preferences =
        std::make_shared<ondara::PreferenceStore>(ondara::PreferenceStore::defaultFolder(folders));
    try {
        ondara::platform::install(ondara::platform::Platform::withUserDefaults(
            ondara::platform::platformFromEnvironment(),
            ondara::app::liteUserDefaults(*preferences)));
    } catch (const ondara::platform::PlatformError& error) {
        std::cerr << "OndaraLite: " << error.what() << '\n';
        return 78;
    }
    ondara::cli::registerMonitorSensorFamilies();
    if (options.headless) {
        return ondara::app::runHeadless(options, folders, preferences);
    }
#ifdef ONDARA_WITH_QT
    return ondara::app::runTray(argc, argv, options, folders, preferences);
#else
    std::cerr << "OndaraLite: built without Qt; use --headless\n";
    return ondara::app::kExitUsage;
#endif
}
