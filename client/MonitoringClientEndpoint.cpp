#include "client/MonitoringClientEndpoint.h"

namespace ondara {

// What the capture thread calls. It outlives the endpoint while the capture
// thread still holds it; it then answers without effect.
class MonitoringClientEndpoint::Server final : public wire::KTRMonitoringClientProtocol::Server {
  public:
    explicit Server(MonitoringClientEndpoint& endpoint) : endpoint_(&endpoint) {}
    void detach() { endpoint_ = nullptr; }

  protected:
    kj::Promise<void>
    acceptConnectionFromCaptureThread(AcceptConnectionFromCaptureThreadContext context) override {
        auto captureThread = context.getParams().getCaptureThread();
        if (endpoint_ == nullptr || capnp::ClientHook::from(captureThread)->isNull()) {
            return kj::READY_NOW;
        }
        endpoint_->captureThread_ = captureThread;
        auto introduction = captureThread.setMonitoringClientRequest();
        introduction.setClient(thisCap());
        // The capture thread's own call waits until it knows its client.
        return endpoint_->guarded(introduction.send().ignoreResult()).then([this] {
            report(Event::captureThreadIntroduced);
        });
    }
    kj::Promise<void> captureThreadHasBecomeReady(CaptureThreadHasBecomeReadyContext) override {
        report(Event::captureThreadReady);
        return kj::READY_NOW;
    }
    kj::Promise<void> captureThreadHasLostConnectionToAcqusitionCenter(
        CaptureThreadHasLostConnectionToAcqusitionCenterContext) override {
        report(Event::acquisitionCenterLost);
        return kj::READY_NOW;
    }
    kj::Promise<void>
    captureThreadDidDetectSleepMode(CaptureThreadDidDetectSleepModeContext) override {
        report(Event::sleepModeDetected);
        return kj::READY_NOW;
    }
    kj::Promise<void> captureThreadDidDetectConfigurationChange(
        CaptureThreadDidDetectConfigurationChangeContext) override {
        report(Event::configurationChanged);
        return kj::READY_NOW;
    }
    kj::Promise<void>
    captureThreadDidUpdateRawValues(CaptureThreadDidUpdateRawValuesContext context) override {
        if (endpoint_ != nullptr) {
            const auto entries = context.getParams().getRawValues();
            RawValues values(entries.size());
            for (const auto entry : entries) {
                const auto identifier = entry.getIdentifier();
                values.insert_or_assign(std::string(identifier.begin(), identifier.size()),
                                        entry.getRawValue());
            }
            endpoint_->reports_.rawValues(std::move(values));
        }
        return kj::READY_NOW;
    }

  private:
    void report(Event event) {
        if (endpoint_ != nullptr) {
            endpoint_->reports_.event(event);
        }
    }

    MonitoringClientEndpoint* endpoint_;
};

MonitoringClientEndpoint::MonitoringClientEndpoint(kj::AsyncIoContext& io, kj::Timer& timer, int fd,
                                                   kj::Duration timeout, Reports reports)
    : reports_(std::move(reports)) {
    auto server = kj::heap<Server>(*this);
    server_ = server.get();
    connection_ = KTRServiceConnection::overSocket(
        *io.lowLevelProvider, fd, wire::KTRMonitoringClientProtocol::Client(kj::mv(server)),
        capnp::rpc::twoparty::Side::SERVER, timer, KTRServiceConnection::kClientMessageLimitWords);
    connection_->setTimeout(timeout);
    deathWatch_ = connection_->onDisconnect()
                      .then([this] { reports_.event(Event::connectionDied); })
                      .eagerlyEvaluate(nullptr);
}

MonitoringClientEndpoint::~MonitoringClientEndpoint() noexcept(false) {
    deathWatch_ = nullptr;
    captureThread_ = nullptr;
    server_->detach();
}

kj::Maybe<MonitoringClientEndpoint::CaptureThread&> MonitoringClientEndpoint::captureThread() {
    KJ_IF_MAYBE (captureThread, captureThread_) {
        return *captureThread;
    }
    return nullptr;
}

} // namespace ondara
