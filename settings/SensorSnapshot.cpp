#include "settings/SensorSnapshot.h"

#include <memory>

#include <kj/async-io.h>

#include "client/KTRMonitoringClient.h"
#include "messaging/KTRConnectionThread.h"
#include "messaging/KTRKJRunLoop.h"
#include "messaging/KTRNotificationCenter.h"
#include "sensors/KTRSensorTypes.h"

namespace ondara::settings {

SensorSnapshot::SensorSnapshot(KTRMonitoringClient& client)
    : identification(client.clientIdentification()), remote(client.isRemote()),
      serialNumber(client.machineSerialNumber()), name(client.machineName()) {
    for (const auto& identifier : client.availableSensorIdentifiers()) {
        auto description = client.sensorDescriptionForIdentifier(identifier);
        auto converter = client.sensorValueConverterForIdentifier(identifier);
        if (description && converter) {
            sensors.emplace(identifier, Sensor{std::move(*description), std::move(*converter)});
        }
    }
}

std::optional<SensorSnapshot> SensorSnapshot::ofComputer(std::string_view host, uint16_t port,
                                                         double seconds,
                                                         KTRMonitoringClientOptions options) {
    auto io = kj::setupAsyncIo();
    KTRKJRunLoop runLoop(io);
    KTRConnectionThread connections;
    KTRNotificationCenter center;
    std::optional<SensorSnapshot> snapshot;
    std::unique_ptr<KTRMonitoringClient> client;
    std::vector<KTRNotificationCenter::Observation> observations;
    for (const auto name : {KTRMonitoringClientIsReady, KTRMonitoringClientFailed,
                            KTRMonitoringClientLostConnection}) {
        observations.push_back(
            center.addObserver(std::string(name), nullptr,
                               [&](const KTRNotificationCenter::Notification& notification) {
                                   if (notification.name == KTRMonitoringClientIsReady && client) {
                                       snapshot.emplace(*client);
                                   }
                                   runLoop.stop();
                               }));
    }
    client = KTRMonitoringClient::initForApplicationNamed(host.empty() ? "Ondara" : "", host, port,
                                                          {runLoop, connections, center},
                                                          std::move(options));
    if (!client) {
        return std::nullopt;
    }
    const auto deadline = runLoop.scheduleTimer(seconds, false, [&] { runLoop.stop(); });
    runLoop.run();
    client->shutdown();
    return snapshot;
}

std::vector<std::string> SensorSnapshot::availableSensorIdentifiers() {
    std::vector<std::string> identifiers;
    for (const auto& [identifier, sensor] : sensors) {
        identifiers.push_back(identifier);
    }
    return identifiers;
}

std::optional<KTRSensorDescription>
SensorSnapshot::sensorDescriptionForIdentifier(const std::string& identifier) {
    const auto found = sensors.find(identifier);
    return found != sensors.end() ? std::optional(found->second.description) : std::nullopt;
}

std::optional<KTRSensorValueConverter>
SensorSnapshot::sensorValueConverterForIdentifier(const std::string& identifier) {
    const auto found = sensors.find(identifier);
    return found != sensors.end() ? std::optional(found->second.converter) : std::nullopt;
}

int32_t SensorSnapshot::cachedRawValueWithIdentifier(const std::string&) {
    return KTRNoRawValue;
}

} // namespace ondara::settings
