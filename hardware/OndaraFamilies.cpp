#include "hardware/OndaraFamilies.h"

#include "hardware/intel/KTRZORVAKx86Monitor.h"
#include "hardware/legacy/KTRAnalogDigitalConverter.h"
#include "hardware/legacy/KTRHWElectricalSensor.h"
#include "hardware/legacy/KTRHWFanSensor.h"
#include "hardware/legacy/KTRHWTempDiodeSensor.h"
#include "hardware/legacy/KTRHWTemperatureSensor.h"
#include "hardware/legacy/KTRMDDTemperatureSensor.h"
#include "hardware/legacy/KTRXserveTemperatureSensor.h"
#include "hardware/smart/KTRSMARTTemperatureSensor.h"
#include "hardware/smc/KTRSMCElectricalSensor.h"
#include "hardware/smc/KTRSMCFanSensor.h"
#include "hardware/smc/KTRSMCTemperatureSensor.h"
#include "sensors/KTRSensor.h"

namespace ondara::cli {

// The one place that states which families `ondara` links and in which order it
// asks them: Xserve, diodes, AD7417 converters, older drivers, MDD board,
// S.M.A.R.T., Intel on-die, SMC.
std::vector<KTRSensorFamily> ondaraSensorFamilies() {
    return {
        // families are listed here as they are built
        KTRXserveTemperatureSensor::sensorFamily(), KTRHWTempDiodeSensor::sensorFamily(),
        KTRAnalogDigitalConverter::sensorFamily(),  KTRHWTemperatureSensor::sensorFamily(),
        KTRMDDTemperatureSensor::sensorFamily(),    KTRSMARTTemperatureSensor::sensorFamily(),
        KTRZORVAKx86Monitor::sensorFamily(),        KTRSMCTemperatureSensor::sensorFamily(),
    };
}

std::vector<KTRSensorFamily> monitorSensorFamilies() {
    auto families = ondaraSensorFamilies();
    for (const auto& family :
         {KTRSMCFanSensor::sensorFamily(), KTRSMCElectricalSensor::sensorFamily(),
          KTRHWFanSensor::sensorFamily(), KTRHWElectricalSensor::sensorFamily()}) {
        families.push_back(family);
    }
    return families;
}

namespace {

void registerOnce(const std::vector<KTRSensorFamily>& families) {
    static const bool registered = [&families] {
        for (const KTRSensorFamily& family : families) {
            KTRSensor::registerSensorClass(family);
        }
        return true;
    }();
    (void)registered;
}

} // namespace

void registerOndaraSensorFamilies() {
    registerOnce(ondaraSensorFamilies());
}

void registerMonitorSensorFamilies() {
    registerOnce(monitorSensorFamilies());
}

} // namespace ondara::cli
