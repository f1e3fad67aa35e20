#include <gtest/gtest.h>

#include "app/ComputerLists.h"
#include "tests/presentation/PreferenceFolder.h"

using namespace ondara::test;

namespace {

using Node = ComputerListPresentationNode::Node;

std::vector<std::string> namesOf(const std::vector<Node>& nodes) {
    std::vector<std::string> names;
    for (const auto& node : nodes) {
        names.push_back(node->name());
    }
    return names;
}

class ComputerListsTest : public ::testing::Test {
  protected:
    void SetUp() override { lists.setDefaultPortNumber(37037); }

    PreferenceFolder folder;
    // The application's own domain, not the full edition's.
    std::shared_ptr<ondara::PreferenceDomain> domain = folder.store->domain(kApplicationDomain);
    ComputerLists lists{domain};
};

TEST_F(ComputerListsTest, NewListsAndComputersTakeTheFirstFreeName) {
    lists.addNewComputerListNode();
    lists.addNewComputerListNode();
    const auto third = lists.addNewComputerListNode();
    EXPECT_EQ(namesOf(lists.computerListNodes()),
              (std::vector<std::string>{"New List", "New List 2", "New List 3"}));
    lists.addNewComputerAsChildOfListNode(*third);
    lists.addNewComputerAsChildOfListNode(*third);
    (*third->members())[0]->setName("mini.local");
    const auto added = lists.addNewComputerAsChildOfListNode(*third);
    EXPECT_EQ(added->name(), "New Computer");
    EXPECT_EQ(lists.addNewComputerAsChildOfListNode(*third)->name(), "New Computer 3");
    EXPECT_EQ(added->portNumber(), 37037);
    EXPECT_EQ(added->parent(), third.get());
    EXPECT_TRUE(added->isLeaf());
    EXPECT_FALSE(third->isLeaf());
    EXPECT_EQ(added->presentedPortNumber(), "37037");
    EXPECT_EQ(third->presentedPortNumber(), "");
}

TEST_F(ComputerListsTest, NamesMustBeGivenAndFreeInTheirContainer) {
    const auto office = lists.addNewComputerListNode();
    const auto lab = lists.addNewComputerListNode();
    lists.addComputerWithHostSpecifier("a.local", 37037, *office);
    lists.addComputerWithHostSpecifier("b.local", 37037, *office);
    lists.addComputerWithHostSpecifier("a.local", 4000, *office); // a member of that name exists
    lists.addComputerWithHostSpecifier("c.local", 37037, *lab);
    EXPECT_EQ(office->members()->size(), 2U);
    const auto& b = (*office->members())[1];
    const auto& c = (*lab->members())[0];
    EXPECT_EQ(b->validateName("a.local", *office->members())->code, 2);
    EXPECT_EQ(b->validateName("a.local", *office->members())->description,
              "This name is in use already.");
    EXPECT_FALSE(c->validateName("a.local", *lab->members()));
    EXPECT_EQ(c->validateName("", *lab->members())->code, 1);
    EXPECT_EQ(c->validateName("", *lab->members())->recoverySuggestion,
              "Please specify a valid name.");
    EXPECT_FALSE(c->validateName(std::nullopt, *lab->members()));
    EXPECT_EQ(lab->validateName("New List", lists.computerListNodes())->code, 2);
}

TEST_F(ComputerListsTest, PortsAreKeptBetween1024And65535) {
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {"80", "1024"},     {"70000", "65535"}, {"1024", "1024"},
        {"37037", "37037"}, {"-5", "1024"},     {std::nullopt, std::nullopt}};
    for (auto [value, expected] : cases) {
        ComputerListPresentationNode::validatePresentedPortNumber(value);
        EXPECT_EQ(value, expected);
    }
}

TEST_F(ComputerListsTest, ListsAreStoredInTheApplicationsDomainAndMalformedEntriesSkipped) {
    const auto office = lists.addNewComputerListNode();
    office->setName("Office");
    lists.addComputerWithHostSpecifier("imac.local", 37037, *office);
    lists.addComputerWithHostSpecifier("10.0.0.9", 4000, *office);
    ASSERT_TRUE(lists.writeComputerListsToPreferences());
    EXPECT_TRUE(std::filesystem::exists(folder.domainFile(kApplicationDomain)));
    EXPECT_FALSE(std::filesystem::exists(folder.domainFile(kMasterDomain)));

    ComputerLists again(folder.store->domain(kApplicationDomain));
    again.readComputerListsFromPreferences();
    ASSERT_EQ(namesOf(again.computerListNodes()), std::vector<std::string>{"Office"});
    EXPECT_EQ(
        ComputerLists::hostPortPairsOfList(*again.computerListNodes()[0]),
        (std::vector<std::pair<std::string, uint16_t>>{{"imac.local", 37037}, {"10.0.0.9", 4000}}));

    folder.write(xmlDomain("<key>ComputerLists</key><dict>"
                           "<key>Lab</key><array>"
                           "<array><string>ok.local</string><integer>4000</integer></array>"
                           "<array><string>three</string><integer>1</integer><true/></array>"
                           "<array><integer>4000</integer><string>swapped</string></array>"
                           "<string>no list</string></array>"
                           "<key>Not a list</key><string>x</string></dict>"),
                 kApplicationDomain);
    again.readComputerListsFromPreferences();
    ASSERT_EQ(namesOf(again.computerListNodes()), std::vector<std::string>{"Lab"});
    EXPECT_EQ(namesOf(*again.computerListNodes()[0]->members()),
              std::vector<std::string>{"ok.local"});

    folder.write(xmlDomain("<key>ComputerLists</key><array/>"), kApplicationDomain);
    again.readComputerListsFromPreferences();
    EXPECT_TRUE(again.computerListNodes().empty());
}

} // namespace
