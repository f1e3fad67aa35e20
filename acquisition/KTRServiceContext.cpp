#include "acquisition/KTRServiceContext.h"

#include <chrono>
#include <thread>

#include "system/KTRLogindPowerEvents.h"

KTRServiceContext::KTRServiceContext(kj::AsyncIoContext& io, KTRServiceOptions options)
    : io_(io), timer_(&io.provider->getTimer()), options_(std::move(options)) {}

kj::Maybe<kj::Own<KTRPowerEventSource>>
KTRServiceContext::openPowerEvents(KTRPowerEventHandler handler) {
    if (options_.openPowerEvents) {
        return options_.openPowerEvents(io_, kj::mv(handler));
    }
    return KTRLogindPowerEvents::open(io_, std::nullopt, kj::mv(handler));
}

void KTRServiceContext::blockThread(kj::Duration duration) {
    if (options_.blockThread) {
        options_.blockThread(duration);
        return;
    }
    std::this_thread::sleep_for(std::chrono::nanoseconds(duration / kj::NANOSECONDS));
}
