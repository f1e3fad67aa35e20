#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Named notifications on one thread (the main thread's default center): a
// sender posts a name with itself as object, and every observer of that
// name, of that sender or of any, is called at once, in the order in which
// they began to observe. Observers may stop observing, start observing, or
// drop the sender while a notification is delivered.
class KTRNotificationCenter {
  public:
    struct Notification {
        std::string_view name;
        const void* object; // the sender
    };
    using Observer = std::function<void(const Notification&)>;

    // Observing lasts as long as this lives.
    class Observation {
      public:
        Observation() = default;
        ~Observation() { stop(); }
        Observation(Observation&& other) noexcept;
        Observation& operator=(Observation&& other) noexcept;

        void stop();
        bool isObserving() const { return id_ != 0 && !center_.expired(); }

      private:
        friend class KTRNotificationCenter;
        Observation(std::weak_ptr<KTRNotificationCenter*> center, uint64_t id)
            : center_(std::move(center)), id_(id) {}

        std::weak_ptr<KTRNotificationCenter*> center_;
        uint64_t id_ = 0;
    };

    KTRNotificationCenter() = default;
    KTRNotificationCenter(const KTRNotificationCenter&) = delete;
    KTRNotificationCenter& operator=(const KTRNotificationCenter&) = delete;

    // `object` null: from any sender.
    [[nodiscard]] Observation addObserver(std::string name, const void* object, Observer observer);
    void post(std::string_view name, const void* object);

  private:
    struct Entry {
        uint64_t id;
        std::string name;
        const void* object;
        std::shared_ptr<Observer> observer;
    };

    void remove(uint64_t id);

    std::shared_ptr<KTRNotificationCenter*> self_ = std::make_shared<KTRNotificationCenter*>(this);
    std::vector<Entry> entries_;
    uint64_t nextId_ = 1;
};
