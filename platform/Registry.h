#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/ClassHierarchy.h"
#include "platform/RegistryEntry.h"

namespace ondara::platform {

// The device registry of one computer: a service plane, a device-tree plane and
// the class hierarchy that class lookups honour.
class Registry {
  public:
    // Without a device-tree root, the device-tree plane is the subtree of the
    // first platform-expert device in the service plane, as on a real Mac.
    Registry(RegistryEntryPtr serviceRoot, RegistryEntryPtr deviceTreeRoot = nullptr,
             ClassHierarchy classes = {});

    // Every entry of the service plane whose class is `className` or derives
    // from it, in registry (depth-first) order.
    std::vector<RegistryEntryPtr> servicesMatchingClass(std::string_view className) const;
    // The same, keeping only the entries `keep` accepts.
    std::vector<RegistryEntryPtr>
    servicesMatchingClass(std::string_view className,
                          const std::function<bool(const RegistryEntry&)>& keep) const;

    // The entry at "plane:path", e.g. "IODeviceTree:/rom/boot-rom"; none when
    // the plane is unknown or nothing is there. A path component matches an
    // entry's name, or its name and unit address ("rom" and "rom@0" both
    // match an entry named rom at address 0).
    RegistryEntryPtr entryFromPath(std::string_view planeAndPath) const;

    const RegistryEntryPtr& serviceRoot() const { return serviceRoot_; }
    RegistryEntryPtr deviceTreeRoot() const;
    const ClassHierarchy& classes() const { return classes_; }

    // Every entry of the service plane, depth first.
    std::vector<RegistryEntryPtr> allEntries() const;

  private:
    struct ClassIndex;

    RegistryEntryPtr serviceRoot_;
    RegistryEntryPtr deviceTreeRoot_;
    ClassHierarchy classes_;
    // The service plane's entries grouped by class, made at the first class
    // lookup and again after links change: every sensor family looks up a
    // class or two, and the plane holds an entry for each of thousands of
    // channels. Shared by copies, which share the entries.
    std::shared_ptr<ClassIndex> classIndex_;
};

} // namespace ondara::platform
