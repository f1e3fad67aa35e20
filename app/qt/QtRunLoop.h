#pragma once

#include <QObject>

#include <functional>
#include <memory>

#include "messaging/KTRRunLoop.h"

// The main thread's run loop on Qt's event loop: posted work arrives as
// queued calls, timers are QTimers and watches QSocketNotifiers, all owned
// by `context` (an object of the main thread).
class QtRunLoop final : public KTRRunLoop {
  public:
    explicit QtRunLoop(QObject& context) : context_(context) {}

    void post(std::function<void()> work) override;
    std::unique_ptr<Registration> scheduleTimer(double seconds, bool repeats,
                                                std::function<void()> work) override;
    std::unique_ptr<Registration> watchReadable(int fd, std::function<void()> work) override;
    std::unique_ptr<Registration> watchReadableOrWritable(int fd,
                                                          std::function<void()> work) override;

  private:
    QObject& context_;
};
