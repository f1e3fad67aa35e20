#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/LinuxSMC.h"
#include "tests/linux/FakeTree.h"

using namespace ondara::platform;
using ondara::test::entriesOfClass;
using ondara::test::FakeTree;
using ondara::test::integerProperty;
using ondara::test::shippedTree;
using ondara::test::stringProperty;

namespace {

uint32_t code(std::string_view text) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8 |
           static_cast<uint8_t>(text[3]);
}

struct Reply {
    int returnCode = 0;
    _KTRSMCKeyData data{};
};

Reply call(SMCUserClient& client, uint8_t command, std::string_view key = "\0\0\0\0",
           uint32_t argument = 0, uint32_t size = 0) {
    _KTRSMCKeyData input{};
    input.key = code(key);
    input.command = command;
    input.argument = argument;
    input.keyInfo.dataSize = size;
    Reply reply;
    reply.returnCode = client.callStructMethod(SMCUserClient::kSelector, input, reply.data);
    return reply;
}

std::string name(uint32_t key) {
    return {static_cast<char>(key >> 24), static_cast<char>(key >> 16), static_cast<char>(key >> 8),
            static_cast<char>(key)};
}

std::unique_ptr<SMCUserClient> openClient(const Platform& platform) {
    const auto services = entriesOfClass(platform, "AppleSMC");
    EXPECT_EQ(services.size(), 1u);
    int returnCode = -1;
    auto client = services.empty() ? nullptr : services.front()->openSMCUserClient(&returnCode);
    EXPECT_EQ(returnCode, SMCUserClient::kReturnSuccess);
    return client;
}

// A controller's key table in memory, counting selections.
class FakeKeyTable final : public SMCKeyTable {
  public:
    explicit FakeKeyTable(std::vector<SMCKeyRecord> keys, bool selectable = true)
        : keys_(std::move(keys)), selectable_(selectable) {}
    std::optional<uint32_t> keyCount() override { return static_cast<uint32_t>(keys_.size()); }
    std::optional<SMCKeyRecord> keyAtIndex(uint32_t index) override {
        ++*selections;
        if (!selectable_ || index >= keys_.size()) {
            return std::nullopt;
        }
        return keys_[index];
    }
    std::shared_ptr<int> selections = std::make_shared<int>(0);

  private:
    std::vector<SMCKeyRecord> keys_;
    bool selectable_;
};

std::vector<SMCKeyRecord> controllerKeys() {
    return {{"#KEY", "ui32", {0, 0, 0, 4}},
            {"REV ", "{rev", {1, 69, 0x0f, 0, 0, 3}},
            {"TC0D", "sp78", {0x37, 0x40}},
            {"TC0P", "sp78", {0x2f, 0x80}}};
}

} // namespace

// Not root: keys cannot be selected, so the service stands on the channels
// the driver publishes to every user, as keys in the controller's own
// encoding; none of them stays a hardware sensor.
TEST(LinuxSMC, WithoutKeyAccessThePublishedChannelsAreTheKeys) {
    const auto platform = makeLinuxPlatform(shippedTree("MacBookPro8,2"));
    for (const auto& entry : entriesOfClass(*platform, "IOHWSensor")) {
        const auto driver = entry->parent(Plane::Service);
        EXPECT_NE(stringProperty(*driver, "IOClass"), "applesmc");
    }
    const auto services = entriesOfClass(*platform, "AppleSMC");
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(stringProperty(*services.front(), "smc-version"), "");
    const auto client = openClient(*platform);
    ASSERT_NE(client, nullptr);

    std::vector<std::string> keys;
    for (uint32_t index = 0;; ++index) {
        const auto reply = call(*client, SMCUserClient::kKeyAtIndex, "\0\0\0\0", index);
        if (reply.returnCode != SMCUserClient::kReturnSuccess) {
            break;
        }
        keys.push_back(name(reply.data.key));
    }
    ASSERT_EQ(keys.size(), 32u); // 25 temperatures, 5 keys of one fan, FNum, #KEY
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(keys.front(), "#KEY");

    // Key, type, bytes as the controller would answer them.
    struct Expected {
        const char* key;
        const char* type;
        std::vector<uint8_t> bytes;
    };
    for (const auto& [key, type, bytes] : std::initializer_list<Expected>{
             {"#KEY", "ui32", {0, 0, 0, 32}},
             {"FNum", "ui8 ", {1}},
             {"TB0T", "sp78", {0x26, 0x40}}, // 38.25
             {"TB2T", "sp78", {0x81, 0x00}}, // -127: not fitted
             {"Ts0S", "sp78", {0x22, 0x40}}, // 34.25
             {"F0Ac", "fpe2", {0x1f, 0x4c}}, // 2003 rpm
             {"F0Mn", "fpe2", {0x1f, 0x40}}, // 2000
             {"F0Mx", "fpe2", {0x60, 0xe0}}, // 6200
             {"F0Tg", "fpe2", {0x1f, 0x40}}, // fan1_output
             {"F0ID", "{fds", {0, 0, 0, 0, 'M', 'a', 's', 't', 'e', 'r', 0, 0, 0, 0, 0, 0}}}) {
        SCOPED_TRACE(key);
        const auto info = call(*client, SMCUserClient::kKeyInfo, key);
        EXPECT_EQ(name(info.data.keyInfo.dataType), type);
        ASSERT_EQ(info.data.keyInfo.dataSize, bytes.size());
        const auto read =
            call(*client, SMCUserClient::kReadBytes, key, 0, info.data.keyInfo.dataSize);
        ASSERT_EQ(read.returnCode, SMCUserClient::kReturnSuccess);
        EXPECT_EQ(std::vector<uint8_t>(read.data.bytes, read.data.bytes + bytes.size()), bytes);
    }
}

