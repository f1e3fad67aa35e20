#include "app/RememberedComputers.h"

#include <algorithm>

#include "presentation/KnownRemoteConnections.h"
#include "presentation/PreferenceValues.h"

namespace {

constexpr const char* kActive = "ActiveRemoteConnections";
constexpr const char* kKnown = "KnownRemoteConnections";

} // namespace

RememberedComputers::RememberedComputers(
    std::shared_ptr<ondara::PreferenceDomain> applicationDomain)
    : domain_(std::move(applicationDomain)), activeAtStart_(activeSerialNumbers()) {}

std::optional<std::vector<std::string>> RememberedComputers::activeSerialNumbers() const {
    const auto stored = domain_ ? domain_->objectForKey(kActive) : std::nullopt;
    return stored ? ondara::preferences::stringArrayValue(*stored) : std::nullopt;
}

void RememberedComputers::save(const std::vector<std::string>& active,
                               const ondara::platform::Dictionary& known) const {
    ondara::platform::Array serials(active.begin(), active.end());
    domain_->setObject(kActive, std::move(serials));
    domain_->setObject(kKnown, known);
    // A failed save is logged by the domain and tried again with the next change.
    domain_->synchronize();
}

void RememberedComputers::remember(const std::string& serialNumber, const std::string& host,
                                   uint16_t port) {
    if (!domain_ || serialNumber.empty() || host.empty()) {
        return;
    }
    auto active = activeSerialNumbers().value_or(std::vector<std::string>());
    const auto storedKnown = domain_->objectForKey(kKnown);
    ondara::platform::Dictionary known;
    if (const auto* table = storedKnown ? storedKnown->asDictionary() : nullptr) {
        known = *table;
    }
    const ondara::platform::Value connection(
        ondara::platform::Array{host, ondara::platform::Value::integer(port)});
    const bool listed = std::find(active.begin(), active.end(), serialNumber) != active.end();
    if (listed && known.contains(serialNumber) && known[serialNumber] == connection) {
        return; // nothing new to save
    }
    if (!listed) {
        active.push_back(serialNumber);
    }
    known[serialNumber] = connection;
    save(active, known);
}

void RememberedComputers::forget(const std::string& serialNumber) {
    auto active = activeSerialNumbers();
    if (!domain_ || !active ||
        std::find(active->begin(), active->end(), serialNumber) == active->end()) {
        return;
    }
    std::erase(*active, serialNumber);
    const auto storedKnown = domain_->objectForKey(kKnown);
    const auto* known = storedKnown ? storedKnown->asDictionary() : nullptr;
    save(*active, known ? *known : ondara::platform::Dictionary());
}

std::vector<HostPortPair>
RememberedComputers::computersToReconnect(const MonitorPreferences& fullEdition) const {
    const auto serials =
        activeAtStart_
            ? *activeAtStart_
            : fullEdition.listOfSerialsToReconnect().value_or(std::vector<std::string>());
    const auto storedKnown = domain_ ? domain_->objectForKey(kKnown) : std::nullopt;
    const auto known = storedKnown ? ondara::knownRemoteConnections(*storedKnown)
                                   : ondara::KnownRemoteConnections();
    std::vector<HostPortPair> computers;
    for (const auto& serial : serials) {
        std::string host;
        uint16_t port = 0;
        if (const auto found = known.find(serial); found != known.end()) {
            computers.push_back(found->second);
        } else if (fullEdition.getHostIdentification(&host, &port, serial)) {
            computers.emplace_back(host, port);
        }
    }
    return computers;
}

bool RememberedComputers::isRemembered(const HostPortPair& host) const {
    const auto active = activeSerialNumbers();
    const auto storedKnown = domain_ ? domain_->objectForKey(kKnown) : std::nullopt;
    if (!active || !storedKnown) {
        return false;
    }
    const auto known = ondara::knownRemoteConnections(*storedKnown);
    return std::any_of(active->begin(), active->end(), [&](const std::string& serial) {
        const auto found = known.find(serial);
        return found != known.end() && found->second == host;
    });
}
