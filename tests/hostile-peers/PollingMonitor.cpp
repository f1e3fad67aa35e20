#include "tests/hostile-peers/PollingMonitor.h"

#include <kj/async-io.h>

#include <algorithm>

#include "acquisition/AcquisitionProtocols.capnp.h"
#include "messaging/KTRServiceConnection.h"
#include "tests/support/AnsweringServiceClient.h"

namespace ondara::test {

namespace {

kj::Duration durationOf(std::chrono::milliseconds milliseconds) {
    return milliseconds.count() * kj::MILLISECONDS;
}

} // namespace

double PollingMonitor::Record::slowest() const {
    return times.empty() ? 0.0 : *std::max_element(times.begin(), times.end());
}

PollingMonitor::PollingMonitor(uint16_t port, std::chrono::milliseconds period,
                               std::chrono::milliseconds deadline)
    : period_(period), deadline_(deadline), thread_([this, port] { run(port); }) {}

PollingMonitor::~PollingMonitor() {
    stop();
}

void PollingMonitor::run(uint16_t port) {
    auto io = kj::setupAsyncIo();
    auto& timer = io.provider->getTimer();
    auto fail = [this](const std::string& what) {
        std::lock_guard lock(mutex_);
        ++record_.missed;
        if (record_.firstFailure.empty()) {
            record_.firstFailure = what;
        }
    };
    ondara::wire::KTRServiceClientProtocol::Client self = kj::heap<AnsweringServiceClient>();
    kj::Own<KTRServiceConnection> connection;
    KJ_IF_MAYBE (exception, kj::runCatchingExceptions([&] {
                     connection =
                         KTRServiceConnection::connectToHost(*io.provider, timer, "127.0.0.1", port,
                                                             self, durationOf(deadline_))
                             .wait(io.waitScope);
                 })) {
        fail("cannot connect: " + std::string(exception->getDescription().cStr()));
        return;
    }
    connection->setTimeout(durationOf(deadline_));
    auto center = connection->rootProxy<ondara::wire::KTRDataAcquisitionProtocol>();
    auto registering = center.registerClientRequest();
    registering.setClient(self);
    KJ_IF_MAYBE (exception, kj::runCatchingExceptions([&] {
                     connection->guarded(registering.send().ignoreResult()).wait(io.waitScope);
                 })) {
        fail("cannot register: " + std::string(exception->getDescription().cStr()));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        record_.connected = true;
    }
    while (!stopping_) {
        const auto start = Clock::now();
        auto polled = connection->guarded(center.currentRawValuesRequest().send())
                          .then([](auto answer) { return answer.getRawValues().size() > 0; },
                                [](kj::Exception&& exception) {
                                    KJ_LOG(INFO, exception); // counted as missed below
                                    return false;
                                })
                          .wait(io.waitScope);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!polled || seconds > std::chrono::duration<double>(deadline_).count()) {
            fail(polled ? "an answer after " + std::to_string(seconds) + " s"
                        : "a poll failed or had no readings");
        } else {
            std::lock_guard lock(mutex_);
            ++record_.answered;
            record_.times.push_back(seconds);
        }
        const auto next = start + period_;
        if (next > Clock::now()) {
            timer
                .afterDelay(durationOf(
                    std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now())))
                .wait(io.waitScope);
        }
    }
}

bool PollingMonitor::waitForPolls(size_t count, std::chrono::milliseconds limit) {
    const size_t target = [&] {
        std::lock_guard lock(mutex_);
        return record_.answered + record_.missed + count;
    }();
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        {
            std::lock_guard lock(mutex_);
            if (record_.answered + record_.missed >= target) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

PollingMonitor::Record PollingMonitor::record() const {
    std::lock_guard lock(mutex_);
    return record_;
}

PollingMonitor::Record PollingMonitor::stop() {
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    return record();
}

} // namespace ondara::test
