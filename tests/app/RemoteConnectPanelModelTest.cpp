#include <gtest/gtest.h>

#include "app/RemoteConnectPanelModel.h"
#include "tests/presentation/PreferenceFolder.h"

using namespace ondara::test;

namespace {

using Node = RemoteConnectPanelModel::Node;
using Pairs = std::vector<HostPortPair>;

// `hostName`: the one name that leads back to the addresses, if any.
KTRRemoteNetService resolved(const std::string& name, const std::string& hostName,
                             std::vector<std::string> addresses, uint16_t port) {
    KTRRemoteNetService service;
    service.name = name;
    service.domain = "local";
    service.isResolved = true;
    if (!hostName.empty()) {
        service.hostNames = {hostName};
    }
    service.addresses = std::move(addresses);
    service.port = port;
    return service;
}

KTRRemoteNetService unresolved(const std::string& name) {
    KTRRemoteNetService service;
    service.name = name;
    service.domain = "local";
    return service;
}

class RemoteConnectPanelModelTest : public ::testing::Test {
  protected:
    RemoteConnectPanelModelTest() {
        model.setServiceName("_ondaranet._tcp.", 37037);
        model.setConnectedMachineSpecifiers({KTRHostSpecifier("mini.local", "192.0.2.9")});
    }

    Node list(const std::string& name, const Pairs& computers) {
        auto node = model.computerLists().addNewComputerListNode();
        node->setName(name);
        for (const auto& [host, port] : computers) {
            model.computerLists().addComputerWithHostSpecifier(host, port, *node);
        }
        return node;
    }

