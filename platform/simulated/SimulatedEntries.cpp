#include "platform/simulated/SimulatedEntries.h"
#include "platform/simulated/SimulatedIntelDriver.h"
#include "platform/simulated/SimulatedSMART.h"
#include "platform/simulated/SimulatedSMC.h"

namespace ondara::platform {

RegistryEntryPtr makeSimulatedEntry(SimulatedEntrySpec spec, const SimulatedMachineContext& context) {
    if (auto disk = makeSimulatedSMARTEntry(spec, context)) {
        return disk;
    }
    if (auto smc = makeSimulatedSMCEntry(spec, context)) {
        return smc;
    }
    (void)context;
    return std::make_shared<RegistryEntry>(std::move(spec.name), std::move(spec.className),
                                           std::move(spec.properties));
}

void publishSectionServices(const RegistryEntryPtr& serviceRoot, const SimulatedMachineContext& context) {
    (void)serviceRoot;
    (void)context;
    publishSimulatedIntelDriver(serviceRoot, context);
}

} // namespace ondara::platform
