#include "system/PowerEventThread.h"

#include <kj/async-io.h>

#include <cstdint>
#include <unordered_map>

#include "messaging/DetachedThreads.h"
#include "system/KTRLogindPowerEvents.h"

std::shared_ptr<PowerEventThread> PowerEventThread::start(KTRRunLoop& runLoop,
                                                          std::function<void(bool)> handler,
                                                          std::optional<std::string> busAddress) {
    std::shared_ptr<PowerEventThread> thread(new PowerEventThread());
    std::promise<bool> opened;
    auto result = opened.get_future();
    thread->thread_ = std::thread(
        [&, raw = thread.get()] { raw->serve(runLoop, handler, std::move(busAddress), opened); });
    if (!result.get()) {
        thread->thread_.join();
        return nullptr;
    }
    return thread;
}

void PowerEventThread::serve(KTRRunLoop& runLoop, std::function<void(bool)> handler,
                             std::optional<std::string> busAddress, std::promise<bool>& opened) {
    ondara::nameThisThread("ondara-power");
    auto io = kj::setupAsyncIo();
    // The events the main thread is handling, by number: only this thread
    // touches them (the main thread's answer names its event).
    std::unordered_map<uint64_t, kj::Own<kj::PromiseFulfiller<void>>> handling;
    uint64_t nextEvent = 0;
    KTRKJRunLoop loop(io);
    auto source = KTRLogindPowerEvents::open(
        io, std::move(busAddress),
        [&runLoop, &handling, &nextEvent, handler,
         mailbox = mailbox_](bool sleeping) -> kj::Promise<void> {
            // The computer waits until the main thread has handled the event.
            auto handled = kj::newPromiseAndFulfiller<void>();
            const uint64_t event = nextEvent++;
            handling.emplace(event, kj::mv(handled.fulfiller));
            runLoop.post([handler, sleeping, mailbox, event, &handling] {
                handler(sleeping);
                mailbox->post([event, &handling] {
                    if (const auto found = handling.find(event); found != handling.end()) {
                        found->second->fulfill();
                        handling.erase(found);
                    }
                });
            });
            return kj::mv(handled.promise);
        });
    KJ_IF_MAYBE (open, source) {
        mailbox_->open(&loop);
        opened.set_value(true);
        loop.run();
        mailbox_->open(nullptr);
        *open = nullptr;
    } else {
        opened.set_value(false);
    }
}

PowerEventThread::~PowerEventThread() {
    if (thread_.joinable()) {
        mailbox_->stopLoop();
        thread_.join();
    }
}