// The driver publishes 250 × (word >> 6) millidegrees for a key's word: the
// published key decodes to the same whole degrees as the word itself, which
// is what the temperature family reports.
TEST(LinuxSMC, PublishedTemperaturesKeepTheControllersWholeDegrees) {
    FakeTree tree;
    const std::string device = "/sys/devices/platform/applesmc.768";
    const std::vector<uint16_t> words = {0x2d80, 0x2d7f, 0x0040, 0x3ae0, 0x7fff, 0x8100, 0xff80};
    tree.write(device + "/name", "applesmc\n");
    for (size_t i = 0; i < words.size(); ++i) {
        const int millidegrees = 250 * (static_cast<int16_t>(words[i]) >> 6);
        tree.write(device + "/temp" + std::to_string(i + 1) + "_label",
                   std::string("TA") + static_cast<char>('0' + i) + "P\n");
        tree.write(device + "/temp" + std::to_string(i + 1) + "_input",
                   std::to_string(millidegrees) + "\n");
    }
    tree.link(device + "/hwmon/hwmon1/device", "../../../applesmc.768");
    tree.link("/sys/class/hwmon/hwmon1", "../../devices/platform/applesmc.768/hwmon/hwmon1");
    const auto platform = makeLinuxPlatform(tree.root());
    const auto client = openClient(*platform);
    ASSERT_NE(client, nullptr);
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string key = std::string("TA") + static_cast<char>('0' + i) + "P";
        const auto read = call(*client, SMCUserClient::kReadBytes, key, 0, 2);
        const auto published = static_cast<int16_t>(read.data.bytes[0] << 8 | read.data.bytes[1]);
        EXPECT_EQ(std::trunc(published / 256.0), std::trunc(static_cast<int16_t>(words[i]) / 256.0))
            << key;
    }
}

// The key files of a table with one key, the revision, in either layout:
// the channels in the platform device's directory with the key files, or in
// hwmonN/ with the key files left on the device. Selecting writes the index
// to key_at_index; these files answer every index alike.
TEST(LinuxSMC, AReadableRevisionMakesTheService) {
    for (const bool channelsInHwmon : {false, true}) {
        SCOPED_TRACE(channelsInHwmon ? "channels in hwmonN/" : "channels on the device");
        FakeTree tree;
        const std::string device = "/sys/devices/platform/applesmc.768";
        tree.write(device + "/key_count", "1\n");
        tree.write(device + "/key_at_index", "0\n");
        tree.write(device + "/key_at_index_name", "REV \n");
        tree.write(device + "/key_at_index_type", "{rev\n");
        tree.write(device + "/key_at_index_data_length", "6\n");
        tree.write(device + "/key_at_index_data", std::string("\x01\x45\x0f\x00\x00\x03", 6));
        std::string channels = device;
        if (channelsInHwmon) {
            tree.hwmon(3, "platform/applesmc.768", "applesmc");
            channels = device + "/hwmon/hwmon3";
        } else {
            tree.write(device + "/name", "applesmc\n");
            tree.link(device + "/hwmon/hwmon3/device", "../../../applesmc.768");
            tree.link("/sys/class/hwmon/hwmon3",
                      "../../devices/platform/applesmc.768/hwmon/hwmon3");
        }
        tree.channel(channels, 1, "TC0P", 47500);
        const auto platform = makeLinuxPlatform(tree.root());
        const auto services = entriesOfClass(*platform, "AppleSMC");
        ASSERT_EQ(services.size(), 1u);
        EXPECT_EQ(stringProperty(*services.front(), "smc-version"), "1.69f3");
        // The service stands for the channels: they are not hardware sensors as well.
        EXPECT_TRUE(entriesOfClass(*platform, "IOHWSensor").empty());
        const auto client = openClient(*platform);
        ASSERT_TRUE(client);
        EXPECT_EQ(name(call(*client, SMCUserClient::kKeyAtIndex, "\0\0\0\0", 0).data.key), "REV ");
    }
}

