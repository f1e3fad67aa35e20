#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/AtomicFile.h"
#include "platform/UserFolders.h"
#include "presentation/PreferenceDomain.h"

namespace ondara {

// The user's named preference domains: one property-list file per domain,
// "<folder>/<domain>.plist". Hands out one PreferenceDomain per name.
class PreferenceStore {
  public:
    // Its domains are saved through `writer`.
    explicit PreferenceStore(std::filesystem::path folder,
                             platform::AtomicFileWriter writer = platform::AtomicFileWriter());

    // The folder of the user's domains: <configuration home>/ondara.
    static std::filesystem::path defaultFolder(const platform::UserFolders& folders);
    // A domain name is one file name: not empty, no "/", not hidden.
    static bool isValidDomainName(std::string_view name);
    // OndaraLite's bundle identifier, "<full edition's domain>.lite", and so
    // the name of its own domain: its computer lists and the remote
    // computers it connected.
    static constexpr char kTrayBundleIdentifier[] = "org.ondara.Ondara.lite";

    // The full edition's domain for a program's bundle identifier: the part
    // in front of the first ".lite"; none unless the identifier ends in ".lite".
    static std::optional<std::string>
    masterDomainForBundleIdentifier(std::string_view bundleIdentifier);

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path fileOfDomain(std::string_view name) const;
    // None for a name that is no valid domain name.
    std::shared_ptr<PreferenceDomain> domain(std::string_view name);

  private:
    const std::filesystem::path folder_;
    const platform::AtomicFileWriter writer_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<PreferenceDomain>, std::less<>> domains_;
};

} // namespace ondara
