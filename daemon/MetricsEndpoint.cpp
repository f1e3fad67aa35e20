#include "daemon/MetricsEndpoint.h"

#include <algorithm>
#include <string_view>

#include "messaging/BoundedPeerStream.h"
#include "sensors/SystemLog.h"

namespace ondara::daemon {

// What one connection's requests are answered by: the endpoint, told when
// the connection is being answered.
class MetricsEndpoint::ConnectionService final : public kj::HttpService {
  public:
    ConnectionService(MetricsEndpoint& endpoint, Connection& connection)
        : endpoint_(endpoint), connection_(connection) {}

    kj::Promise<void> request(kj::HttpMethod method, kj::StringPtr url, const kj::HttpHeaders&,
                              kj::AsyncInputStream&, Response& response) override {
        connection_.answering = true;
        return kj::evalNow([&] { return endpoint_.answer(method, url, response); })
            .attach(kj::defer([this] { connection_.answering = false; }));
    }

  private:
    MetricsEndpoint& endpoint_;
    Connection& connection_;
};

// A request that KJ's server refuses to read (two lengths, an unknown
// transfer coding) is the client's fault: a plain 400, without the text of
// the refusal.
class MetricsEndpoint::PlainErrors final : public kj::HttpServerErrorHandler {
  public:
    explicit PlainErrors(const kj::HttpHeaderTable& table) : table_(table) {}

    kj::Promise<void>
    handleApplicationError(kj::Exception exception,
                           kj::Maybe<kj::HttpService::Response&> response) override {
        KJ_IF_MAYBE (answer, response) {
            switch (exception.getType()) {
            case kj::Exception::Type::DISCONNECTED:
                break;
            case kj::Exception::Type::OVERLOADED:
                return answer->sendError(503, "Service Unavailable", table_);
            default:
                return answer->sendError(400, "Bad Request", table_);
            }
        }
        return kj::READY_NOW;
    }

  private:
    const kj::HttpHeaderTable& table_;
};

namespace {

kj::HttpServerSettings serverSettings(kj::HttpServerErrorHandler& errors) {
    kj::HttpServerSettings settings;
    settings.headerTimeout = MetricsEndpoint::kHeadTimeout;
    settings.pipelineTimeout = MetricsEndpoint::kHeadTimeout;
    settings.errorHandler = errors;
    return settings;
}

} // namespace

MetricsEndpoint::MetricsEndpoint(kj::Timer& timer, kj::Own<kj::ConnectionReceiver> receiver,
                                 CachedMetricsText& metrics)
    : receiver_(kj::mv(receiver)), metrics_(metrics), errors_(kj::heap<PlainErrors>(headerTable_)),
      server_(
          timer, headerTable_,
          [this](kj::AsyncIoStream&) -> kj::Own<kj::HttpService> {
              return kj::heap<ConnectionService>(*this, *accepting_);
          },
          serverSettings(*errors_)),
      tasks_(*this) {}

MetricsEndpoint::~MetricsEndpoint() noexcept(false) = default;

size_t MetricsEndpoint::numberOfConnections() const {
    return size_t(std::count_if(connections_.begin(), connections_.end(),
                                [](const Connection& connection) { return !connection.closing; }));
}

kj::Promise<void> MetricsEndpoint::serve() {
    return receiver_->accept().then([this](kj::Own<kj::AsyncIoStream> stream) {
        makeRoom();
        // Every place is being answered: the newcomer goes, which closes it.
        if (numberOfConnections() < kMostConnections) {
            auto connection = connections_.insert(connections_.end(), Connection{stream.get()});
            accepting_ = &*connection;
            auto serving = server_.listenHttp(kj::mv(stream));
            accepting_ = nullptr;
            tasks_.add(
                serving.attach(kj::defer([this, connection] { connections_.erase(connection); })));
        }
        return serve();
    });
}

void MetricsEndpoint::makeRoom() {
    if (numberOfConnections() < kMostConnections) {
        return;
    }
    const auto oldestWaiting =
        std::find_if(connections_.begin(), connections_.end(), [](const Connection& connection) {
            return !connection.answering && !connection.closing;
        });
    if (oldestWaiting != connections_.end()) {
        // Its server sees the end of the stream and lets the connection go.
        oldestWaiting->closing = true;
        shutDownBothWays(*oldestWaiting->stream);
    }
}

kj::Promise<void> MetricsEndpoint::answer(kj::HttpMethod method, kj::StringPtr url,
                                          kj::HttpService::Response& response) {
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
    std::string text;
    KJ_IF_MAYBE (exception, kj::runCatchingExceptions([&] { text = metrics_.text(); })) {
        systemLog("ondarad: cannot answer a scrape: %s\n", exception->getDescription().cStr());
        headers.set(kj::HttpHeaderId::CONTENT_TYPE, "text/plain; charset=utf-8");
        return response.sendError(500, "Internal Server Error", headers);
    }
    headers.set(kj::HttpHeaderId::CONTENT_TYPE, kContentType);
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
