#pragma once

#include <kj/async-io.h>
#include <kj/timer.h>

#include <cstdint>
#include <functional>
#include <string>

#include "client/ClientProtocols.capnp.h"
#include "client/RawValueTable.h"
#include "messaging/KTRServiceConnection.h"

namespace ondara {

// A monitoring client's end of its connection to its capture thread, on the
// connection thread (KTRConnectionThread): it answers what the capture thread
// says, holds the capture thread's capability, and reports everything to the
// client's own thread through `Reports`, which post there. Made, used and
// dropped on the connection thread only.
class MonitoringClientEndpoint {
  public:
    enum class Event {
        captureThreadIntroduced, // it knows its client now
        captureThreadReady,
        acquisitionCenterLost,
        sleepModeDetected,
        configurationChanged,
        connectionDied,
    };
    using RawValues = RawValueTable;
    struct Reports {
        std::function<void(Event)> event;
        std::function<void(RawValues)> rawValues;
    };
    using CaptureThread = wire::KTRCaptureThreadProtocol::Client;

    // Takes over `fd`, the client's end of the socket pair; every call
    // through guarded() is given `timeout`.
    MonitoringClientEndpoint(kj::AsyncIoContext& io, kj::Timer& timer, int fd, kj::Duration timeout,
                             Reports reports);
    ~MonitoringClientEndpoint() noexcept(false);
    MonitoringClientEndpoint(const MonitoringClientEndpoint&) = delete;
    MonitoringClientEndpoint& operator=(const MonitoringClientEndpoint&) = delete;

    // None until the capture thread has introduced itself.
    kj::Maybe<CaptureThread&> captureThread();
    template <class T> kj::Promise<T> guarded(kj::Promise<T>&& call) {
        return connection_->guarded(kj::mv(call));
    }

    // The capture thread sees the connection die; so does this end, unless
    // it has stopped watching.
    void invalidate() { connection_->invalidate(); }
    void stopWatchingConnection() { deathWatch_ = nullptr; }
    kj::Promise<void> whenDisconnected() { return connection_->onDisconnect(); }

  private:
    class Server;

    Reports reports_;
    Server* server_;
    kj::Own<KTRServiceConnection> connection_;
    kj::Maybe<CaptureThread> captureThread_;
    kj::Promise<void> deathWatch_ = nullptr;
};

} // namespace ondara
