#pragma once

#include <cstdlib>
#include <memory>

namespace ondara::test {

// A Qt application (QGuiApplication or QApplication) on the offscreen
// platform, whatever the caller's environment says: no display is needed.
// Make it in a suite's SetUpTestSuite and drop it in TearDownTestSuite,
// before the process's static objects go (Qt's own are among them).
template <typename Application> std::unique_ptr<Application> makeOffscreenApplication() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "ondara-test";
    static char* argv[] = {name, nullptr};
    return std::make_unique<Application>(argc, argv);
}

} // namespace ondara::test
