#include "messaging/WorkerThread.h"

WorkerThread::~WorkerThread() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    jobArrived_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    delivery_ = nullptr;
    resultsObserver_ = nullptr;
}

void WorkerThread::post(std::function<void()> job) {
    if (!thread_.joinable()) {
        resultsObserver_ = kj::heap<kj::UnixEventPort::FdObserver>(
            loopPort_, results_.fileDescriptor(), kj::UnixEventPort::FdObserver::OBSERVE_READ);
        delivery_ = deliverResults().eagerlyEvaluate(nullptr);
        thread_ = std::thread([this] { work(); });
    }
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    jobArrived_.notify_one();
}

void WorkerThread::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            jobArrived_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

kj::Promise<void> WorkerThread::deliverResults() {
    return resultsObserver_->whenBecomesReadable().then([this] {
        for (const auto& delivery : results_.takeAll()) {
            delivery();
        }
        return deliverResults();
    });
}
