#pragma once

#include <QObject>

#include <functional>
#include <memory>

#include "messaging/KTRRunLoop.h"
#include "messaging/PostedWork.h"

// The main thread's run loop on Qt's event loop: timers are QTimers and
// watches QSocketNotifiers, all owned by `context` (an object of the main
// thread). Posted work waits in a PostedWork, whose descriptor a notifier
// watches, rather than in Qt's own queue: Qt hands its queued calls over
// under locks that ThreadSanitizer cannot see.
class QtRunLoop final : public KTRRunLoop {
  public:
    explicit QtRunLoop(QObject& context);
    ~QtRunLoop() override;
    QtRunLoop(const QtRunLoop&) = delete;
    QtRunLoop& operator=(const QtRunLoop&) = delete;

    void post(std::function<void()> work) override;
    std::unique_ptr<Registration> scheduleTimer(double seconds, bool repeats,
                                                std::function<void()> work) override;
    std::unique_ptr<Registration> watchReadable(int fd, std::function<void()> work) override;
    std::unique_ptr<Registration> watchReadableOrWritable(int fd,
                                                          std::function<void()> work) override;

  private:
    QObject& context_;
    PostedWork mailbox_;
    std::unique_ptr<Registration> delivery_;
};
