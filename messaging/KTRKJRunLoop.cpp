#include "messaging/KTRKJRunLoop.h"

#include "messaging/RepeatingTimer.h"
#include "sensors/SystemLog.h"

namespace {

using ondara::acquisition::durationFromSeconds;

// A callback runs only while its registration lives; the registration's
// promise merely posts it, so a callback can drop its own registration.
class LoopRegistration final : public KTRRunLoop::Registration {
  public:
    LoopRegistration(std::shared_ptr<bool> alive, kj::Own<kj::UnixEventPort::FdObserver> observer)
        : alive_(std::move(alive)), observer_(kj::mv(observer)) {}
    ~LoopRegistration() noexcept override { *alive_ = false; }

    void keep(kj::Promise<void> promise) { promise_ = kj::mv(promise); }

  private:
    std::shared_ptr<bool> alive_;
    kj::Own<kj::UnixEventPort::FdObserver> observer_; // goes after the promise that waits on it
    kj::Promise<void> promise_ = nullptr;
};

// Readiness is told as it comes (the observer is edge-triggered), every time.
kj::Promise<void> whenEachTimeReady(kj::UnixEventPort::FdObserver& observer, bool writable,
                                    kj::Function<void()> onReady) {
    auto ready = writable
                     ? observer.whenBecomesReadable().exclusiveJoin(observer.whenBecomesWritable())
                     : observer.whenBecomesReadable();
    return ready.then([&observer, writable, onReady = kj::mv(onReady)]() mutable {
        onReady();
        return whenEachTimeReady(observer, writable, kj::mv(onReady));
    });
}

} // namespace

KTRKJRunLoop::KTRKJRunLoop(kj::AsyncIoContext& io, kj::Timer& timer) : io_(io), timer_(timer) {
    mailboxObserver_ = kj::heap<kj::UnixEventPort::FdObserver>(
        io_.unixEventPort, mailbox_.fileDescriptor(), kj::UnixEventPort::FdObserver::OBSERVE_READ);
    delivery_ = deliverPostedWork().eagerlyEvaluate(nullptr);
}

KTRKJRunLoop::~KTRKJRunLoop() noexcept {
    delivery_ = nullptr;
    mailboxObserver_ = nullptr;
}

void KTRKJRunLoop::post(std::function<void()> work) {
    mailbox_.post(std::move(work));
}

kj::Promise<void> KTRKJRunLoop::deliverPostedWork() {
    return mailboxObserver_->whenBecomesReadable().then([this] {
        for (const auto& work : mailbox_.takeAll()) {
            runCallback(work);
        }
        return deliverPostedWork();
    });
}

void KTRKJRunLoop::CallErrorLog::taskFailed(kj::Exception&& exception) {
    // A call's failure goes to its caller; this is a fault of the hand-over.
    ondara::systemLog("KTRKJRunLoop: a call failed: %s\n", exception.getDescription().cStr());
}

void KTRKJRunLoop::runCallback(const std::function<void()>& work) {
    KJ_IF_MAYBE (exception, kj::runCatchingExceptions([&] { work(); })) {
        ondara::systemLog("KTRKJRunLoop: a callback failed: %s\n",
                          exception->getDescription().cStr());
    }
}

std::unique_ptr<KTRRunLoop::Registration> KTRKJRunLoop::scheduleTimer(double seconds, bool repeats,
                                                                      std::function<void()> work) {
    auto alive = std::make_shared<bool>(true);
    auto fire = [this, alive, work = std::make_shared<std::function<void()>>(std::move(work))] {
        post([alive, work] {
            if (*alive) {
                (*work)();
            }
        });
        return kj::Promise<void>(kj::READY_NOW);
    };
    const kj::Duration period = durationFromSeconds(seconds);
    auto registration =
        std::make_unique<LoopRegistration>(alive, kj::Own<kj::UnixEventPort::FdObserver>());
    registration->keep((repeats ? ondara::acquisition::repeatEvery(timer_, period, kj::mv(fire))
                                : timer_.afterDelay(period).then(kj::mv(fire)))
                           .eagerlyEvaluate(nullptr));
    return registration;
}

std::unique_ptr<KTRRunLoop::Registration> KTRKJRunLoop::watchReadable(int fd,
                                                                      std::function<void()> work) {
    return watch(fd, false, std::move(work));
}

std::unique_ptr<KTRRunLoop::Registration>
KTRKJRunLoop::watchReadableOrWritable(int fd, std::function<void()> work) {
    return watch(fd, true, std::move(work));
}

std::unique_ptr<KTRRunLoop::Registration> KTRKJRunLoop::watch(int fd, bool writable,
                                                              std::function<void()> work) {
    auto alive = std::make_shared<bool>(true);
    auto observer = kj::heap<kj::UnixEventPort::FdObserver>(
        io_.unixEventPort, fd,
        writable ? kj::UnixEventPort::FdObserver::OBSERVE_READ_WRITE
                 : kj::UnixEventPort::FdObserver::OBSERVE_READ);
    auto& observed = *observer;
    auto registration = std::make_unique<LoopRegistration>(alive, kj::mv(observer));
    registration->keep(
        whenEachTimeReady(
            observed, writable,
            [this, alive, work = std::make_shared<std::function<void()>>(std::move(work))] {
                post([alive, work] {
                    if (*alive) {
                        (*work)();
                    }
                });
            })
            .eagerlyEvaluate(nullptr));
    return registration;
}

void KTRKJRunLoop::run() {
    if (stopRequested_) {
        stopRequested_ = false;
        return;
    }
    auto stopped = kj::newPromiseAndFulfiller<void>();
    stopFulfiller_ = kj::mv(stopped.fulfiller);
    stopped.promise.wait(io_.waitScope);
    stopFulfiller_ = nullptr;
}

void KTRKJRunLoop::stop() {
    if (stopFulfiller_) {
        stopFulfiller_->fulfill();
    } else {
        stopRequested_ = true;
    }
}
