// One refresh of the output cache, as each tick of the tray's timer does it:
// 200 connected gauges of a local and a remote computer (temperatures,
// voltages, fans, loads), each asking its client for the cached reading,
// converting it and formatting its text. Target: at most 200 µs per refresh.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "presentation/KTRGauge.h"
#include "presentation/MachinePreferences.h"
#include "presentation/OutputCache.h"
#include "sensors/KTRTemperatureUnits.h"
#include "sensors/Localization.h"
#include "tests/presentation/FakeGaugeDataSource.h"

namespace {

using ondara::test::FakeGaugeDataSource;

constexpr int kGauges = 200;

struct Scene {
    std::shared_ptr<FakeGaugeDataSource> local = std::make_shared<FakeGaugeDataSource>();
    std::shared_ptr<FakeGaugeDataSource> remote = std::make_shared<FakeGaugeDataSource>();
    MachinePreferences::GaugeDictionary gauges;
    std::vector<std::string> identifiers;
    OutputCache cache;

    explicit Scene(const char* decimalSeparator) : cache(decimalSeparator) {
        ondara::installLocalizationTable(
            "", {{"C", "°C"}, {"F", "°F"}, {"K", " K"}, {"V", "V"}, {"rpm", "rpm"}});
        remote->remote = true;
        remote->identification = "C02\\DXK\\\\1";
        const auto sixteen = ondara::test::linearConverter(1.0 / 65536);
        for (int i = 0; i < kGauges; ++i) {
            auto& client = i % 4 == 3 ? remote : local;
            const std::string number = std::to_string(i);
            const std::string sensor = "sensor." + number;
            switch (i % 5) {
            case 0:
            case 1:
                client->addSensor(sensor, "T" + number, KTRQuantityTypeTemperature).raw =
                    40 + i % 30;
                break;
            case 2:
                client
                    ->addSensor(sensor, "D" + number, KTRQuantityTypeTemperature, "C", 0.0, 0.0,
                                sixteen)
                    .raw = 2981888 + i;
                break;
            case 3:
                client
                    ->addSensor(sensor, "V" + number, KTRQuantityTypeVoltage, "V", 0.0, 0.0,
                                ondara::test::linearConverter(0.001))
                    .raw = 12000 + i;
                break;
            default:
                client->addSensor(sensor, "F" + number, KTRQuantityTypeRevolutionSpeed, "rpm").raw =
                    1800 + i;
            }
            const auto identifier = *KTRGauge::universalGaugeIdentifierForSensorIdentifier(
                sensor, client.get(), client == local);
            gauges.emplace(identifier, KTRGauge::initForSensorIdentifier(sensor, client));
            identifiers.push_back(identifier);
        }
        std::sort(identifiers.begin(), identifiers.end(), [&](const auto& a, const auto& b) {
            return gauges.at(a)->compare(*gauges.at(b)) < 0;
        });
        cache.synchronizeWithIdentifiers(identifiers);
    }
    ~Scene() { ondara::removeAllLocalizationTables(); }
};

void BM_OutputCacheRefresh(benchmark::State& state, int32_t displayUnit,
                           const char* decimalSeparator) {
    KTRGauge::setPreferredTemperatureDisplayUnit(displayUnit);
    Scene scene(decimalSeparator);
    for (auto _ : state) {
        scene.cache.refresh(scene.identifiers, scene.gauges);
        benchmark::DoNotOptimize(scene.cache.entryForIdentifier(scene.identifiers.front()));
    }
    state.counters["gauges"] = kGauges;
    KTRGauge::setPreferredTemperatureDisplayUnit(KTRTemperatureUnitCelsius);
}

double percentile(const std::vector<double>& values, double fraction) {
    auto sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return sorted[static_cast<size_t>(fraction * static_cast<double>(sorted.size() - 1))];
}

void withStatistics(benchmark::internal::Benchmark* benchmark) {
    benchmark->Repetitions(15)
        ->ReportAggregatesOnly(true)
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMicrosecond)
        ->ComputeStatistics("p10", [](const std::vector<double>& v) { return percentile(v, 0.1); })
        ->ComputeStatistics("p90", [](const std::vector<double>& v) { return percentile(v, 0.9); });
}

BENCHMARK_CAPTURE(BM_OutputCacheRefresh, celsius, KTRTemperatureUnitCelsius, ".")
    ->Apply(withStatistics);
BENCHMARK_CAPTURE(BM_OutputCacheRefresh, celsius_and_fahrenheit,
                  KTRTemperatureUnitCelsiusAndFahrenheit, ".")
    ->Apply(withStatistics);
BENCHMARK_CAPTURE(BM_OutputCacheRefresh, fahrenheit_decimal_comma, KTRTemperatureUnitFahrenheit,
                  ",")
    ->Apply(withStatistics);

} // namespace
