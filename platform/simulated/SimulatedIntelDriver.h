#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/Clock.h"
#include "platform/RegistryEntry.h"
#include "platform/ZORVAKDriverRecord.h"
#include "platform/simulated/SimulatedEntries.h"

namespace ondara::platform {

// How the simulated driver keeps one core's record current.
enum class SimulatedCoreRefresh {
    OnRequest, // refreshed when the driver loads and on every "ForceUpdate"
    Stopped,   // refreshed when the driver loads, never again
    Fixed,     // keeps the update time the document gives
};

// The one simulated ZORVAKx86Monitoring driver of a machine: every package's
// status record and how each core is kept current. Like the real driver, it
// refreshes all packages in one pass, whichever service was asked. It "loads"
// (stamps every core once) at the first look at any of its services, so a
// clock swapped in by a test before that governs the first update times too.
class SimulatedIntelDriver {
  public:
    explicit SimulatedIntelDriver(std::shared_ptr<const Clock> clock) : clock_(std::move(clock)) {}

    // The index of the added package.
    size_t addPackage(zorvak::StatusRecord status, std::vector<SimulatedCoreRefresh> refresh);
    // The "CPUStatus" bytes of one package as they are now; empty for an unknown package.
    Data status(size_t package);
    // Stamps the refreshing cores of every package with the current wall-clock second.
    void forceUpdate();

  private:
    struct Package {
        zorvak::StatusRecord status;
        std::vector<SimulatedCoreRefresh> refresh;
        Data encoded; // the bytes of `status` since the last refresh; empty before
    };
    void refreshLocked(bool loading);

    std::shared_ptr<const Clock> clock_;
    std::mutex mutex_;
    std::vector<Package> packages_;
    bool loaded_ = false;
};

// One package service of the driver: "CPUStatus" is built from the driver
// state on every read, and a boolean written to "ForceUpdate" refreshes it.
class SimulatedIntelDriverEntry final : public RegistryEntry {
  public:
    SimulatedIntelDriverEntry(Dictionary properties, std::shared_ptr<SimulatedIntelDriver> driver,
                              size_t package);

    std::optional<Value> property(std::string_view key) const override;
    std::optional<std::string_view> textProperty(std::string_view key) const override;
    std::optional<Dictionary> properties() const override;
    int setProperty(std::string_view key, const Value& value) override;

  private:
    std::shared_ptr<SimulatedIntelDriver> driver_;
    size_t package_;
};

// Publishes one driver service per package of the document's "IntelDriver"
// section (machines/README.md) below `serviceRoot`, in package order.
// Throws PlatformError when the section is malformed.
void publishSimulatedIntelDriver(const RegistryEntryPtr& serviceRoot,
                                 const SimulatedMachineContext& context);

} // namespace ondara::platform
