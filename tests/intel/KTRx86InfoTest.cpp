#include <gtest/gtest.h>

#include "hardware/intel/KTRx86Info.h"
#include "tests/intel/IntelTestSupport.h"

namespace ondara::test::intel {
namespace {

std::string systemSection(const std::string& sysctlEntries) {
    return "<key>System</key><dict><key>sysctl</key><dict>" + sysctlEntries + "</dict></dict>";
}

std::string number(const char* name, long long value) {
    return formatString("<key>%s</key><integer>%lld</integer>", name, value);
}

class X86InfoTest : public IntelMachineTest {};

TEST_F(X86InfoTest, AnswersFromTheProcessorValuesOfTheSystem) {
    installDocument(machineDocument(systemSection(
        "<key>machdep.cpu.vendor</key><string>GenuineIntel</string>"
        "<key>machdep.cpu.brand_string</key><string>Intel(R) Core(TM) i7-2720QM CPU @ "
        "2.20GHz</string>" +
        number("machdep.cpu.family", 6) + number("machdep.cpu.model", 42) +
        number("machdep.cpu.stepping", 7) + number("machdep.cpu.signature", 132775) +
        number("machdep.cpu.cores_per_package", 8) + number("machdep.cpu.logical_per_package", 16) +
        number("machdep.cpu.address_bits.physical", 36) +
        number("machdep.cpu.address_bits.virtual", 48) + number("hw.packages", 1))));

    EXPECT_TRUE(KTRx86Info::hasX86CPU());
    EXPECT_EQ(KTRx86Info::cpuSignature(), 132775u);
    uint8_t logical = 0;
    KTRx86Info::getCoresPerPackage(nullptr, &logical);
    EXPECT_EQ(logical, 16);
    EXPECT_EQ(KTRx86Info::description(),
              "Vendor code: 'GenuineIntel' Brand: 'Intel(R) Core(TM) i7-2720QM CPU @ 2.20GHz'\n"
              "Family: 6 Model: 42 Stepping: 7 Signature: 132775 Cores per Package: 8 Units per "
              "Package: 16 "
              "Packages: 1 Physical Address Bits: 36 Virtual Address Bits: 48\n");
}

TEST_F(X86InfoTest, MissingValuesAnswerNoneOrZero) {
    installDocument(machineDocument(systemSection("")));
    EXPECT_EQ(KTRx86Info::cpuVendor(), std::nullopt);
    EXPECT_EQ(
        KTRx86Info::description(),
        "Vendor code: '(null)' Brand: '(null)'\n"
        "Family: 0 Model: 0 Stepping: 0 Signature: 0 Cores per Package: 0 Units per Package: 0 "
        "Packages: 1 Physical Address Bits: 0 Virtual Address Bits: 0\n");

    installDocument(machineDocument(systemSection("<key>machdep.cpu.vendor</key><string>" +
                                                  std::string(300, 'v') + "</string>")));
    EXPECT_EQ(KTRx86Info::cpuVendor(), std::string(255, 'v'));
}

TEST_F(X86InfoTest, PackagesAreDerivedFromTheProcessorCountWithoutHwPackages) {
    struct Case {
        int cores, logical, processors;
        uint8_t packages;
    };
    for (const auto& c :
         {Case{6, 12, 24, 2}, Case{12, 6, 24, 2}, Case{0, 4, 8, 2}, Case{0, 0, 24, 1}}) {
        installDocument(
            machineDocument(systemSection(number("machdep.cpu.cores_per_package", c.cores) +
                                          number("machdep.cpu.logical_per_package", c.logical) +
                                          number("hw.ncpu", c.processors))));
        EXPECT_EQ(KTRx86Info::numberOfChipPackages(), c.packages) << c.cores << "/" << c.logical;
    }
}

} // namespace
} // namespace ondara::test::intel
