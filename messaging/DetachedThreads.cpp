#include "messaging/DetachedThreads.h"

#include <pthread.h>

#include <atomic>
#include <thread>

namespace ondara {

namespace {

std::atomic<int>& runningCount() {
    static std::atomic<int> count{0};
    return count;
}

} // namespace

void startDetachedThread(std::function<void()> work) {
    ++runningCount();
    try {
        std::thread([work = std::move(work)]() mutable {
            {
                // Whatever the work holds goes before the count does.
                auto job = std::move(work);
                job();
            }
            --runningCount();
        }).detach();
    } catch (...) {
        --runningCount();
        throw;
    }
}

void nameThisThread(const char* name) {
    pthread_setname_np(pthread_self(), name);
}

int runningDetachedThreads() {
    return runningCount().load();
}

} // namespace ondara
