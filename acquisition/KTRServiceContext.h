#pragma once

#include <kj/async-io.h>
#include <kj/timer.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "messaging/BoundedPeerStream.h"
#include "messaging/OneTimeEvent.h"
#include "system/KTRPowerEventSource.h"

// How a host wants its services to behave. Programs keep the defaults, except
// what their options change; tests replace what would reach the real system.
struct KTRServiceOptions {
    // Remote peers may ask a center to simulate a failure (ondarad's
    // --allow-failure-simulation). Local creators always may.
    bool allowsRemoteFailureSimulation = false;
    // How long a failure simulation blocks the thread before ending it, and
    // how it blocks (unset: it sleeps).
    kj::Duration failureSimulationBlock = 60 * kj::SECONDS;
    std::function<void(kj::Duration)> blockThread;
    // Vended services are advertised by DNS-SD.
    bool advertisesServices = true;
    // Most network connections served at once, and most registered clients.
    size_t maximumClients = 1024;
    // Most network connections from one address (an IPv6 network of /64 counts as one).
    size_t maximumClientsPerAddress = 16;
    // What each network peer may send, and how long it may be silent.
    PeerLimits peerLimits;
    // Where a center keeps its history file; none: the default of its mode.
    std::optional<std::string> historyFolder;
    // Minutes between a center's saves of its history file until a client
    // sets its own; 0: none (ondarad's --autosave-interval).
    uint32_t autosaveMinutes = 0;
    // The user's data folder ($XDG_DATA_HOME), as the program looked it up
    // at its start: a local center keeps its history file in the folder of
    // its user info below it. None: the center looks it up.
    std::optional<std::filesystem::path> userDataFolder;
    // Opens the power-event source of a service in remote operation, or none.
    // Unset: systemd-logind on the system bus.
    std::function<kj::Maybe<kj::Own<KTRPowerEventSource>>(kj::AsyncIoContext&,
                                                          KTRPowerEventHandler)>
        openPowerEvents;
};

// What a service needs from the thread that runs it: its event loop's I/O and
// timer, the host's options, and a way to end the thread at once.
class KTRServiceContext {
  public:
    KTRServiceContext(kj::AsyncIoContext& io, KTRServiceOptions options = {});

    kj::AsyncIoContext& io() { return io_; }
    // The event loop's timer, or the one a test put in its place.
    kj::Timer& timer() { return *timer_; }
    void useTimer(kj::Timer& timer) { timer_ = &timer; }
    const KTRServiceOptions& options() const { return options_; }

    kj::Maybe<kj::Own<KTRPowerEventSource>> openPowerEvents(KTRPowerEventHandler handler);

    // Blocks the thread, event loop and all (failure simulation only).
    void blockThread(kj::Duration duration);
    // Ends the thread at once, without the shutdown sequence: the host stops
    // its loop when whenThreadMustEnd() resolves.
    void endThreadAtOnce() { threadMustEnd_.happen(); }
    kj::Promise<void> whenThreadMustEnd() { return threadMustEnd_.whenHappened(); }

  private:
    kj::AsyncIoContext& io_;
    kj::Timer* timer_;
    KTRServiceOptions options_;
    ondara::acquisition::OneTimeEvent threadMustEnd_;
};
