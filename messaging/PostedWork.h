#pragma once

#include <deque>
#include <functional>
#include <mutex>

// The work that other threads post to a run loop: a queue under a standard
// mutex, and an eventfd that becomes readable when there is work, for the
// loop to watch. Any thread may post; only the loop's thread takes. (A
// standard mutex, so that ThreadSanitizer sees every hand-over.)
class PostedWork {
  public:
    // Throws std::system_error when no eventfd can be made.
    PostedWork();
    ~PostedWork();
    PostedWork(const PostedWork&) = delete;
    PostedWork& operator=(const PostedWork&) = delete;

    void post(std::function<void()> work);
    // What was posted since the last time, in order; clears the descriptor.
    std::deque<std::function<void()>> takeAll();
    int fileDescriptor() const { return eventFd_; }

  private:
    std::mutex mutex_;
    std::deque<std::function<void()>> work_;
    int eventFd_ = -1;
};
