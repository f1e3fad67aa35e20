#include "app/qt/TrayApplication.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/AppController.h"
#include "app/LocalEnvironment.h"
#include "app/qt/QtRunLoop.h"
#include "app/qt/TrayFrontEnd.h"
#include "messaging/KTRConnectionThread.h"
#include "sensors/SystemLog.h"
#include "system/PowerEventThread.h"

namespace ondara::app {

namespace {

// SIGINT and SIGTERM, blocked in every thread, read from a descriptor.
class TerminationSignals {
  public:
    TerminationSignals() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    }
    ~TerminationSignals() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;
    int fd() const { return fd_; }
    // Takes in what arrived; whether anything did.
    bool drain() const {
        signalfd_siginfo info;
        bool any = false;
        while (::read(fd_, &info, sizeof info) == ssize_t(sizeof info)) {
            any = true;
        }
        return any;
    }

  private:
    int fd_ = -1;
};

} // namespace

namespace {

struct TrayRun {
    int status = 0;
    bool restart = false;
};

TrayRun runTrayOnce(int& argc, char** argv, const LiteOptions& options,
                    const platform::UserFolders& folders,
                    std::shared_ptr<PreferenceStore> preferences) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName("OndaraLite");
    QObject context;
    QtRunLoop runLoop(context);
    KTRConnectionThread connections;
    KTRNotificationCenter center;

    AppEnvironment environment =
        localAppEnvironment({runLoop, connections, center}, folders, std::move(preferences));
    environment.registerForPowerEvents =
        [&runLoop](std::function<void(bool)> handler) -> std::shared_ptr<void> {
        return PowerEventThread::start(runLoop, std::move(handler));
    };

    TrayFrontEnd frontEnd(runLoop,
                          environment.preferenceStore->domain(environment.bundleIdentifier),
                          QDBusConnection::sessionBus(), options.printState ? &std::cout : nullptr);
    auto controller = std::make_unique<AppController>(environment, runLoop, center, frontEnd);
    frontEnd.setController(controller.get(), &center);

    TerminationSignals termination;
    std::unique_ptr<KTRRunLoop::Registration> signalWatch;
    if (termination.fd() >= 0) {
        signalWatch = runLoop.watchReadable(termination.fd(), [&] {
            if (termination.drain()) {
                frontEnd.quitNow(0);
            }
        });
    }
    std::unique_ptr<KTRRunLoop::Registration> quitTimer;
    if (options.quitAfter) {
        quitTimer =
            runLoop.scheduleTimer(*options.quitAfter, false, [&frontEnd] { frontEnd.quitNow(0); });
    }

    controller->applicationDidFinishLaunching();
    if (!frontEnd.terminationStatus()) {
        for (const auto& [host, port] : options.connect) {
            controller->createClientConnectingToHostWithIdentifier(host, port, false);
        }
    }
    const int status = QApplication::exec();
    signalWatch.reset();
    quitTimer.reset();
    controller->applicationWillTerminate();
    frontEnd.setController(nullptr, nullptr);
    controller.reset();
    return {frontEnd.terminationStatus().value_or(status), frontEnd.restartRequested()};
}

} // namespace

int runTray(int& argc, char** argv, const LiteOptions& options,
            const platform::UserFolders& folders, std::shared_ptr<PreferenceStore> preferences) {
    // Qt takes its own options out of argv: keep the whole command line for a restart.
    std::vector<std::string> arguments(argv, argv + argc);
    const TrayRun run = runTrayOnce(argc, argv, options, folders, std::move(preferences));
    if (!run.restart) {
        return run.status;
    }
    // Every client is shut down and every window gone: the program starts
    // again in this process, with the settings as they are now.
    std::vector<char*> pointers;
    for (auto& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    ::execv("/proc/self/exe", pointers.data());
    ondara::systemLog("OndaraLite: cannot start again (%s)\n", std::strerror(errno));
    return run.status;
}

} // namespace ondara::app
