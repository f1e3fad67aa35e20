#include "platform/Registry.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace ondara::platform {

namespace {

template <class Visit> void walk(const RegistryEntryPtr& entry, Plane plane, Visit& visit) {
    if (!entry) {
        return;
    }
    visit(entry);
    for (const auto& child : entry->children(plane)) {
        walk(child, plane, visit);
    }
}

bool componentMatches(const RegistryEntry& entry, std::string_view component) {
    if (component == entry.name()) {
        return true;
    }
    const auto at = component.find('@');
    if (at == std::string_view::npos) {
        return false;
    }
    return component.substr(0, at) == entry.name() && component.substr(at + 1) == entry.location();
}

} // namespace

struct Registry::ClassIndex {
    std::mutex mutex;
    std::optional<uint64_t> madeAtLinkChange;
    // The service plane, depth first; its entries are owned by their parents.
    std::vector<RegistryEntry*> entries;
    // Each class met, with the positions of its entries in `entries`.
    std::map<std::string_view, std::vector<uint32_t>> positionsOfClass;

    void update(const RegistryEntryPtr& serviceRoot) {
        const uint64_t linkChange = RegistryEntry::linkChanges();
        if (madeAtLinkChange == linkChange) {
            return;
        }
        entries.clear();
        positionsOfClass.clear();
        auto collect = [&](const RegistryEntryPtr& entry) { entries.push_back(entry.get()); };
        walk(serviceRoot, Plane::Service, collect);
        for (uint32_t position = 0; position < entries.size(); ++position) {
            positionsOfClass[entries[position]->className()].push_back(position);
        }
        madeAtLinkChange = linkChange;
    }
};

Registry::Registry(RegistryEntryPtr serviceRoot, RegistryEntryPtr deviceTreeRoot,
                   ClassHierarchy classes)
    : serviceRoot_(std::move(serviceRoot)), deviceTreeRoot_(std::move(deviceTreeRoot)),
      classes_(std::move(classes)), classIndex_(std::make_shared<ClassIndex>()) {}

std::vector<RegistryEntryPtr> Registry::allEntries() const {
    std::vector<RegistryEntryPtr> entries;
    auto collect = [&](const RegistryEntryPtr& entry) { entries.push_back(entry); };
    walk(serviceRoot_, Plane::Service, collect);
    return entries;
}

std::vector<RegistryEntryPtr> Registry::servicesMatchingClass(std::string_view className) const {
    return servicesMatchingClass(className, nullptr);
}

std::vector<RegistryEntryPtr>
Registry::servicesMatchingClass(std::string_view className,
                                const std::function<bool(const RegistryEntry&)>& keep) const {
    // The entries of the class in registry order, taken from the index under
    // its lock; `keep` is asked once the lock is let go, so that it may look
    // things up itself.
    std::vector<RegistryEntry*> candidates;
    {
        std::lock_guard lock(classIndex_->mutex);
        classIndex_->update(serviceRoot_);
        std::vector<uint32_t> positions;
        size_t matchingClasses = 0;
        for (const auto& [entryClass, positionsOfEntries] : classIndex_->positionsOfClass) {
            if (classes_.isKindOf(entryClass, className)) {
                positions.insert(positions.end(), positionsOfEntries.begin(),
                                 positionsOfEntries.end());
                ++matchingClasses;
            }
        }
        if (matchingClasses > 1) {
            std::sort(positions.begin(), positions.end());
        }
        candidates.reserve(positions.size());
        for (const uint32_t position : positions) {
            candidates.push_back(classIndex_->entries[position]);
        }
    }
    std::vector<RegistryEntryPtr> matches;
    for (RegistryEntry* entry : candidates) {
        if (!keep || keep(*entry)) {
            matches.push_back(entry->shared_from_this());
        }
    }
    return matches;
}

RegistryEntryPtr Registry::deviceTreeRoot() const {
    if (deviceTreeRoot_) {
        return deviceTreeRoot_;
    }
    const auto experts = servicesMatchingClass("IOPlatformExpertDevice");
    return experts.empty() ? nullptr : experts.front();
}

RegistryEntryPtr Registry::entryFromPath(std::string_view planeAndPath) const {
    const auto colon = planeAndPath.find(':');
    if (colon == std::string_view::npos) {
        return nullptr;
    }
    const auto plane = planeNamed(planeAndPath.substr(0, colon));
    if (!plane) {
        return nullptr;
    }
    // A document with its own device tree links it in that plane; a derived
    // device tree is the platform expert's subtree in the service plane.
    const Plane walkPlane =
        (*plane == Plane::DeviceTree && deviceTreeRoot_) ? Plane::DeviceTree : Plane::Service;
    RegistryEntryPtr current = *plane == Plane::Service ? serviceRoot_ : deviceTreeRoot();
    std::string_view path = planeAndPath.substr(colon + 1);
    while (current && !path.empty()) {
        if (path.front() == '/') {
            path.remove_prefix(1);
            continue;
        }
        const auto slash = path.find('/');
        const auto component = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
        RegistryEntryPtr next;
        for (const auto& child : current->children(walkPlane)) {
            if (componentMatches(*child, component)) {
                next = child;
                break;
            }
        }
        current = next;
    }
    return current;
}

} // namespace ondara::platform
