#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/AtomicFile.h"
#include "presentation/PreferenceDomain.h"

namespace ondara {

// The user's named preference domains: one property-list file per domain,
// "<folder>/<domain>.plist". Hands out one PreferenceDomain per name.
class PreferenceStore {
  public:
    // Its domains are saved through `writer`.
    explicit PreferenceStore(std::filesystem::path folder,
                             platform::AtomicFileWriter writer = platform::AtomicFileWriter());

    // $XDG_CONFIG_HOME/ondara, or ~/.config/ondara when that is not set.
    static std::filesystem::path defaultFolder();
    // A domain name is one file name: not empty, no "/", not hidden.
    static bool isValidDomainName(std::string_view name);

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
