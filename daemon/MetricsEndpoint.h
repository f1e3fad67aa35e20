#pragma once

#include <kj/async-io.h>
#include <kj/compat/http.h>
#include <kj/timer.h>

#include <cstddef>
#include <list>

#include "daemon/CachedMetricsText.h"

namespace ondara::daemon {

// An HTTP server of the metrics text: "/metrics" answers GET and HEAD in the
// OpenMetrics text format; other paths answer 404, other methods 405, a
// request that cannot be read 400, all with a plain page and nothing of the
// server's insides.
//
// At most kMostConnections connections are kept at once. A connection must
// send its request head within kHeadTimeout of connecting (or of its last
// answer). When a connection arrives while all places are taken, the oldest
// one that is not being answered (still sending its head, or idle between
// requests) is closed to make room: however many peers connect and say
// nothing, or dribble their heads, a scraper's request, which arrives whole,
// is served.
class MetricsEndpoint final : private kj::TaskSet::ErrorHandler {
  public:
    static constexpr size_t kMostConnections = 16;
    static constexpr kj::Duration kHeadTimeout = 3 * kj::SECONDS;
    static constexpr const char* kContentType =
        "application/openmetrics-text; version=1.0.0; charset=utf-8";

    MetricsEndpoint(kj::Timer& timer, kj::Own<kj::ConnectionReceiver> receiver,
                    CachedMetricsText& metrics);
    ~MetricsEndpoint() noexcept(false);

    // The TCP port it listens on.
    unsigned port() { return receiver_->getPort(); }
    // Accepts connections until dropped; fails only when accepting fails.
    kj::Promise<void> serve();
    // Connections kept now.
    size_t numberOfConnections() const;

  private:
    struct Connection {
        kj::AsyncIoStream* stream;
        bool answering = false; // its request head arrived; the answer is on its way
        bool closing = false;
    };
    class ConnectionService;
    class PlainErrors;

    void makeRoom();
    kj::Promise<void> answer(kj::HttpMethod method, kj::StringPtr url,
                             kj::HttpService::Response& response);
    void taskFailed(kj::Exception&& exception) override;

    kj::Own<kj::ConnectionReceiver> receiver_;
    CachedMetricsText& metrics_;
    kj::HttpHeaderTable headerTable_;
    kj::Own<PlainErrors> errors_;
    kj::HttpServer server_;
    std::list<Connection> connections_;
    Connection* accepting_ = nullptr;
    kj::TaskSet tasks_;
};

} // namespace ondara::daemon
