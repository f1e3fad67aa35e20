#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/PropertyList.h"
#include "presentation/PreferenceDomain.h"
#include "presentation/PreferenceDomainWatcher.h"
#include "presentation/PreferenceStore.h"
#include "tests/presentation/PreferenceFolder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MisbehavingSystemCalls.h"

namespace {

using ondara::PreferenceDomain;
using ondara::PreferenceDomainWatcher;
using ondara::PreferenceStore;
using ondara::platform::Dictionary;
using ondara::platform::Value;
using ondara::test::kMasterDomain;
using ondara::test::PreferenceFolder;
using ondara::test::xmlDomain;

std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(PreferenceStore, DomainNamesAreFileNames) {
    PreferenceStore store("/nowhere");
    EXPECT_EQ(store.fileOfDomain("org.ondara.Ondara"), "/nowhere/org.ondara.Ondara.plist");
    for (const char* invalid : {"", "../org.ondara", "a/b", ".hidden", ".."}) {
        EXPECT_FALSE(store.domain(invalid)) << invalid;
    }
    EXPECT_TRUE(store.domain("org.ondara.Ondara"));
    EXPECT_EQ(store.domain("org.ondara.Ondara"), store.domain("org.ondara.Ondara"))
        << "one object per domain";
}

TEST(PreferenceDomain, ReadsXMLAndBinaryDocuments) {
    for (const char* fixture : {"full.xml.plist", "full.binary.plist"}) {
        PreferenceDomain domain("full", ondara::test::sourcePath(
                                            std::string("tests/presentation/fixtures/") + fixture));
        EXPECT_EQ(domain.objectForKey("UpdateInterval"), Value::integer(7)) << fixture;
        EXPECT_EQ(domain.objectForKey("ActiveRemoteConnections"),
                  Value(ondara::platform::Array{Value("C02.XK\\1")}))
            << fixture;
        EXPECT_FALSE(domain.objectForKey("NoSuchKey")) << fixture;
    }
    PreferenceDomain missing("missing", "/nonexistent/missing.plist");
    EXPECT_FALSE(missing.objectForKey("UpdateInterval"));
    EXPECT_TRUE(missing.dictionaryRepresentation().empty());
}

TEST(PreferenceDomain, ChangesAreWrittenAtomicallyAndMergedWithOtherWriters) {
    PreferenceFolder folder;
    folder.write(
        xmlDomain("<key>Theirs</key><integer>1</integer><key>Shared</key><string>old</string>"));
    const auto domain = folder.store->domain(kMasterDomain);
    EXPECT_EQ(domain->objectForKey("Shared"), Value("old"));

    domain->setObject("Shared", Value("new"));
    domain->setObject("Ours", Value::real(0.1));
    domain->setObject("Negative", Value::integer(-42));
    domain->removeObjectForKey("Gone");
    EXPECT_EQ(domain->objectForKey("Shared"), Value("new")) << "unsaved changes are seen at once";
    // Another program changes the file before this one saves.
    folder.write(xmlDomain("<key>Theirs</key><integer>2</integer><key>Gone</key><true/>"));
    ASSERT_TRUE(domain->synchronize());

    const auto written = PreferenceDomain("check", folder.domainFile()).dictionaryRepresentation();
    EXPECT_EQ(written, (Dictionary{{"Theirs", Value::integer(2)},
                                   {"Shared", Value("new")},
                                   {"Ours", Value::real(0.1)},
                                   {"Negative", Value::integer(-42)}}));
    EXPECT_EQ(filesIn(folder.path()),
              std::vector<std::string>{std::string(kMasterDomain) + ".plist"})
        << "no temporary file is left behind";
    struct stat status {};
    ASSERT_EQ(::stat(folder.domainFile().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);

    // Written again by someone else: the domain reads the new content.
    folder.write(xmlDomain("<key>Theirs</key><integer>3</integer>"));
    EXPECT_EQ(domain->objectForKey("Theirs"), Value::integer(3));
    EXPECT_FALSE(domain->objectForKey("Ours"));
}

TEST(PreferenceDomain, ASaveThatFailsSaysWhyAndKeepsTheChanges) {
    PreferenceFolder folder;
    std::ofstream(folder.path() / "file") << "not a folder";
    struct Case {
        std::filesystem::path file;
        const char* failingCall; // through the system-call seam; none: for real
        int error;
        std::errc expected;
    };
    const Case cases[] = {
        {folder.path() / "file" / "d.plist", nullptr, 0, std::errc::not_a_directory},
        {folder.domainFile(), "write", ENOSPC, std::errc::no_space_on_device},
        {folder.domainFile(), "mkostemp", EACCES, std::errc::permission_denied},
    };
    for (const auto& c : cases) {
        auto calls = std::make_shared<ondara::test::MisbehavingSystemCalls>();
        if (c.failingCall) {
            calls->failingCalls[c.failingCall] = c.error;
        }
        PreferenceDomain domain("d", c.file, ondara::platform::AtomicFileWriter(calls));
        ondara::test::LogCapture log;
        domain.setObject("Key", Value(true));
        const auto saved = domain.synchronize();
        EXPECT_EQ(saved.error, c.expected) << c.file << ": " << saved.error.message();
        EXPECT_TRUE(log.contains("PreferenceDomain: could not write " + c.file.string() + " (" +
                                 saved.error.message() + ")"))
            << c.file;
        EXPECT_EQ(domain.objectForKey("Key"), Value(true)) << "the change waits for the next try";
    }
}

TEST(PreferenceDomain, DamagedAndStrangeFilesReadAsEmpty) {
    PreferenceFolder folder;
    const auto file = folder.domainFile();
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* logged;
    };
    const Case cases[] = {
        {"not a property list", [&] { folder.write("settings = yes"); }, "holds no settings"},
        {"an empty file", [&] { folder.write(""); }, "holds no settings"},
        {"a root that is no dictionary", [&] { folder.write("<plist><array/></plist>"); },
         "its root is no dictionary"},
        {"a binary text with a zero character",
         [&] {
             std::filesystem::copy_file(
                 ondara::test::sourcePath("tests/presentation/fixtures/missing.plist"), file,
                 std::filesystem::copy_options::overwrite_existing);
             std::fstream patch(file, std::ios::in | std::ios::out | std::ios::binary);
             patch.seekp(
                 16); // inside the key "PreferencesVersion", whose length follows its marker
             patch.put('\0');
         },
         "zero character"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "is not a regular file"},
        {"a folder", [&] { std::filesystem::create_directory(file); }, "is a directory"},
        {"too large",
         [&] {
             folder.write("");
             std::filesystem::resize_file(file, PreferenceDomain::kMaximumFileSize + 1);
         },
         "is larger than"},
    };
    for (const auto& c : cases) {
        std::error_code error;
        std::filesystem::remove_all(file, error);
        c.make();
        ondara::test::LogCapture log;
        PreferenceDomain domain(kMasterDomain, file);
        EXPECT_TRUE(domain.dictionaryRepresentation().empty()) << c.what;
        EXPECT_FALSE(domain.objectForKey("PreferencesVersion")) << c.what;
        EXPECT_TRUE(log.contains(c.logged)) << c.what;
        EXPECT_EQ(log.lines().size(), 1U) << c.what << ": reported once, not on every read";
    }
}

TEST(PreferenceStore, MasterDomainOfTheBundleIdentifier) {
    struct Case {
        std::string bundleIdentifier;
        std::optional<std::string> domain;
    };
    const Case cases[] = {
        {"org.ondara.Ondara.lite", "org.ondara.Ondara"},
        {"org.ondara.lite.Ondara.lite", "org.ondara"},
        {"org.ondara.Ondara", std::nullopt},
        {"org.ondara.Ondara.lite.x", std::nullopt},
        {".lite", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PreferenceStore::masterDomainForBundleIdentifier(c.bundleIdentifier), c.domain)
            << c.bundleIdentifier;
    }
}

// ---------------------------------------------------------------- Watching

class WatcherTest : public ::testing::Test {
  protected:
    PreferenceFolder folder;
    std::vector<std::string> notified;
    PreferenceDomainWatcher watcher{
        folder.path(), kMasterDomain,
        [this](const std::string& domain) { notified.push_back(domain); }};

