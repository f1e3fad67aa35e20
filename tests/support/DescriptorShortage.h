#pragma once

#include <sys/resource.h>
#include <unistd.h>

namespace ondara::test {

// While it lives, the process may open no further descriptor: its limit is
// lowered to the lowest free one, so that every open fails with EMFILE, as
// in a daemon that has run out of them. The limit comes back when it goes.
class DescriptorShortage {
  public:
    DescriptorShortage() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        const int lowestFree = ::dup(0);
        ::close(lowestFree);
        rlimit lowered = saved_;
        lowered.rlim_cur = rlim_t(lowestFree);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorShortage() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    DescriptorShortage(const DescriptorShortage&) = delete;
    DescriptorShortage& operator=(const DescriptorShortage&) = delete;

  private:
    rlimit saved_{};
};

} // namespace ondara::test
