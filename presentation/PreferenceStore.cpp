#include "presentation/PreferenceStore.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace ondara {

PreferenceStore::PreferenceStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path PreferenceStore::defaultFolder() {
    // A relative XDG_CONFIG_HOME is invalid and ignored (XDG Base Directory).
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
        return std::filesystem::path(config) / "ondara";
    }
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const passwd* user = getpwuid(getuid());
        home = user ? user->pw_dir : "/";
    }
    return std::filesystem::path(home) / ".config" / "ondara";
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
        found =
            domains_
                .emplace(std::string(name),
                         std::make_shared<PreferenceDomain>(std::string(name), fileOfDomain(name)))
                .first;
    }
    return found->second;
}

} // namespace ondara
