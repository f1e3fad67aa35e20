#pragma once

#include <kj/async-io.h>
#include <kj/compat/http.h>
#include <kj/timer.h>

#include <cstddef>

#include "daemon/CachedMetricsText.h"

namespace ondara::daemon {

// An HTTP server of the metrics text: "/metrics" answers GET and HEAD in the
// OpenMetrics text format; other paths answer 404, other methods 405. At most
// kMostConnections connections are served at once; those beyond are closed at
// once.
class MetricsEndpoint final : private kj::HttpService, private kj::TaskSet::ErrorHandler {
  public:
    static constexpr size_t kMostConnections = 16;
    static constexpr const char* kContentType =
        "application/openmetrics-text; version=1.0.0; charset=utf-8";

    MetricsEndpoint(kj::Timer& timer, kj::Own<kj::ConnectionReceiver> receiver,
                    CachedMetricsText& metrics);
    ~MetricsEndpoint() noexcept(false);

    // The TCP port it listens on.
    unsigned port() { return receiver_->getPort(); }
    // Accepts connections until dropped; fails only when accepting fails.
    kj::Promise<void> serve();

  private:
    kj::Promise<void> request(kj::HttpMethod method, kj::StringPtr url,
                              const kj::HttpHeaders& headers, kj::AsyncInputStream& requestBody,
                              Response& response) override;
    void taskFailed(kj::Exception&& exception) override;

    kj::Own<kj::ConnectionReceiver> receiver_;
    CachedMetricsText& metrics_;
    kj::HttpHeaderTable headerTable_;
    kj::HttpServer server_;
    size_t openConnections_ = 0;
    kj::TaskSet connections_;
};

} // namespace ondara::daemon
