#include <kj/async-unix.h>

#include <signal.h>

#include <iostream>

#include "app/AppController.h"
#include "app/HeadlessFrontEnd.h"
#include "app/LiteOptions.h"
#include "app/LocalEnvironment.h"
#include "messaging/KTRConnectionThread.h"
#include "messaging/KTRKJRunLoop.h"
#include "system/KTRLogindPowerEvents.h"

namespace ondara::app {

int runHeadless(const LiteOptions& options, const platform::UserFolders& folders,
                std::shared_ptr<PreferenceStore> preferences) {
    auto io = kj::setupAsyncIo();
    KTRKJRunLoop runLoop(io);
    KTRConnectionThread connections;
    KTRNotificationCenter center;

    AppEnvironment environment =
        localAppEnvironment({runLoop, connections, center}, folders, std::move(preferences));
    environment.registerForPowerEvents =
        [&io](std::function<void(bool)> handler) -> std::shared_ptr<void> {
        auto source = KTRLogindPowerEvents::open(io, std::nullopt, [handler](bool sleeping) {
            handler(sleeping);
            return kj::Promise<void>(kj::READY_NOW);
        });
        KJ_IF_MAYBE (opened, source) {
            return std::make_shared<kj::Own<KTRPowerEventSource>>(kj::mv(*opened));
        }
        return nullptr;
    };

    int status = 0;
    bool ending = false;
    HeadlessFrontEnd frontEnd(std::cout, [&](int code) {
        if (!ending) {
            ending = true;
            status = code;
            runLoop.post([&runLoop] { runLoop.stop(); });
        }
    });
    auto controller = std::make_unique<AppController>(environment, runLoop, center, frontEnd);
    controller->applicationDidFinishLaunching();
    if (!ending) {
        for (const auto& [host, port] : options.connect) {
            controller->createClientConnectingToHostWithIdentifier(host, port, false);
        }
    }
    std::unique_ptr<KTRRunLoop::Registration> quitTimer;
    if (options.quitAfter) {
        quitTimer = runLoop.scheduleTimer(*options.quitAfter, false,
                                          [&frontEnd] { frontEnd.terminate(0); });
    }
    auto interrupted = io.unixEventPort.onSignal(SIGINT)
                           .exclusiveJoin(io.unixEventPort.onSignal(SIGTERM))
                           .then([&frontEnd](siginfo_t) { frontEnd.terminate(0); })
                           .eagerlyEvaluate(nullptr);
    runLoop.run();
    quitTimer.reset();
    controller->applicationWillTerminate();
    controller.reset();
    return status;
}

} // namespace ondara::app
