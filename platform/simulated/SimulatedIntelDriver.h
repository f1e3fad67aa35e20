#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "hardware/intel/ZORVAKDriverRecord.h"
#include "platform/Clock.h"
#include "platform/RegistryEntry.h"
#include "platform/simulated/SimulatedEntries.h"

namespace ondara::platform {

// How the simulated driver keeps one core's record current.
enum class SimulatedCoreRefresh {
    OnRequest, // refreshed when the driver loads and on every "ForceUpdate"
    Stopped,   // refreshed when the driver loads, never again
    Fixed,     // keeps the update time the document gives
};

// One package service of the ZORVAKx86Monitoring driver: "CPUStatus" is built
// from the driver state on every read, and a boolean written to "ForceUpdate"
// stamps the refreshing cores with the current wall-clock second. The driver
// "loads" at the first look at the entry, so a clock swapped in by a test
// before that governs the first update times too.
class SimulatedIntelDriverEntry final : public RegistryEntry {
  public:
    SimulatedIntelDriverEntry(Dictionary properties, zorvak::StatusRecord status,
                              std::vector<SimulatedCoreRefresh> refresh,
                              std::shared_ptr<const Clock> clock);

    std::optional<Value> property(std::string_view key) const override;
    std::optional<Dictionary> properties() const override;
    int setProperty(std::string_view key, const Value& value) override;

  private:
    Data currentStatus() const;
    void refreshCores(bool loading) const;

    std::vector<SimulatedCoreRefresh> refresh_;
    std::shared_ptr<const Clock> clock_;
    mutable std::mutex mutex_;
    mutable zorvak::StatusRecord status_;
    mutable bool loaded_ = false;
};

// Publishes one driver service per package of the document's "IntelDriver"
// section (machines/README.md) below `serviceRoot`, in package order.
// Throws PlatformError when the section is malformed.
void publishSimulatedIntelDriver(const RegistryEntryPtr& serviceRoot,
                                 const SimulatedMachineContext& context);

} // namespace ondara::platform
