#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppFrontEnd.h"
#include "presentation/MonitorPreferences.h"
#include "presentation/PreferenceDomain.h"

// The remote computers OndaraLite monitors, kept across its starts in its own
// domain (it writes no other), under the keys and in the shapes the full
// edition uses in its own: "ActiveRemoteConnections", the serial numbers of
// the computers to connect again at the next start, and
// "KnownRemoteConnections", how to reach each (its host and port). A
// computer is kept once it is monitored, and let go only when the user
// disconnects it; each change is saved at once, by replacing the file.
class RememberedComputers {
  public:
    // None: nothing is kept. Made at the start, when it reads what the
    // start is to connect.
    explicit RememberedComputers(std::shared_ptr<ondara::PreferenceDomain> applicationDomain);

    // A remote computer is monitored, reached by `host` and `port`.
    void remember(const std::string& serialNumber, const std::string& host, uint16_t port);
    // The user disconnected it: not connected again at the next start.
    void forget(const std::string& serialNumber);

    // The computers to connect at the start, in the order they were kept:
    // those this program kept before it started, or, if it had kept none,
    // those the full edition saved (`fullEdition`: its active serial
    // numbers and known connections).
    std::vector<HostPortPair> computersToReconnect(const MonitorPreferences& fullEdition) const;
    // Whether a computer to connect again is reached by this host and port.
    bool isRemembered(const HostPortPair& host) const;

  private:
    std::optional<std::vector<std::string>> activeSerialNumbers() const;
    void save(const std::vector<std::string>& active,
              const ondara::platform::Dictionary& known) const;

    std::shared_ptr<ondara::PreferenceDomain> domain_;
    std::optional<std::vector<std::string>> activeAtStart_;
};
