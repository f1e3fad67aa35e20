#pragma once

#include <cstdint>

// The Intel on-die sensor driver of this computer as the application's
// launch check sees it. On Linux the "driver" is the kernel's coretemp module
// or the MSR devices.
struct X86DriverEnvironment {
    bool installed = false;
    bool loaded = false;
    uint32_t runningVersionCode = 0;
    bool hasX86CPU = false;
    // A sensor class exists for the processor's signature and senses
    // temperatures for its brand.
    bool processorSupported = false;
};

// Asks the installed platform.
X86DriverEnvironment currentX86DriverEnvironment();
