#include "platform/Registry.h"

#include <array>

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

Registry::Registry(RegistryEntryPtr serviceRoot, RegistryEntryPtr deviceTreeRoot,
                   ClassHierarchy classes)
    : serviceRoot_(std::move(serviceRoot)), deviceTreeRoot_(std::move(deviceTreeRoot)),
      classes_(std::move(classes)) {}

std::vector<RegistryEntryPtr> Registry::allEntries() const {
    std::vector<RegistryEntryPtr> entries;
    auto collect = [&](const RegistryEntryPtr& entry) { entries.push_back(entry); };
    walk(serviceRoot_, Plane::Service, collect);
    return entries;
}

std::vector<RegistryEntryPtr> Registry::servicesMatchingClass(std::string_view className) const {
    std::vector<RegistryEntryPtr> matches;
    // Entries of a few classes come in runs (a driver and its sensors, the
    // next driver and its sensors): the answers for the last classes met are
    // kept, so that the hierarchy is looked through once per class.
    struct Answer {
        std::string_view entryClass;
        bool matches = false;
    };
    std::array<Answer, 4> answers{};
    size_t nextAnswer = 0;
    const auto isMatch = [&](std::string_view entryClass) {
        for (const auto& answer : answers) {
            if (!answer.entryClass.empty() && answer.entryClass == entryClass) {
                return answer.matches;
            }
        }
        const bool matching = classes_.isKindOf(entryClass, className);
        answers[nextAnswer++ % answers.size()] = {entryClass, matching};
        return matching;
    };
    auto collect = [&](const RegistryEntryPtr& entry) {
        if (isMatch(entry->className())) {
            matches.push_back(entry);
        }
    };
    walk(serviceRoot_, Plane::Service, collect);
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
