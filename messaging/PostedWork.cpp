#include "messaging/PostedWork.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

PostedWork::PostedWork() : eventFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (eventFd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
}

PostedWork::~PostedWork() {
    ::close(eventFd_);
}

void PostedWork::post(std::function<void()> work) {
    {
        const std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    const uint64_t one = 1;
    // A full counter already wakes the loop; nothing else can fail here.
    [[maybe_unused]] const auto written = ::write(eventFd_, &one, sizeof one);
}

std::deque<std::function<void()>> PostedWork::takeAll() {
    uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(eventFd_, &count, sizeof count);
    std::deque<std::function<void()>> batch;
    const std::lock_guard lock(mutex_);
    batch.swap(work_);
    return batch;
}
