#include "system/KTRRemoteNetService.h"

#include <algorithm>

#include "sensors/Localization.h"

std::string KTRRemoteNetService::computerName(const std::string& delimiter) const {
    const auto at = name.find(delimiter);
    return at == std::string::npos ? name : name.substr(at + delimiter.size());
}

std::string KTRRemoteNetService::detailString(const std::string& delimiter) const {
    const auto at = name.find(delimiter);
    return at == std::string::npos ? std::string() : name.substr(0, at);
}

std::string KTRRemoteNetService::addressPresentation() const {
    if (!isResolved || addresses.empty()) {
        return std::string();
    }
    return addresses.size() == 1 ? addresses.front() : ondara::localizedString("-multiple-");
}

bool KTRRemoteNetService::hasFailed() const {
    return !paths.empty() && std::all_of(paths.begin(), paths.end(), [](const Path& path) {
        return path.state == Path::State::failed;
    });
}
