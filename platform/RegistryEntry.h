#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/SMARTInterface.h"
#include "platform/SMCUserClient.h"
#include "platform/Value.h"

namespace ondara::platform {

// The two planes the sensor library walks.
enum class Plane { Service, DeviceTree };

// Plane names as the registry knows them: "IOService", "IODeviceTree".
std::optional<Plane> planeNamed(std::string_view name);

class RegistryEntry;
using RegistryEntryPtr = std::shared_ptr<RegistryEntry>;

// One entry of the device registry: a name, a class, a property table and its
// place in each plane. Backends subclass it where a property is live (read
// from hardware on each request) or where a write reaches a driver.
class RegistryEntry : public std::enable_shared_from_this<RegistryEntry> {
  public:
    RegistryEntry(std::string name, std::string className, Dictionary properties = {});
    virtual ~RegistryEntry() = default;
    RegistryEntry(const RegistryEntry&) = delete;
    RegistryEntry& operator=(const RegistryEntry&) = delete;

    const std::string& name() const { return name_; }
    const std::string& className() const { return className_; }
    // The unit address after "@" in a name such as "rom@fff00000", if any.
    const std::string& location() const;
    void setLocation(std::string location);

    // A copy of one property, or none.
    virtual std::optional<Value> property(std::string_view key) const;
    // Whether the entry has a property: property(key) without the copy, and
    // without a reading where the property is live.
    virtual bool hasProperty(std::string_view key) const;
    // The text of a string property without a copy, valid while the entry
    // lives; none where the property is missing, is no string, or is not kept
    // as text (then property() answers).
    virtual std::optional<std::string_view> textProperty(std::string_view key) const;
    // A copy of all properties; none when the registry refuses.
    virtual std::optional<Dictionary> properties() const;
    // Passes a property write to the entry's publisher and answers its result
    // code (0 for success). The base records the write and changes nothing.
    virtual int setProperty(std::string_view key, const Value& value);
    // Every write passed to this entry so far, oldest first.
    std::vector<std::pair<std::string, Value>> recordedWrites() const;

    // Opens the SMC user client of an AppleSMC driver entry. The base has none:
    // it answers nullptr with SMCUserClient::kReturnUnsupported in *returnCode.
    virtual std::unique_ptr<SMCUserClient> openSMCUserClient(int* returnCode) const {
        if (returnCode) {
            *returnCode = SMCUserClient::kReturnUnsupported;
        }
        return nullptr;
    }

    // Opens the ATA S.M.A.R.T. commands of the disk behind this entry (a block
    // storage device); none where the entry offers none. The base offers none.
    virtual std::unique_ptr<SMARTInterface> createSMARTInterface() const { return nullptr; }

    RegistryEntryPtr parent(Plane plane) const;
    const std::vector<RegistryEntryPtr>& children(Plane plane) const;
    void addChild(Plane plane, const RegistryEntryPtr& child);
    // Counts every addChild of every entry, so that what is derived from the
    // links (a registry's class index) knows when to be derived again.
    static uint64_t linkChanges();

  protected:
    const Dictionary& storedProperties() const;
    void recordWrite(std::string_view key, const Value& value);

  private:
    struct Links {
        std::weak_ptr<RegistryEntry> parent;
        std::vector<RegistryEntryPtr> children;
    };
    using Writes = std::vector<std::pair<std::string, Value>>;

    Links& links(Plane plane);
    const Links& links(Plane plane) const;

    std::string name_;
    std::string className_;
    Links serviceLinks_;
    // None where there are none, and made when first needed: a registry can
    // hold an entry for each of thousands of sensor channels, whose
    // properties are their own and which have no unit address, few of which
    // are in the device tree or are ever written to.
    std::unique_ptr<const Dictionary> properties_;
    std::unique_ptr<std::string> location_;
    std::unique_ptr<Links> deviceTreeLinks_;
    std::unique_ptr<Writes> writes_;
};

} // namespace ondara::platform
