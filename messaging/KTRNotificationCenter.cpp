#include "messaging/KTRNotificationCenter.h"

#include <algorithm>

KTRNotificationCenter::Observation::Observation(Observation&& other) noexcept
    : center_(std::move(other.center_)), id_(other.id_) {
    other.id_ = 0;
}

KTRNotificationCenter::Observation&
KTRNotificationCenter::Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        stop();
        center_ = std::move(other.center_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

void KTRNotificationCenter::Observation::stop() {
    if (const auto center = center_.lock(); center && id_ != 0) {
        (*center)->remove(id_);
    }
    id_ = 0;
    center_.reset();
}

KTRNotificationCenter::Observation
KTRNotificationCenter::addObserver(std::string name, const void* object, Observer observer) {
    const uint64_t id = nextId_++;
    entries_.push_back(
        {id, std::move(name), object, std::make_shared<Observer>(std::move(observer))});
    return Observation(self_, id);
}

void KTRNotificationCenter::remove(uint64_t id) {
    std::erase_if(entries_, [id](const Entry& entry) { return entry.id == id; });
}

void KTRNotificationCenter::post(std::string_view name, const void* object) {
    // Observers may change the list, or drop the sender: deliver to those
    // observing when the notification was posted, while they still are.
    std::vector<uint64_t> recipients;
    for (const auto& entry : entries_) {
        if (entry.name == name && (entry.object == nullptr || entry.object == object)) {
            recipients.push_back(entry.id);
        }
    }
    const std::string postedName(name); // the text may belong to the sender
    const Notification notification{postedName, object};
    for (const uint64_t id : recipients) {
        const auto entry =
            std::find_if(entries_.begin(), entries_.end(),
                         [id](const Entry& candidate) { return candidate.id == id; });
        if (entry == entries_.end()) {
            continue;
        }
        const auto observer = entry->observer; // the observer may stop observing
        (*observer)(notification);
    }
}
