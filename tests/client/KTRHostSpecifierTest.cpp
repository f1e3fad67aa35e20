#include <gtest/gtest.h>

#include <chrono>

#include "client/KTRHostSpecifier.h"
#include "sensors/Localization.h"
#include "sensors/SequentialArchive.h"
#include "system/KTRHost.h"
#include "tests/client/ResolverFixtures.h"

namespace {

using ondara::ResolverAnswer;
using Strings = std::vector<std::string>;

struct Halves {
    std::string name;
    std::string address;
    friend bool operator==(const Halves&, const Halves&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Halves& halves) {
        return out << "name '" << halves.name << "' address '" << halves.address << "'";
    }
};

Halves halves(const KTRHostSpecifier& specifier) {
    return {specifier.nameRepresentation(), specifier.ipRepresentation()};
}

using KTRHostSpecifierText = ondara::test::ResolverTest;

// No name resolution: the half that the text lacks stays empty.
const ondara::NameService* const kWithoutNameResolution = nullptr;

TEST_F(KTRHostSpecifierText, FourDottedNumbersUpTo255AreAnAddressAndTheRestAName) {
    const std::pair<const char*, Halves> cases[] = {
        {"10.0.1.3", {"", "10.0.1.3"}},
        {"10.0.1.300", {"10.0.1.300", ""}},
        {"255.255.255.255", {"", "255.255.255.255"}},
        {"256.0.0.1", {"256.0.0.1", ""}},
        {"0010.0.0.255", {"", "0010.0.0.255"}},
        // An empty part counts as 0.
        {"10..1.3", {"", "10..1.3"}},
        {"...", {"", "..."}},
        // Forms the address parser takes, but not a specifier.
        {"10.0.1", {"10.0.1", ""}},
        {"1.2.3.4.5", {"1.2.3.4.5", ""}},
        {"0x0a.0.0.1", {"0x0a.0.0.1", ""}},
        {"99999999999999999999.0.0.1", {"99999999999999999999.0.0.1", ""}},
        {"-1.0.0.1", {"-1.0.0.1", ""}},
        {"host.example.com", {"host.example.com", ""}},
        {"::1", {"::1", ""}},
        {"", {"-unknown computer-", "-unknown address-"}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(
            halves(KTRHostSpecifier::hostSpecifierWithIPv4String(text, kWithoutNameResolution)),
            expected)
            << text;
    }
}

TEST_F(KTRHostSpecifierText, TheNameServiceFillsTheMissingHalf) {
    const std::pair<ResolverAnswer, Halves> forAddress[] = {
        {{{"box.example.com", "box"}, {"10.0.1.3"}}, {"box.example.com", "10.0.1.3"}},
        // A name service that knows no name repeats the address.
        {{{"10.0.1.3"}, {"10.0.1.3"}}, {"", "10.0.1.3"}},
        {{}, {"", "10.0.1.3"}},
    };
    for (const auto& [answer, expected] : forAddress) {
        answerWith(answer);
        EXPECT_EQ(halves(KTRHostSpecifier::hostSpecifierWithIPv4String("10.0.1.3", &nameService_)),
                  expected);
    }
    const std::pair<ResolverAnswer, Halves> forName[] = {
        {{{"box"}, {"2001:db8::1", "127.1", "192.0.2.4"}}, {"box", "192.0.2.4"}},
        {{{"box"}, {"2001:db8::1"}}, {"box", "2001:db8::1"}},
        {{{"box"}, {"127.1"}}, {"box", "127.1"}},
        {{}, {"box", ""}},
    };
    for (const auto& [answer, expected] : forName) {
        answerWith(answer);
        EXPECT_EQ(halves(KTRHostSpecifier::hostSpecifierWithIPv4String("box", &nameService_)),
                  expected);
    }
}

TEST_F(KTRHostSpecifierText, ASlowNameServiceLeavesTheHalfEmpty) {
    answerWith({{"box"}, {"192.0.2.4"}}, /*waitsAtGate=*/true);
    for (const auto& [text, expected] :
         {std::pair<const char*, Halves>{"box", {"box", ""}}, {"10.0.1.3", {"", "10.0.1.3"}}}) {
        EXPECT_EQ(halves(whileTheLimitPasses([this, text = text] {
                      return KTRHostSpecifier::hostSpecifierWithIPv4String(text, &nameService_);
                  })),
                  expected);
    }
}

TEST_F(KTRHostSpecifierText, WithoutNameResolutionNobodyIsAsked) {
    useResolver([](const ondara::ResolverQuery&) -> ResolverAnswer {
        ADD_FAILURE() << "the name service was asked";
        return {};
    });
    EXPECT_EQ(halves(KTRHostSpecifier::hostSpecifierWithIPv4String("box", kWithoutNameResolution)),
              (Halves{"box", ""}));
}

TEST(KTRHostSpecifier, FromAHost) {
    EXPECT_FALSE(KTRHostSpecifier::hostSpecifierWithHost(nullptr));
    const std::pair<KTRHost, Halves> cases[] = {
        {KTRHost({"box", "box.example.com"}, {"127.1", "10.0.0.2"}, {"2001:db8::2"}),
         {"box", "10.0.0.2"}},
        {KTRHost({"10.0.0.2", "box"}, {}, {"2001:db8::2"}), {"box", "2001:db8::2"}},
        {KTRHost({"10.0.0.2"}, {"10.0.0.2"}, {}), {"-unknown computer-", "10.0.0.2"}},
        {KTRHost({"box"}, {}, {}), {"box", "-unknown address-"}},
        {KTRHost(), {"-unknown computer-", "-unknown address-"}},
    };
    for (const auto& [host, expected] : cases) {
        EXPECT_EQ(halves(*KTRHostSpecifier::hostSpecifierWithHost(&host)), expected)
            << host.description();
    }
}

TEST(KTRHostSpecifier, UnknownHalvesAreShownInTheUsersLanguage) {
    ondara::installLocalizationTable("", {{"-unknown computer-", "-unbekannter Computer-"},
                                          {"-unknown address-", "-unbekannte Adresse-"}});
    EXPECT_EQ(halves(KTRHostSpecifier::hostSpecifierWithIPv4String("", kWithoutNameResolution)),
              (Halves{"-unbekannter Computer-", "-unbekannte Adresse-"}));
    EXPECT_EQ(halves(KTRHostSpecifier(KTRHost())),
              (Halves{"-unbekannter Computer-", "-unbekannte Adresse-"}));
    ondara::removeAllLocalizationTables();
}

TEST(KTRHostSpecifier, VerboseRepresentationShowsWhatIsThere) {
    const std::pair<KTRHostSpecifier, std::string> cases[] = {
        {{"box", "10.0.0.1"}, "box (10.0.0.1)"},
        {{"", "10.0.0.1"}, "10.0.0.1"},
        {{"box", ""}, "box"},
        {{"", ""}, ""},
    };
    for (const auto& [specifier, verbose] : cases) {
        EXPECT_EQ(specifier.verboseRepresentation(), verbose) << specifier.description();
    }
    EXPECT_EQ(KTRHostSpecifier("box", "10.0.0.1").description(),
              "KTRHostSpecifier: name 'box', IPv4 '10.0.0.1'");
}

TEST(KTRHostSpecifier, EqualWhenTheAddressesAreEqual) {
    EXPECT_EQ(KTRHostSpecifier("box", "10.0.0.1"), KTRHostSpecifier("other", "10.0.0.1"));
    EXPECT_EQ(KTRHostSpecifier("box", ""), KTRHostSpecifier("other", ""));
    EXPECT_NE(KTRHostSpecifier("box", "10.0.0.1"), KTRHostSpecifier("box", "10.0.0.2"));
}

TEST(KTRHostSpecifier, ArchiveHoldsTheNameThenTheAddress) {
    const KTRHostSpecifier original("box.example.com", "192.0.2.4");
    const std::vector<uint8_t> bytes = ondara::archivedBytes(original);
    ondara::ArchiveWriter expected;
    expected.writeString("box.example.com");
    expected.writeString("192.0.2.4");
    EXPECT_EQ(bytes, expected.bytes());

    const auto decoded = ondara::unarchivedRecord<KTRHostSpecifier>(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(halves(*decoded), halves(original));

    // Absent texts decode as empty ones; short or trailing bytes are refused.
    ondara::ArchiveWriter absent;
    absent.writeString(std::nullopt);
    absent.writeString(std::nullopt);
    EXPECT_EQ(halves(*ondara::unarchivedRecord<KTRHostSpecifier>(absent.bytes())), (Halves{}));
    EXPECT_FALSE(
        ondara::unarchivedRecord<KTRHostSpecifier>(std::span(bytes).first(bytes.size() - 1)));
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(ondara::unarchivedRecord<KTRHostSpecifier>(longer));
}

} // namespace
