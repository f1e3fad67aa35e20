#include "app/qt/QtRunLoop.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cmath>
#include <exception>
#include <initializer_list>
#include <vector>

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

// Stops the objects at once; they are deleted once the loop is back, since
// a callback may drop its own registration while its object is at work.
class ObjectRegistration final : public KTRRunLoop::Registration {
  public:
    explicit ObjectRegistration(std::initializer_list<QObject*> objects)
        : objects_(objects.begin(), objects.end()) {}
    ~ObjectRegistration() override {
        for (const auto& object : objects_) {
            if (!object) {
                continue;
            }
            object->disconnect();
            if (auto* timer = qobject_cast<QTimer*>(object.data())) {
                timer->stop();
            } else if (auto* notifier = qobject_cast<QSocketNotifier*>(object.data())) {
                notifier->setEnabled(false);
            }
            object->deleteLater();
        }
    }

  private:
    std::vector<QPointer<QObject>> objects_;
};

QSocketNotifier* notifierCalling(const std::shared_ptr<std::function<void()>>& work, int fd,
                                 QSocketNotifier::Type type, QObject& context) {
    auto* notifier = new QSocketNotifier(fd, type, &context);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [work] { runCallback(*work); });
    return notifier;
}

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
    return std::make_unique<ObjectRegistration>(std::initializer_list<QObject*>{timer});
}

std::unique_ptr<KTRRunLoop::Registration> QtRunLoop::watchReadable(int fd,
                                                                   std::function<void()> work) {
    const auto shared = std::make_shared<std::function<void()>>(std::move(work));
    return std::make_unique<ObjectRegistration>(std::initializer_list<QObject*>{
        notifierCalling(shared, fd, QSocketNotifier::Read, context_)});
}

std::unique_ptr<KTRRunLoop::Registration>
QtRunLoop::watchReadableOrWritable(int fd, std::function<void()> work) {
    const auto shared = std::make_shared<std::function<void()>>(std::move(work));
    return std::make_unique<ObjectRegistration>(std::initializer_list<QObject*>{
        notifierCalling(shared, fd, QSocketNotifier::Read, context_),
        notifierCalling(shared, fd, QSocketNotifier::Write, context_)});
}
