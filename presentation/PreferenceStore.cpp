#include "presentation/PreferenceStore.h"

namespace ondara {

PreferenceStore::PreferenceStore(std::filesystem::path folder, platform::AtomicFileWriter writer)
    : folder_(std::move(folder)), writer_(std::move(writer)) {}

std::filesystem::path PreferenceStore::defaultFolder(const platform::UserFolders& folders) {
    return folders.configHome / "ondara";
}

bool PreferenceStore::isValidDomainName(std::string_view name) {
    return !name.empty() && name.size() <= 200 && name.front() != '.' &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::optional<std::string>
PreferenceStore::masterDomainForBundleIdentifier(std::string_view bundleIdentifier) {
    constexpr std::string_view kSuffix = ".lite";
    if (!bundleIdentifier.ends_with(kSuffix)) {
        return std::nullopt;
    }
    const auto domain = bundleIdentifier.substr(0, bundleIdentifier.find(kSuffix));
    if (domain.empty()) {
        return std::nullopt;
    }
    return std::string(domain);
}

std::filesystem::path PreferenceStore::fileOfDomain(std::string_view name) const {
    return folder_ / (std::string(name) + ".plist");
}

std::shared_ptr<PreferenceDomain> PreferenceStore::domain(std::string_view name) {
    if (!isValidDomainName(name)) {
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    auto found = domains_.find(name);
    if (found == domains_.end()) {
        found = domains_
                    .emplace(std::string(name), std::make_shared<PreferenceDomain>(
                                                    std::string(name), fileOfDomain(name), writer_))
                    .first;
    }
    return found->second;
}

} // namespace ondara