TEST(LinuxSMC, KeyTableIndexIsBuiltOnce) {
    auto table = std::make_unique<FakeKeyTable>(controllerKeys());
    const auto selections = table->selections;
    const auto entry = AppleSMCEntry::open(std::move(table));
    ASSERT_TRUE(entry);
    EXPECT_EQ(stringProperty(*entry, "smc-version"), "1.69f3");
    EXPECT_EQ(*selections, 5); // every key for the index, then the revision
    int returnCode = -1;
    const auto client = entry->openSMCUserClient(&returnCode);
    ASSERT_TRUE(client);

    EXPECT_EQ(name(call(*client, SMCUserClient::kKeyAtIndex, "\0\0\0\0", 2).data.key), "TC0D");
    EXPECT_EQ(call(*client, SMCUserClient::kKeyAtIndex, "\0\0\0\0", 4).returnCode,
              SMCUserClient::kReturnBadArgument);
    const auto info = call(*client, SMCUserClient::kKeyInfo, "TC0P");
    EXPECT_EQ(info.data.keyInfo.dataType, code("sp78"));
    EXPECT_EQ(info.data.keyInfo.dataSize, 2u);
    EXPECT_EQ(*selections, 5); // names, types and sizes come from the index
    const auto value = call(*client, SMCUserClient::kReadBytes, "TC0P", 0, 2);
    EXPECT_EQ(value.data.bytes[0], 0x2f);
    EXPECT_EQ(*selections, 6); // values are read afresh
    EXPECT_EQ(call(*client, SMCUserClient::kReadBytes, "#KEY", 0, 4).data.bytes[3], 4);
    const auto missing = call(*client, SMCUserClient::kKeyInfo, "FNum");
    EXPECT_EQ(missing.returnCode, SMCUserClient::kReturnSuccess);
    EXPECT_EQ(missing.data.result, 0x84);
    EXPECT_EQ(call(*client, 77, "TC0D").returnCode, SMCUserClient::kReturnBadArgument);
}

// No "smc-version" without a revision that was read: no service at all.
TEST(LinuxSMC, NoServiceWithoutAReadableRevision) {
    auto unsorted = controllerKeys();
    std::swap(unsorted[1], unsorted[2]);
    auto withoutRevision = controllerKeys();
    withoutRevision.erase(withoutRevision.begin() + 1);
    auto shortRevision = controllerKeys();
    shortRevision[1].bytes.resize(4);
    std::vector<std::pair<std::string, std::unique_ptr<SMCKeyTable>>> tables;
    tables.emplace_back("selection refused (not root)",
                        std::make_unique<FakeKeyTable>(controllerKeys(), false));
    tables.emplace_back("out of order (no controller's)", std::make_unique<FakeKeyTable>(unsorted));
    tables.emplace_back("no revision key", std::make_unique<FakeKeyTable>(withoutRevision));
    tables.emplace_back("revision of the wrong size",
                        std::make_unique<FakeKeyTable>(shortRevision));
    tables.emplace_back("empty", std::make_unique<FakeKeyTable>(std::vector<SMCKeyRecord>{}));
    for (auto& [what, table] : tables) {
        EXPECT_FALSE(AppleSMCEntry::open(std::move(table))) << what;
    }
}

TEST(LinuxSMC, NoServiceWithoutTheDriver) {
    EXPECT_TRUE(entriesOfClass(*makeLinuxPlatform(shippedTree("GenericPC")), "AppleSMC").empty());
}
