#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>

#include "acquisition/WireRecords.h"
#include "platform/linux/LinuxPlatform.h"
#include "tests/acquisition/AcquisitionTestSupport.h"
#include "tests/linux/FakeTree.h"
#include "tests/support/LoopDevice.h"

// A center on the live backend, reading a copy of a shipped fake tree whose
// /dev/sda is a real block device.
namespace {

using namespace ondara::test;
using ondara::platform::Dictionary;
using ondara::platform::Value;

class LiveCenter : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::copy(shippedTree("GenericPC"), tree.root(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::copy_symlinks);
        tree.write("/backing", contents);
        tree.write("/dev/notes", "a regular file");
        disk = LoopDevice::over(tree.root() + "/backing", tree.root() + "/dev/sda");
        if (disk) { // device nodes need root, as loop devices do
            ASSERT_EQ(::mknod((tree.root() + "/dev/tty9").c_str(), S_IFCHR | 0600, makedev(4, 9)),
                      0);
        }
        ondara::platform::install(ondara::platform::makeLinuxPlatform(tree.root()));
        registerMonitorFamiliesAfresh();
        harness = std::make_unique<CenterUnderTest>(loop, Transport::SocketPair, false,
                                                    testOptions(&powerEvents));
        ASSERT_NE(harness->object, nullptr);
    }

    FakeTree tree;
    // Whole sectors, the last block of 4096 bytes half full.
    std::string contents = std::string(10240, 'x');
    std::unique_ptr<LoopDevice> disk;
    std::unique_ptr<TestLoop> ownLoop = std::make_unique<TestLoop>();
    TestLoop& loop = *ownLoop;
    FakePowerEvents* powerEvents = nullptr;
    std::unique_ptr<CenterUnderTest> harness;
};

TEST_F(LiveCenter, DescribesTheDisksOfTheTree) {
    const auto answer = loop.wait(harness->center.blockStorageDeviceDescriptionsRequest().send());
    std::vector<Dictionary> devices;
    for (const auto device : answer.getDevices()) {
        devices.push_back(ondara::acquisition::dictionaryFromWire(device));
    }
    auto info = [](const char* product, const char* interconnect, bool smart, const char* name) {
        return Dictionary{
            {"VendorAndProduct", Value(product)}, {"InterconnectProtocol", Value(interconnect)},
            {"SupportsSMART", Value(smart)},      {"SMARTStatus", Value::integer(0)},
            {"SMARTSerialNumber", Value("")},     {"BSDDeviceName", Value(name)}};
    };
    // The SATA disk's S.M.A.R.T. commands do not reach a loop device (or a
    // missing one): no status, no serial number.
    EXPECT_EQ(devices, (std::vector<Dictionary>{
                           info("Samsung SSD 970 EVO Plus 1TB", "PCI-Express", false, "nvme0n1"),
                           info("Samsung SSD 860 EVO 500GB", "SATA", true, "sda"),
                           info("WD Elements 25A2", "USB", false, "sdb")}));

    // The USB disk may spin down after ten minutes.
    EXPECT_EQ(loop.wait(harness->center.liveDiskSpindownValueRequest().send()).getMinutes(), 10);
}

TEST_F(LiveCenter, BlindAccessReadsOnlyABlockDeviceNamedPlainly) {
    if (!disk) {
        GTEST_SKIP() << "no loop device can be made here (needs root)";
    }
    ThreadSafeLogCapture log;
    EXPECT_EQ(harness->object->performBlindAccess("sda"), contents.size());
    EXPECT_TRUE(log.lines().empty());

    struct Case {
        const char* name;
        const char* logged;
    };
    for (const auto& c :
         {Case{"../etc/passwd", "not a plain device name"},
          Case{"sda/../../x", "not a plain device name"}, Case{"..sda", "not a plain device name"},
          Case{"notes", "not a block device"}, Case{"tty9", "not a block device"},
          Case{"sdb", "no such device"}}) {
        log.clear();
        auto request = harness->center.performBlindAccessToBlockStorageDeviceWithBSDPathRequest();
        request.setDeviceName(c.name);
        loop.wait(request.send());
        EXPECT_EQ(log.lines(),
                  std::vector<std::string>{"KTRDataAcquisitionCenter: refused blind access to \"" +
                                           std::string(c.name) + "\": " + c.logged + "\n"});
        EXPECT_EQ(harness->object->performBlindAccess(c.name), std::nullopt);
    }
}

} // namespace
