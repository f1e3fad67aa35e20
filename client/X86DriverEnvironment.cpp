#include "client/X86DriverEnvironment.h"

#include "hardware/intel/KTRZORVAKx86Monitor.h"
#include "hardware/intel/KTRx86Info.h"

X86DriverEnvironment currentX86DriverEnvironment() {
    X86DriverEnvironment driver;
    // On Linux the on-die readings come from coretemp or the MSR devices;
    // either is there (loaded) or not at all.
    driver.loaded = driver.installed = KTRZORVAKx86Monitor::isDriverLoaded();
    driver.runningVersionCode = KTRZORVAKx86Monitor::versionCodeOfRunningDriver();
    const auto vendor = KTRx86Info::cpuVendor();
    driver.hasX86CPU = KTRx86Info::hasX86CPU() && vendor && !vendor->empty();
    if (driver.hasX86CPU) {
        driver.processorSupported =
            KTRZORVAKx86Monitor::classImplementingCPUMonitoringForSignature(
                KTRx86Info::cpuSignature()) != nullptr &&
            KTRZORVAKx86Monitor::isSupportingTemperatureSensingForBrandString(
                KTRx86Info::cpuBrand().value_or(""));
    }
    return driver;
}
