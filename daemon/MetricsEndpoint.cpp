#include "daemon/MetricsEndpoint.h"

#include <string_view>

#include "sensors/SystemLog.h"

namespace ondara::daemon {

MetricsEndpoint::MetricsEndpoint(kj::Timer& timer, kj::Own<kj::ConnectionReceiver> receiver,
                                 CachedMetricsText& metrics)
    : receiver_(kj::mv(receiver)), metrics_(metrics), server_(timer, headerTable_, *this),
      connections_(*this) {}

MetricsEndpoint::~MetricsEndpoint() noexcept(false) = default;

kj::Promise<void> MetricsEndpoint::serve() {
    return receiver_->accept().then([this](kj::Own<kj::AsyncIoStream> connection) {
        // A connection beyond the limit is dropped, which closes it.
        if (openConnections_ < kMostConnections) {
            ++openConnections_;
            connections_.add(server_.listenHttp(kj::mv(connection)).attach(kj::defer([this] {
                --openConnections_;
            })));
        }
        return serve();
    });
}

kj::Promise<void> MetricsEndpoint::request(kj::HttpMethod method, kj::StringPtr url,
                                           const kj::HttpHeaders&, kj::AsyncInputStream&,
                                           Response& response) {
    kj::HttpHeaders headers(headerTable_);
    const std::string_view target(url.cStr(), url.size());
    const std::string_view path = target.substr(0, target.find('?'));
    if (path != "/metrics") {
        headers.set(kj::HttpHeaderId::CONTENT_TYPE, "text/plain; charset=utf-8");
        return response.sendError(404, "Not Found", headers);
    }
    if (method != kj::HttpMethod::GET && method != kj::HttpMethod::HEAD) {
        headers.set(kj::HttpHeaderId::CONTENT_TYPE, "text/plain; charset=utf-8");
        headers.add("Allow", "GET, HEAD");
        return response.sendError(405, "Method Not Allowed", headers);
    }
    headers.set(kj::HttpHeaderId::CONTENT_TYPE, kContentType);
    const std::string text = metrics_.text();
    auto body = kj::heapString(text.data(), text.size());
    auto stream = response.send(200, "OK", headers, uint64_t(body.size()));
    // KJ's server discards the body of an answer to HEAD.
    auto written = stream->write(body.begin(), body.size());
    return written.attach(kj::mv(stream), kj::mv(body));
}

void MetricsEndpoint::taskFailed(kj::Exception&& exception) {
    // A scraper that goes away mid-answer ends only its own connection.
    if (exception.getType() != kj::Exception::Type::DISCONNECTED) {
        systemLog("ondarad: metrics connection failed: %s\n", exception.getDescription().cStr());
    }
}

} // namespace ondara::daemon
