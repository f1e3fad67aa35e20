#include "messaging/KTRConnectionThread.h"

#include <future>

#include "messaging/DetachedThreads.h"

KTRConnectionThread::KTRConnectionThread(ondara::LoopTimerSource timerSource) {
    std::promise<void> started;
    auto whenStarted = started.get_future();
    thread_ = std::thread([this, &started, timerSource = std::move(timerSource)]() mutable {
        ondara::nameThisThread("ondara-link");
        auto io = kj::setupAsyncIo();
        io_ = &io;
        timer_ = &ondara::timerFromSource(timerSource, io);
        executor_ = kj::getCurrentThreadExecutor().addRef();
        auto stopped = kj::newPromiseAndFulfiller<void>();
        stopFulfiller_ = kj::mv(stopped.fulfiller);
        started.set_value();
        stopped.promise.wait(io.waitScope);
        stopFulfiller_ = nullptr;
        io_ = nullptr;
        timer_ = nullptr;
    });
    whenStarted.wait();
}

KTRConnectionThread::~KTRConnectionThread() {
    executor_->executeSync([this] { stopFulfiller_->fulfill(); });
    thread_.join();
}
