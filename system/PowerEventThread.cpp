#include "system/PowerEventThread.h"

#include <kj/async-io.h>

#include "messaging/DetachedThreads.h"
#include "system/KTRLogindPowerEvents.h"

std::shared_ptr<PowerEventThread> PowerEventThread::start(KTRRunLoop& runLoop,
                                                          std::function<void(bool)> handler) {
    std::shared_ptr<PowerEventThread> thread(new PowerEventThread());
    std::promise<bool> opened;
    auto result = opened.get_future();
    thread->thread_ =
        std::thread([&, raw = thread.get()] { raw->serve(runLoop, handler, opened); });
    if (!result.get()) {
        thread->thread_.join();
        return nullptr;
    }
    return thread;
}

void PowerEventThread::serve(KTRRunLoop& runLoop, std::function<void(bool)> handler,
                             std::promise<bool>& opened) {
    ondara::nameThisThread("ondara-power");
    auto io = kj::setupAsyncIo();
    auto source = KTRLogindPowerEvents::open(
        io, std::nullopt, [&runLoop, handler](bool sleeping) -> kj::Promise<void> {
            // The computer waits until the main thread has handled the event.
            auto handled = kj::newPromiseAndCrossThreadFulfiller<void>();
            auto done = std::make_shared<kj::Own<kj::CrossThreadPromiseFulfiller<void>>>(
                kj::mv(handled.fulfiller));
            runLoop.post([handler, sleeping, done] {
                handler(sleeping);
                (*done)->fulfill();
            });
            return kj::mv(handled.promise);
        });
    KJ_IF_MAYBE (open, source) {
        auto stop = kj::newPromiseAndCrossThreadFulfiller<void>();
        stop_ = kj::mv(stop.fulfiller);
        executor_ = kj::getCurrentThreadExecutor().addRef();
        opened.set_value(true);
        stop.promise.wait(io.waitScope);
        *open = nullptr;
    } else {
        opened.set_value(false);
    }
}

PowerEventThread::~PowerEventThread() {
    if (thread_.joinable()) {
        stop_->fulfill();
        thread_.join();
    }
}
