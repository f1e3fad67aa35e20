// One update tick of OndaraLite's controller (the clients' configuration
// checks, the output cache, the title and menu, the alert check) with 50
// readings of the local computer: 3 in the title, the rest in the menu, every
// one with an alert limit it stays within. The clients are scripted, so that
// the controller is measured, not the acquisition service; the front end
// only records the status item it is given, as a tray would take it.

#include <benchmark/benchmark.h>

#include <string>

#include "tests/app/AppTestSupport.h"

namespace {

constexpr int kReadings = 50;

void BM_UpdateTick(benchmark::State& state) {
    ondara::test::AppHarness app;
    const int readings = int(state.range(0));
    app.environment.makeClient = [&app, readings](const std::string&, const std::string& host,
                                                  uint16_t port) {
        auto client = std::make_shared<ondara::test::ScriptedClient>(app.center, host, port);
        for (int index = 0; index < readings; ++index) {
            client->addReading("smc.temperature.T" + std::to_string(index),
                               "Sensor " + std::to_string(index), 40 + index % 20);
        }
        app.made.push_back(client);
        return client;
    };
    app.writeDomain("<key>MenuBarValueMode</key><integer>3</integer>"
                    "<key>MenuBarUsesColor</key><true/>");
    app.launchReady();
    auto& preferences = *app.controller->localPreferences();
    for (const auto& [identifier, gauge] : preferences.gaugeDictionary()) {
        gauge->setHighThreshold(90);
        gauge->enableHighThresholdAlert(true);
        preferences.alertTriggerSensorNames().push_back(identifier);
    }

    for (auto _ : state) {
        app.controller->processTimedUpdate();
    }
    state.counters["menu readings"] = double(app.frontEnd.readingItems().size());
    if (!app.frontEnd.alerts.empty()) {
        state.SkipWithError("an alert was raised");
    }
}
BENCHMARK(BM_UpdateTick)->Arg(kReadings)->Unit(benchmark::kMicrosecond);

} // namespace
