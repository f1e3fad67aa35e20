#include "platform/ClassHierarchy.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace ondara::platform {

namespace {

// Class and superclass of the registry classes the sensor families look for,
// and of the classes that real machines publish in their place.
using ClassAndSuperclass = std::pair<std::string_view, std::string_view>;

constexpr ClassAndSuperclass kBuiltInClasses[] = {
    {"IOService", "IORegistryEntry"},
    {"IOPlatformExpertDevice", "IOService"},
    {"IOPlatformDevice", "IOService"},
    {"IOACPIPlatformDevice", "IOPlatformDevice"},
    {"IODTPlatformExpert", "IOPlatformExpert"},
    {"IOPlatformExpert", "IOService"},
    {"AppleMacIO", "IOService"},
    {"IOPMrootDomain", "IOService"},
    {"IORootParent", "IOService"},
    {"IOResources", "IOService"},
    // Network
    {"IONetworkController", "IOService"},
    {"IOEthernetController", "IONetworkController"},
    {"IONetworkInterface", "IOService"},
    {"IOEthernetInterface", "IONetworkInterface"},
    {"IO80211Interface", "IOEthernetInterface"},
    {"AppleBCM5701Ethernet", "IOEthernetController"},
    {"AppleYukon2", "IOEthernetController"},
    {"AppleIntel8254XEthernet", "IOEthernetController"},
    {"UniNEnet", "IOEthernetController"},
    // Storage
    {"IOBlockStorageDevice", "IOService"},
    {"IOAHCIBlockStorageDevice", "IOBlockStorageDevice"},
    {"IOATABlockStorageDevice", "IOBlockStorageDevice"},
    {"IONVMeBlockStorageDevice", "IOBlockStorageDevice"},
    {"IOBlockStorageServices", "IOBlockStorageDevice"},
    {"IOSCSIPeripheralDeviceNub", "IOService"},
    {"IOBlockStorageDriver", "IOStorage"},
    {"IOMedia", "IOStorage"},
    {"IOStorage", "IOService"},
    {"IOATADevice", "IOService"},
    {"IOAHCIDevice", "IOService"},
    {"AppleAHCIDiskDriver", "IOAHCIBlockStorageDevice"},
    {"ATADeviceNub", "IOATADevice"},
    {"AppleATADiskDriver", "IOATABlockStorageDevice"},
    // System Management Controller and firmware tables
    {"AppleSMC", "IOService"},
    {"AppleSMBIOS", "IOService"},
    // Sensor drivers of older machines
    {"IOHWSensor", "IOService"},
    {"IOHWControl", "IOService"},
    {"IOHWMonitor", "IOService"},
    {"IOI2CDevice", "IOService"},
    {"AppleMacRISC4PE", "IODTPlatformExpert"},
    {"AppleMacRISC2PE", "IODTPlatformExpert"},
    // Processor cards, SMU and board monitors of PowerPC machines
    {"PPCI2CInterface", "IOService"},
    {"AppleAD741x", "IOService"},
    {"AppleADT746x", "IOService"},
    {"AppleMaxim6690", "IOService"},
    {"AppleLM7x", "IOService"},
    {"AppleFCU", "IOService"},
    {"AppleCPUThermo", "IOService"},
    {"AppleLM87", "IOService"},
    {"ApplePMU", "IOService"},
    {"AppleSMU", "IOService"},
    {"AppleSMUMonitor", "IOService"},
    {"IOPlatformPlugin", "IOService"},
    {"SMU_Neo2_PlatformPlugin", "IOPlatformPlugin"},
    {"IOI2CADT746x", "IOI2CDevice"},
    {"IOI2CLM7x", "IOI2CDevice"},
    {"IOI2CMaxim6690", "IOI2CDevice"},
    {"IOI2CMaxim1631", "IOI2CDevice"},
    {"IOI2CSMUSat", "IOI2CDevice"},
    {"IOFramebuffer", "IOService"},
    {"IONDRVFramebuffer", "IOFramebuffer"},
    {"NVDA", "IONDRVFramebuffer"},
    {"AppleACPIPlatformExpert", "IOPlatformExpert"},
};

// The same by class name, for a binary search: a table made when the
// program is built costs no start.
constexpr auto kSortedBuiltInClasses = [] {
    std::array<ClassAndSuperclass, std::size(kBuiltInClasses)> sorted{};
    std::copy(std::begin(kBuiltInClasses), std::end(kBuiltInClasses), sorted.begin());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}();

} // namespace

ClassHierarchy::ClassHierarchy() = default;

std::optional<std::string_view> ClassHierarchy::superclass(std::string_view className) const {
    if (const auto added = superclasses_.find(className); added != superclasses_.end()) {
        return added->second;
    }
    const auto found = std::lower_bound(
        kSortedBuiltInClasses.begin(), kSortedBuiltInClasses.end(), className,
        [](const ClassAndSuperclass& entry, std::string_view name) { return entry.first < name; });
    if (found == kSortedBuiltInClasses.end() || found->first != className) {
        return std::nullopt;
    }
    return found->second;
}

void ClassHierarchy::addClass(std::string className, std::string superclassName) {
    superclasses_.insert_or_assign(std::move(className), std::move(superclassName));
}

bool ClassHierarchy::isKindOf(std::string_view className, std::string_view wanted) const {
    // The depth bound guards against a cycle in a document's own table.
    std::string_view current = className;
    for (int depth = 0; depth < 64 && !current.empty(); ++depth) {
        if (current == wanted) {
            return true;
        }
        const auto found = superclass(current);
        if (!found) {
            return false;
        }
        current = *found;
    }
    return false;
}

std::string ClassHierarchy::superclassOf(std::string_view className) const {
    return std::string(superclass(className).value_or(""));
}

} // namespace ondara::platform