    // Events are queued by the system call that causes them, so they wait
    // when it returns: nothing needs to sleep.
    size_t notificationsAfterProcessing() {
        notified.clear();
        watcher.processPendingEvents();
        return notified.size();
    }
};

TEST_F(WatcherTest, ReplacingByRenameIsOneChange) {
    ASSERT_TRUE(watcher.isWatching());
    folder.write(xmlDomain(""));
    ASSERT_EQ(notificationsAfterProcessing(), 1U);
    std::ofstream(folder.path() / "org.ondara.Ondara.plist.new")
        << xmlDomain("<key>A</key><true/>");
    std::filesystem::rename(folder.path() / "org.ondara.Ondara.plist.new", folder.domainFile());
    EXPECT_EQ(notificationsAfterProcessing(), 1U);
    EXPECT_EQ(notified, std::vector<std::string>{kMasterDomain});
    EXPECT_EQ(notificationsAfterProcessing(), 0U) << "nothing more waits";
}

TEST_F(WatcherTest, RewritingInPlaceIsOneChange) {
    folder.write(xmlDomain(""));
    ASSERT_EQ(notificationsAfterProcessing(), 1U);
    {
        std::ofstream rewrite(folder.domainFile(), std::ios::trunc);
        rewrite << xmlDomain("<key>A</key>");
        rewrite.flush();
        rewrite << "<true/>"; // written in two pieces, closed once
    }
    EXPECT_EQ(notificationsAfterProcessing(), 1U);
    EXPECT_EQ(notificationsAfterProcessing(), 0U);
}

TEST_F(WatcherTest, SavingThroughTheDomainIsOneChange) {
    const auto domain = folder.store->domain(kMasterDomain);
    domain->setObject("A", Value(true));
    ASSERT_TRUE(domain->synchronize());
    EXPECT_EQ(notificationsAfterProcessing(), 1U) << "the temporary file and the rename count once";
}

TEST_F(WatcherTest, RemovalIsAChangeAndOtherFilesAreNot) {
    folder.write(xmlDomain(""));
    folder.write(xmlDomain(""), "org.ondara.Other");
    std::ofstream(folder.path() / "org.ondara.Ondara.plist~") << "backup";
    EXPECT_EQ(notificationsAfterProcessing(), 1U);
    std::filesystem::remove(folder.path() / "org.ondara.Other.plist");
    EXPECT_EQ(notificationsAfterProcessing(), 0U);
    std::filesystem::remove(folder.domainFile());
    EXPECT_EQ(notificationsAfterProcessing(), 1U);
}

TEST_F(WatcherTest, ChangesFoundTogetherAreReportedOnce) {
    folder.write(xmlDomain(""));
    folder.write(xmlDomain("<key>A</key><true/>"));
    EXPECT_EQ(notificationsAfterProcessing(), 1U);
}

TEST(PreferenceDomainWatcher, CreatesAMissingFolder) {
    PreferenceFolder folder;
    const auto nested = folder.path() / "config" / "ondara";
    int changes = 0;
    PreferenceDomainWatcher watcher(nested, "d", [&](const std::string&) { ++changes; });
    ASSERT_TRUE(watcher.isWatching());
    EXPECT_GE(watcher.fileDescriptor(), 0);
    std::ofstream(nested / "d.plist") << "x";
    EXPECT_TRUE(watcher.processPendingEvents());
    EXPECT_EQ(changes, 1);
}

} // namespace
