#include "messaging/KTRConnectionThread.h"

#include <future>

#include "messaging/DetachedThreads.h"

KTRConnectionThread::KTRConnectionThread(ondara::LoopTimerSource timerSource) {
    std::promise<void> started;
    auto whenStarted = started.get_future();
    thread_ = std::thread([this, &started, timerSource = std::move(timerSource)]() mutable {
        ondara::nameThisThread("ondara-link");
        auto io = kj::setupAsyncIo();
        auto timer = ondara::timerFromSource(timerSource, io);
        KTRKJRunLoop loop(io, *timer);
        io_ = &io;
        timer_ = timer.get();
        loop_ = &loop;
        started.set_value();
        loop.run();
    });
    whenStarted.wait();
}

KTRConnectionThread::~KTRConnectionThread() {
    loop_->post([loop = loop_] { loop->stop(); });
    thread_.join();
}
