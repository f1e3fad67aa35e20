#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Processor facts from the operating system's "machdep.cpu." values, without
// the driver. Every answer is read at the time of the call.
class KTRx86Info {
  public:
    static bool hasX86CPU() { return true; }
    // At most 255 bytes.
    static std::optional<std::string> cpuVendor();
    static std::optional<std::string> cpuBrand();
    // 0 when the system does not say.
    static uint8_t cpuFamily();
    static uint8_t cpuModel();
    static uint8_t cpuStepping();
    static uint32_t cpuSignature();
    // Either place may be null; 0 when the system does not say.
    static void getCoresPerPackage(uint8_t* cores, uint8_t* logicalUnits);
    static void getAddressBitsPhysical(uint8_t* physical, uint8_t* virtualBits);
    // "hw.packages", else logical processors per package size, else 1.
    static uint8_t numberOfChipPackages();
    static std::string description();
};
