#pragma once

#include <kj/async-io.h>
#include <kj/async-unix.h>
#include <systemd/sd-bus.h>

#include <optional>
#include <string>

#include "system/KTRPowerEventSource.h"

// Sleep and wake of the computer as systemd-logind announces them
// (PrepareForSleep on the system bus). A delay lock is held while awake, and
// released once the handler's promise for a sleep event has resolved, so that
// the computer sleeps only after everybody has been told. The bus is served on
// the opening thread's event loop.
class KTRLogindPowerEvents final : public KTRPowerEventSource {
  public:
    // Subscribes on the system bus, or on the bus at `busAddress`; none when
    // the bus cannot be reached (the reason is logged).
    static kj::Maybe<kj::Own<KTRPowerEventSource>> open(kj::AsyncIoContext& io,
                                                        std::optional<std::string> busAddress,
                                                        KTRPowerEventHandler handler);

    KTRLogindPowerEvents(kj::AsyncIoContext& io, sd_bus* bus, int fd, KTRPowerEventHandler handler);
    ~KTRLogindPowerEvents() noexcept(false) override;

  private:
    static int onPrepareForSleep(sd_bus_message* message, void* self, sd_bus_error* error);
    static int onInhibitReply(sd_bus_message* message, void* self, sd_bus_error* error);

    void takeDelayLock();
    void releaseDelayLock();
    kj::Promise<void> serveBus();

    sd_bus* bus_;
    kj::Timer& timer_;
    kj::Own<kj::UnixEventPort::FdObserver> observer_;
    KTRPowerEventHandler handler_;
    sd_bus_slot* signalSlot_ = nullptr;
    sd_bus_slot* inhibitSlot_ = nullptr;
    int delayLock_ = -1;
    kj::Promise<void> serving_ = nullptr;
    kj::Own<kj::TaskSet> handlerTasks_;
};
