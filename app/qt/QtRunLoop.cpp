#include "app/qt/QtRunLoop.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cmath>
#include <exception>

#include "sensors/SystemLog.h"

namespace {

// What a callback throws is logged; Qt's loop must never see it.
void runCallback(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& error) {
        ondara::systemLog("QtRunLoop: a callback failed: %s\n", error.what());
    } catch (...) {
        ondara::systemLog("QtRunLoop: a callback failed\n");
    }
}

// Stops the object at once; it is deleted once the loop is back, since a
// callback may drop its own registration while its object is at work.
class ObjectRegistration final : public KTRRunLoop::Registration {
  public:
    explicit ObjectRegistration(QObject* object) : object_(object) {}
    ~ObjectRegistration() override {
        if (object_) {
            object_->disconnect();
            if (auto* timer = qobject_cast<QTimer*>(object_.data())) {
                timer->stop();
            } else if (auto* notifier = qobject_cast<QSocketNotifier*>(object_.data())) {
                notifier->setEnabled(false);
            }
            object_->deleteLater();
        }
    }

  private:
    QPointer<QObject> object_;
};

} // namespace

QtRunLoop::QtRunLoop(QObject& context)
    : context_(context), delivery_(watchReadable(mailbox_.fileDescriptor(), [this] {
          for (const auto& work : mailbox_.takeAll()) {
              runCallback(work);
          }
      })) {}

QtRunLoop::~QtRunLoop() {
    delivery_.reset();
}

void QtRunLoop::post(std::function<void()> work) {
    mailbox_.post(std::move(work));
}

std::unique_ptr<KTRRunLoop::Registration> QtRunLoop::scheduleTimer(double seconds, bool repeats,
                                                                   std::function<void()> work) {
    auto* timer = new QTimer(&context_);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeats);
    timer->setInterval(std::chrono::milliseconds(std::llround(std::max(0.0, seconds) * 1000)));
    QObject::connect(timer, &QTimer::timeout, timer,
                     [work = std::move(work)] { runCallback(work); });
    timer->start();
    return std::make_unique<ObjectRegistration>(timer);
}

std::unique_ptr<KTRRunLoop::Registration> QtRunLoop::watchReadable(int fd,
                                                                   std::function<void()> work) {
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &context_);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [work = std::move(work)] { runCallback(work); });
    return std::make_unique<ObjectRegistration>(notifier);
}
