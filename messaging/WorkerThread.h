#pragma once

#include <kj/async-unix.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "messaging/PostedWork.h"

// A thread that does the slow work of an event loop's thread (a disk read, a
// file written and synced), one job at a time in the order given, so that the
// loop goes on serving meanwhile. Each job's result comes back to the loop as
// the value of the promise that run() answered. A job runs on the worker:
// it must hold copies of what it works on, never anything of the loop's
// thread. The thread starts with the first job.
//
// Belongs to the loop's thread; dropping it waits for the job under way and
// drops the others, whose promises break.
class WorkerThread {
  public:
    explicit WorkerThread(kj::UnixEventPort& loopPort) : loopPort_(loopPort) {}
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // `job` run on the worker; its result (or what it threw) on the loop.
    template <class T> kj::Promise<T> run(std::function<T()> job) {
        auto answer = kj::newPromiseAndFulfiller<T>();
        const uint64_t number = nextJob_++;
        waiting_.emplace(number, std::make_unique<WaitingFor<T>>(kj::mv(answer.fulfiller)));
        post([this, number, job = std::move(job)] {
            auto result = std::make_shared<std::optional<T>>();
            auto failure = std::make_shared<std::optional<kj::Exception>>();
            KJ_IF_MAYBE (exception, kj::runCatchingExceptions([&] { result->emplace(job()); })) {
                failure->emplace(kj::mv(*exception));
            }
            results_.post([this, number, result, failure] {
                KJ_IF_MAYBE (fulfiller, takeFulfiller<T>(number)) {
                    if (*failure) {
                        (*fulfiller)->reject(kj::mv(**failure));
                    } else {
                        (*fulfiller)->fulfill(kj::mv(**result));
                    }
                }
            });
        });
        return kj::mv(answer.promise);
    }

  private:
    // What the loop keeps of a job: how to tell the asker.
    class Waiting {
      public:
        virtual ~Waiting() noexcept(false) = default;
    };
    template <class T> class WaitingFor final : public Waiting {
      public:
        explicit WaitingFor(kj::Own<kj::PromiseFulfiller<T>> fulfiller)
            : fulfiller(kj::mv(fulfiller)) {}
        kj::Own<kj::PromiseFulfiller<T>> fulfiller;
    };

    void post(std::function<void()> job);
    void work();
    kj::Promise<void> deliverResults();
    // The asker of job `number`, no longer waiting; none when it went.
    template <class T> kj::Maybe<kj::Own<kj::PromiseFulfiller<T>>> takeFulfiller(uint64_t number) {
        const auto found = waiting_.find(number);
        if (found == waiting_.end()) {
            return nullptr;
        }
        auto fulfiller = kj::mv(static_cast<WaitingFor<T>&>(*found->second).fulfiller);
        waiting_.erase(found);
        if (!fulfiller->isWaiting()) {
            return nullptr;
        }
        return kj::mv(fulfiller);
    }

    kj::UnixEventPort& loopPort_;
    // The loop's side: the askers, and what the worker sends back.
    std::map<uint64_t, std::unique_ptr<Waiting>> waiting_;
    uint64_t nextJob_ = 0;
    PostedWork results_;
    kj::Own<kj::UnixEventPort::FdObserver> resultsObserver_;
    kj::Promise<void> delivery_ = nullptr;
    // The worker's side, under the mutex.
    std::mutex mutex_;
    std::condition_variable jobArrived_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};
