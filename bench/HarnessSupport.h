#pragma once

#include <kj/async-io.h>

#include <time.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include "acquisition/KTRDataAcquisitionCenter.h"
#include "acquisition/KTRNetworkVendingConnection.h"
#include "platform/Platform.h"
#include "platform/simulated/SimulatedMachine.h"
#include "sensors/KTRSensorTypes.h"
#include "sensors/SystemLog.h"
#include "tests/support/FakeSensors.h"

// What the harnesses of the acquisition service and the client chain share:
// 100 sensors with constant readings (so that the transport and the chain are
// measured, not the hardware), centers without DNS-SD and power events, and
// the statistics they print.
namespace ondara::bench {

constexpr int kSensors = 100;

// Quiet logs, the simulated MacPro5,1, and the fake sensors in place of the
// families; answers their identifiers.
inline std::vector<std::string> installHundredSensors() {
    setSystemLogSink([](const std::string&) {});
    platform::install(platform::loadSimulatedMachine(std::string(ONDARA_SOURCE_DIR) +
                                                     "/machines/MacPro5,1.plist"));
    KTRSensor::removeAllSensorClassesForTesting();
    std::vector<std::string> identifiers;
    for (int index = 0; index < kSensors; ++index) {
        identifiers.push_back("fake.temperature." + std::to_string(index));
        test::FakeFamily<0>::blueprints.push_back(
            test::FakeSensorBlueprint{identifiers.back(), "SENSOR " + std::to_string(index),
                                      KTRQuantityTypeTemperature, 40 + index % 20});
    }
    KTRSensor::registerSensorClass(test::FakeFamily<0>::family("KTRSMCTemperatureSensor"));
    return identifiers;
}

inline double processCPUSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

inline double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

inline KTRServiceOptions quietOptions() {
    KTRServiceOptions options;
    options.advertisesServices = false;
    options.openPowerEvents = [](kj::AsyncIoContext&, KTRPowerEventHandler) {
        return kj::Maybe<kj::Own<KTRPowerEventSource>>(nullptr);
    };
    return options;
}

// The body of a thread that runs a center in remote operation vended on a
// free loopback port, until `stop` is fulfilled (port 0: nothing vended).
inline void vendingThread(std::promise<uint16_t>& port, std::promise<const kj::Executor*>& executor,
                          kj::Own<kj::PromiseFulfiller<void>>*& stopSlot) {
    auto io = kj::setupAsyncIo();
    KTRServiceContext context(io, quietOptions());
    auto center = kj::heap<KTRDataAcquisitionCenter>(true, "Ondara", context);
    KTRDataAcquisitionCenter& centerObject = *center;
    wire::KTRDataAcquisitionProtocol::Client service = kj::mv(center);
    auto vending = KTRServiceThread::networkConnectionForVendingService(
        centerObject, "bench", "_ondaranet._tcp.", 0, context, "127.0.0.1");
    KJ_IF_MAYBE (opened, vending) {
        port.set_value((*opened)->port());
    } else {
        port.set_value(0);
        return;
    }
    auto stop = kj::newPromiseAndFulfiller<void>();
    stopSlot = &stop.fulfiller;
    executor.set_value(&kj::getCurrentThreadExecutor());
    stop.promise.wait(io.waitScope);
}

} // namespace ondara::bench