    PreferenceFolder folder;
    RemoteConnectPanelModel model{folder.store->domain(kApplicationDomain)};
    std::vector<KTRRemoteNetService> found = {
        resolved("C1:Mac Pro", "macpro.local", {"192.0.2.7"}, 4100),
        resolved("C2:mini", "mini.local", {"192.0.2.9"}, 37037),
        resolved("C3:no port", "", {"192.0.2.11"}, 0),
        unresolved("C4:unresolved"),
        resolved("C5:no address", "gone.local", {}, 4000),
    };
};

TEST_F(RemoteConnectPanelModelTest, ChoosingAFoundServiceFillsTheFieldsAndTheResult) {
    struct Case {
        std::optional<size_t> row;
        std::optional<std::vector<std::string>> hosts; // none: the fields are cleared
        uint16_t port;
        bool connectEnabled;
        Pairs result;
    } cases[] = {
        {0,
         std::vector<std::string>{"macpro.local", "192.0.2.7"},
         4100,
         true,
         {{"macpro.local", 4100}}},
        // Monitored already: filled in, Connect stays off.
        {1,
         std::vector<std::string>{"mini.local", "192.0.2.9"},
         37037,
         false,
         {{"mini.local", 37037}}},
        // No port known: the default port is chosen.
        {2, std::vector<std::string>{"192.0.2.11"}, 0, true, {{"192.0.2.11", 37037}}},
        // Nothing to choose: the last choice stays.
        {3, std::nullopt, 0, false, {{"192.0.2.11", 37037}}},
        {4, std::nullopt, 0, false, {{"192.0.2.11", 37037}}},
        {5, std::nullopt, 0, false, {{"192.0.2.11", 37037}}},
        {std::nullopt, std::nullopt, 0, false, {{"192.0.2.11", 37037}}},
    };
    for (const auto& c : cases) {
        const auto fields = model.selectComputer(found, c.row);
        const std::string row = c.row ? std::to_string(*c.row) : "none";
        ASSERT_EQ(fields.has_value(), c.hosts.has_value()) << "row " << row;
        if (fields) {
            EXPECT_EQ(fields->hosts, *c.hosts) << "row " << row;
            EXPECT_EQ(fields->port, c.port) << "row " << row;
            EXPECT_EQ(fields->connectEnabled, c.connectEnabled) << "row " << row;
        }
        EXPECT_EQ(model.selectedHostIdentifierPortNumberPairs(), c.result) << "row " << row;
    }
}

TEST_F(RemoteConnectPanelModelTest, OnlyIPv4AddressesOfMonitoredComputersCountAsConnected) {
    EXPECT_TRUE(model.isAlreadyConnected(resolved("x", "", {"fe80::1", "192.0.2.9"}, 1)));
    EXPECT_FALSE(model.isAlreadyConnected(resolved("x", "mini.local", {"fe80::1"}, 1)));
    EXPECT_FALSE(model.isAlreadyConnected(resolved("x", "", {"192.0.2.90"}, 1)));
    model.setConnectedMachineSpecifiers({});
    EXPECT_FALSE(model.isAlreadyConnected(found[1]));
}

TEST_F(RemoteConnectPanelModelTest, TypingEnablesConnectWithBothFieldsAndConnectTakesThem) {
    EXPECT_TRUE(RemoteConnectPanelModel::connectEnabledForTyping("h", "1"));
    EXPECT_FALSE(RemoteConnectPanelModel::connectEnabledForTyping("", "1"));
    EXPECT_FALSE(RemoteConnectPanelModel::connectEnabledForTyping("h", ""));
    const struct {
        const char* host;
        const char* port;
        std::optional<HostPortPair> chosen; // none: refused with a message
    } cases[] = {
        {"10.0.0.5", "4000", HostPortPair{"10.0.0.5", 4000}},
        {"10.0.0.5", "0", HostPortPair{"10.0.0.5", 37037}},
        {"10.0.0.5", "", HostPortPair{"10.0.0.5", 37037}},
        {"imac.local", "4000", HostPortPair{"imac.local", 4000}},
        // A port with the host is taken, unless the port field says another.
        {"127.0.0.1:44137", "", HostPortPair{"127.0.0.1", 44137}},
        {"127.0.0.1:44137", "44137", HostPortPair{"127.0.0.1", 44137}},
        {"127.0.0.1:44137", "4000", std::nullopt},
        {"[fd77::1]:4000", "", HostPortPair{"fd77::1", 4000}},
        {"fd77::1", "4000", HostPortPair{"fd77::1", 4000}},
        // No other kinds of address, and nothing that is no host.
        {"unix:/tmp/ondarad.socket", "4000", std::nullopt},
        {"imac local", "4000", std::nullopt},
        {"", "4000", std::nullopt},
    };
    model.selectTypedHost("before", "1");
    for (const auto& c : cases) {
        const auto before = model.selectedHostIdentifierPortNumberPairs();
        const auto problem = model.selectTypedHost(c.host, c.port);
        if (c.chosen) {
            EXPECT_FALSE(problem) << c.host << ": " << problem.value_or("");
            EXPECT_EQ(model.selectedHostIdentifierPortNumberPairs(), Pairs{*c.chosen}) << c.host;
        } else {
            ASSERT_TRUE(problem) << c.host;
            EXPECT_FALSE(problem->empty()) << c.host;
            EXPECT_EQ(model.selectedHostIdentifierPortNumberPairs(), before) << c.host;
        }
    }
    EXPECT_EQ(model.selectTypedHost("127.0.0.1:44137", "4000"),
              "two ports are given: 44137 with the host, 4000 as the port");
}

TEST_F(RemoteConnectPanelModelTest, AListWithComputersIsChosenInOrderAndAnEmptyOneChangesNothing) {
    const auto office = list("Office", {{"b.local", 4000}, {"a.local", 37037}});
    const auto empty = list("Empty", {});
    model.selectTypedHost("before", "1");
    EXPECT_FALSE(model.connectComputerList(*empty));
    EXPECT_EQ(model.selectedHostIdentifierPortNumberPairs(), (Pairs{{"before", 1}}));
    EXPECT_TRUE(model.connectComputerList(*office));
    EXPECT_EQ(model.selectedHostIdentifierPortNumberPairs(),
              (Pairs{{"b.local", 4000}, {"a.local", 37037}}));
}

TEST_F(RemoteConnectPanelModelTest, TheAddButtonFollowsTheSelection) {
    const auto office = list("Office", {{"a.local", 4000}});
    const auto lab = list("Lab", {});
    const auto& computer = (*office->members())[0];
    const auto orphan = ComputerListPresentationNode::computer("alone", 1);
    struct Case {
        const char* what;
        std::vector<RemoteConnectPanelModel::OutlineRow> selected;
        const char* addedName; // none: refused
        ComputerListPresentationNode* addedTo;
    } cases[] = {
        {"nothing", {}, "New List", nullptr},
        {"a collapsed list", {{office, false}}, "New List 2", nullptr},
        {"an expanded list", {{office, true}}, "New Computer", office.get()},
        {"a computer", {{computer, false}}, "New Computer 2", office.get()},
        {"two lists", {{office, true}, {lab, true}}, "New List 3", nullptr},
        {"a computer without list", {{orphan, false}}, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const auto added = model.addListObject(c.selected);
        if (!c.addedName) {
            EXPECT_EQ(added, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(added, nullptr) << c.what;
        EXPECT_EQ(added->name(), c.addedName) << c.what;
        EXPECT_EQ(added->parent(), c.addedTo) << c.what;
        EXPECT_EQ(added->isLeaf(), c.addedTo != nullptr) << c.what;
        if (c.addedTo) {
            EXPECT_EQ(added->portNumber(), 37037) << c.what;
        }
    }
    EXPECT_EQ(model.computerListNodes().size(), 5U);
}

TEST_F(RemoteConnectPanelModelTest, TransferAddsResolvedServicesByHostNameOnceEach) {
    EXPECT_TRUE(RemoteConnectPanelModel::transferEnabled(1, 1));
    EXPECT_TRUE(RemoteConnectPanelModel::transferEnabled(3, 1));
    EXPECT_FALSE(RemoteConnectPanelModel::transferEnabled(0, 1));
    EXPECT_FALSE(RemoteConnectPanelModel::transferEnabled(2, 0));
    EXPECT_FALSE(RemoteConnectPanelModel::transferEnabled(2, 2));

    const auto office = list("Office", {{"mini.local", 4000}});
    std::vector<const KTRRemoteNetService*> all;
    for (const auto& service : found) {
        all.push_back(&service);
    }
    // Through the list's computer: into its list. mini.local is there already.
    model.transferSelectedServicesIntoComputerList(all, *(*office->members())[0]);
    EXPECT_EQ(ComputerLists::hostPortPairsOfList(*office),
              (Pairs{{"mini.local", 4000}, {"macpro.local", 4100}, {"192.0.2.11", 0}}));
    const auto lab = list("Lab", {});
    model.transferSelectedServicesIntoComputerList({&found[0]}, *lab);
    EXPECT_EQ(ComputerLists::hostPortPairsOfList(*lab), (Pairs{{"macpro.local", 4100}}));
}

TEST_F(RemoteConnectPanelModelTest, ANameIsCheckedAgainstItsOwnContainer) {
    const auto office = list("Office", {{"a.local", 1}, {"b.local", 1}});
    const auto lab = list("Lab", {{"c.local", 1}});
    const auto& b = *(*office->members())[1];
    const auto& c = *(*lab->members())[0];
    EXPECT_EQ(model.validateName(b, "a.local")->code, 2);
    EXPECT_FALSE(model.validateName(c, "a.local"));
    EXPECT_EQ(model.validateName(*lab, "Office")->code, 2);
    EXPECT_FALSE(model.validateName(*lab, "a.local"));
    const auto empty = model.validateName(*lab, "");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->code, 1);
    EXPECT_EQ(empty->description, "The name must not be empty.");
}

TEST_F(RemoteConnectPanelModelTest, TheDelimiterAndDetailTitleChangeOnlyTogether) {
    EXPECT_EQ(model.detailDelimiter(), ":");
    EXPECT_EQ(model.localizedDetailName(), "Detail");
    model.setNameDetailDelimiter("", "Serial Number");
    model.setNameDetailDelimiter("#", "");
    EXPECT_EQ(model.detailDelimiter(), ":");
    EXPECT_EQ(model.localizedDetailName(), "Detail");
    model.setNameDetailDelimiter("#", "Serial Number");
    EXPECT_EQ(model.detailDelimiter(), "#");
    EXPECT_EQ(model.localizedDetailName(), "Serial Number");
    // A service type is needed for the default port to change.
    model.setServiceName("", 80);
    EXPECT_EQ(model.serviceName(), "_ondaranet._tcp.");
    EXPECT_EQ(model.serviceDefaultPort(), 37037);
    // New computers of the sheet take the service's port.
    auto& lists = model.computerLists();
    EXPECT_EQ(lists.addNewComputerAsChildOfListNode(*lists.addNewComputerListNode())->portNumber(),
              37037);
}

} // namespace
