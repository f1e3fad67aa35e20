#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/KTRMonitoringClient.h"
#include "presentation/KTRGaugeDataSource.h"

class KTRMonitoringClient;

namespace ondara::settings {

// What a monitoring client told about its computer at one moment: the
// identification, serial number and name, and the description and converter
// of each sensor. The settings need no readings, so the client is shut down
// as soon as the snapshot is taken; gauges made from a snapshot get the
// names, number formats and limits that a live client would give them.
class SensorSnapshot final : public KTRGaugeDataSource {
  public:
    struct Sensor {
        KTRSensorDescription description;
        KTRSensorValueConverter converter;
    };

    SensorSnapshot() = default;
    // Copies everything the client answers now.
    explicit SensorSnapshot(KTRMonitoringClient& client);

    // Starts a monitoring client of this computer (empty host) or of a remote
    // one, waits for it to become ready for at most `seconds` and takes its
    // snapshot; none when it failed or did not become ready in time.
    static std::optional<SensorSnapshot> ofComputer(std::string_view host, uint16_t port,
                                                    double seconds,
                                                    KTRMonitoringClientOptions options = {});

    std::optional<std::string> identification;
    bool remote = false;
    std::optional<std::string> serialNumber;
    std::optional<std::string> name;
    std::map<std::string, Sensor> sensors;

    std::optional<std::string> clientIdentification() const override { return identification; }
    bool isRemote() override { return remote; }
    std::optional<std::string> machineSerialNumber() override { return serialNumber; }
    std::optional<std::string> machineName() override { return name; }
    std::vector<std::string> availableSensorIdentifiers() override;
    std::optional<KTRSensorDescription>
    sensorDescriptionForIdentifier(const std::string& identifier) override;
    std::optional<KTRSensorValueConverter>
    sensorValueConverterForIdentifier(const std::string& identifier) override;
    // A snapshot holds no readings.
    int32_t cachedRawValueWithIdentifier(const std::string&) override;
    void disableLocalAccess(bool, const std::string&) override {}
};

} // namespace ondara::settings
