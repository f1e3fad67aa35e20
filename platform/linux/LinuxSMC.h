#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/RegistryEntry.h"
#include "platform/linux/LinuxHwmon.h"
#include "platform/linux/SysfsReader.h"

namespace ondara::platform {

// One key of the controller as the applesmc key files show it.
struct SMCKeyRecord {
    std::string name; // four characters
    std::string type; // four characters, "sp78", "ui8 ", ...
    Data bytes;       // exactly the data length, big-endian as the controller sends them
};

// The applesmc driver's key interface: a key is selected by writing its index
// to key_at_index, then its name, type and data are read. Replaceable so that
// the controller's logic can be checked without the driver.
class SMCKeyTable {
  public:
    virtual ~SMCKeyTable() = default;
    virtual std::optional<uint32_t> keyCount() = 0;
    // None when the index cannot be selected (no write permission, past the
    // count) or a file cannot be read.
    virtual std::optional<SMCKeyRecord> keyAtIndex(uint32_t index) = 0;
    // The name, type and length of a key (its bytes may be zeros): what the
    // name index is built from. A table whose values cost a read each answers
    // it without reading them.
    virtual std::optional<SMCKeyRecord> keyInfoAtIndex(uint32_t index) { return keyAtIndex(index); }
};

// The key files in `directory` (the platform device's directory). Selection is
// one value shared by every process: each selection and its reads happen
// under an exclusive lock on key_at_index.
std::unique_ptr<SMCKeyTable> makeSysfsSMCKeyTable(const SysfsReader& files,
                                                  const std::string& directory);

// The keys whose values the applesmc driver publishes to every user, as a key
// table in the controller's own encoding: each temperature channel under the
// key its tempN_label names ("sp78" from tempN_input), each fan N as the keys
// F<N-1>Ac, Mn, Mx, Tg ("fpe2" from fanN_input, _min, _max, _output) and
// F<N-1>ID (its fanN_label), with "FNum" and "#KEY". What root reads through
// key selection, an ordinary user reads here with the same value and type,
// only at the driver's resolution (a quarter degree).
std::unique_ptr<SMCKeyTable> makePublishedSMCKeyTable(const SysfsReader& files,
                                                      const HwmonChip& chip);

// The "AppleSMC" service over a controller's key table, answering the
// user-client commands 8, 9 and 5 (the name index is built once, when the
// service is made) and carrying "smc-version" from the "REV " key.
class AppleSMCEntry final : public RegistryEntry {
  public:
    // None when keys cannot be selected (not root), the table is not the
    // sorted table of a controller, or its revision cannot be read.
    static std::shared_ptr<AppleSMCEntry> open(std::unique_ptr<SMCKeyTable> keys);
    // Over the published keys, which carry no revision: "smc-version" is empty.
    static std::shared_ptr<AppleSMCEntry> openPublished(std::unique_ptr<SMCKeyTable> keys);
    ~AppleSMCEntry() override;

    std::unique_ptr<SMCUserClient> openSMCUserClient(int* returnCode) const override;

    class Controller;

  private:
    AppleSMCEntry(std::shared_ptr<Controller> controller, std::string revision);

    std::shared_ptr<Controller> controller_;
};

// Publishes the "AppleSMC" service where the applesmc driver is loaded: over
// its key table where it answers (both layouts: channels in the platform
// device's directory or in hwmonN/), otherwise (not root) over the keys it
// publishes to every user. Answers the driver's temperature and fan channels
// (temperatureChannelPath, fanChannelPath), which the service stands for.
std::set<std::string> publishAppleSMC(const RegistryEntryPtr& parent, const SysfsReader& files,
                                      const std::vector<HwmonChip>& chips);

} // namespace ondara::platform
