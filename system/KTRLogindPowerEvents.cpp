#include "system/KTRLogindPowerEvents.h"

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "sensors/SystemLog.h"

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";

class LoggingErrorHandler final : public kj::TaskSet::ErrorHandler {
  public:
    void taskFailed(kj::Exception&& exception) override {
        ondara::systemLog("KTRLogindPowerEvents: power event handler failed: %s\n",
                          exception.getDescription().cStr());
    }
};

LoggingErrorHandler& errorHandler() {
    static LoggingErrorHandler handler;
    return handler;
}

sd_bus* connectBus(const std::optional<std::string>& address) {
    sd_bus* bus = nullptr;
    int result = 0;
    if (!address) {
        result = sd_bus_open_system(&bus);
    } else if ((result = sd_bus_new(&bus)) >= 0) {
        if ((result = sd_bus_set_address(bus, address->c_str())) >= 0 &&
            (result = sd_bus_set_bus_client(bus, 1)) >= 0) {
            result = sd_bus_start(bus);
        }
    }
    if (result < 0) {
        ondara::systemLog("KTRLogindPowerEvents: could not connect to the system bus (%s)\n",
                          std::strerror(-result));
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

} // namespace

kj::Maybe<kj::Own<KTRPowerEventSource>>
KTRLogindPowerEvents::open(kj::AsyncIoContext& io, std::optional<std::string> busAddress,
                           KTRPowerEventHandler handler) {
    sd_bus* bus = connectBus(busAddress);
    if (bus == nullptr) {
        return nullptr;
    }
    const int fd = sd_bus_get_fd(bus);
    if (fd < 0) {
        ondara::systemLog("KTRLogindPowerEvents: the system bus has no descriptor (%s)\n",
                          std::strerror(-fd));
        sd_bus_close_unref(bus);
        return nullptr;
    }
    return kj::Own<KTRPowerEventSource>(
        kj::heap<KTRLogindPowerEvents>(io, bus, fd, kj::mv(handler)));
}

KTRLogindPowerEvents::KTRLogindPowerEvents(kj::AsyncIoContext& io, sd_bus* bus, int fd,
                                           KTRPowerEventHandler handler)
    : bus_(bus), timer_(io.provider->getTimer()),
      observer_(kj::heap<kj::UnixEventPort::FdObserver>(
          io.unixEventPort, fd,
          kj::UnixEventPort::FdObserver::OBSERVE_READ |
              kj::UnixEventPort::FdObserver::OBSERVE_WRITE)),
      handler_(kj::mv(handler)), handlerTasks_(kj::heap<kj::TaskSet>(errorHandler())) {
    // Subscribe before taking the lock, so that no sleep can pass unseen.
    const int result =
        sd_bus_match_signal_async(bus_, &signalSlot_, kLogind, kLogindPath, kLogindManager,
                                  "PrepareForSleep", &onPrepareForSleep, nullptr, this);
    if (result < 0) {
        ondara::systemLog("KTRLogindPowerEvents: could not subscribe to sleep announcements (%s)\n",
                          std::strerror(-result));
    }
    takeDelayLock();
    serving_ = serveBus().eagerlyEvaluate([](kj::Exception&& exception) {
        ondara::systemLog("KTRLogindPowerEvents: stopped serving the system bus: %s\n",
                          exception.getDescription().cStr());
    });
}

KTRLogindPowerEvents::~KTRLogindPowerEvents() noexcept(false) {
    serving_ = nullptr;
    handlerTasks_ = nullptr;
    releaseDelayLock();
    sd_bus_slot_unref(inhibitSlot_);
    sd_bus_slot_unref(signalSlot_);
    // The loop must stop watching the descriptor before the bus closes it.
    observer_ = nullptr;
    sd_bus_close_unref(bus_);
}

void KTRLogindPowerEvents::takeDelayLock() {
    if (delayLock_ >= 0 || inhibitSlot_ != nullptr) {
        return;
    }
    const int result =
        sd_bus_call_method_async(bus_, &inhibitSlot_, kLogind, kLogindPath, kLogindManager,
                                 "Inhibit", &onInhibitReply, this, "ssss", "sleep", "ondara",
                                 "Monitoring clients are told before the computer sleeps", "delay");
    if (result < 0) {
        ondara::systemLog("KTRLogindPowerEvents: could not ask for a sleep delay lock (%s)\n",
                          std::strerror(-result));
    }
}

void KTRLogindPowerEvents::releaseDelayLock() {
    if (delayLock_ >= 0) {
        ::close(delayLock_);
        delayLock_ = -1;
    }
}

int KTRLogindPowerEvents::onInhibitReply(sd_bus_message* message, void* self, sd_bus_error*) {
    auto& events = *static_cast<KTRLogindPowerEvents*>(self);
    events.inhibitSlot_ = sd_bus_slot_unref(events.inhibitSlot_);
    if (const sd_bus_error* error = sd_bus_message_get_error(message)) {
        ondara::systemLog("KTRLogindPowerEvents: could not take a sleep delay lock (%s)\n",
                          error->message ? error->message : error->name);
        return 0;
    }
    int fd = -1;
    if (sd_bus_message_read(message, "h", &fd) >= 0) {
        // The descriptor belongs to the message: keep a copy of our own.
        events.delayLock_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    }
    return 0;
}

int KTRLogindPowerEvents::onPrepareForSleep(sd_bus_message* message, void* self, sd_bus_error*) {
    auto& events = *static_cast<KTRLogindPowerEvents*>(self);
    int sleeping = 0;
    if (sd_bus_message_read(message, "b", &sleeping) < 0) {
        return 0;
    }
    if (sleeping) {
        auto told = events.handler_(true);
        events.handlerTasks_->add(told.then([&events] { events.releaseDelayLock(); },
                                            [&events](kj::Exception&& exception) {
                                                events.releaseDelayLock();
                                                kj::throwFatalException(kj::mv(exception));
                                            }));
    } else {
        events.handlerTasks_->add(events.handler_(false));
        events.takeDelayLock();
    }
    return 0;
}

kj::Promise<void> KTRLogindPowerEvents::serveBus() {
    int result = 0;
    while ((result = sd_bus_process(bus_, nullptr)) > 0) {
    }
    if (result < 0) {
        ondara::systemLog("KTRLogindPowerEvents: lost the system bus (%s)\n",
                          std::strerror(-result));
        releaseDelayLock();
        return kj::READY_NOW;
    }
    // The descriptor is drained: wait for news, for room to write, or for
    // the bus's own deadline.
    kj::Promise<void> news = observer_->whenBecomesReadable();
    if (sd_bus_get_events(bus_) & POLLOUT) {
        news = news.exclusiveJoin(observer_->whenBecomesWritable());
    }
    uint64_t deadline = UINT64_MAX;
    if (sd_bus_get_timeout(bus_, &deadline) >= 0 && deadline != UINT64_MAX) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const uint64_t nowMicroseconds =
            uint64_t(now.tv_sec) * 1000000 + uint64_t(now.tv_nsec) / 1000;
        const uint64_t wait = deadline > nowMicroseconds ? deadline - nowMicroseconds : 0;
        news = news.exclusiveJoin(timer_.afterDelay(wait * kj::MICROSECONDS));
    }
    return news.then([this] { return serveBus(); });
}
