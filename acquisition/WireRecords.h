#pragma once

#include "acquisition/AcquisitionProtocols.capnp.h"
#include "hardware/machine/KTRMachineInfo.h"
#include "sensors/KTRSensorDescription.h"
#include "sensors/KTRSensorValueConverter.h"

// The records that cross a connection by copy, to and from their wire
// structs. Every field travels; what arrives is an independent copy.
namespace ondara::acquisition {

void toWire(const KTRSensorDescription& description, wire::KTRSensorDescription::Builder builder);
KTRSensorDescription sensorDescriptionFromWire(wire::KTRSensorDescription::Reader reader);

void toWire(const KTRSensorValueConverter& converter,
            wire::KTRSensorValueConverter::Builder builder);
KTRSensorValueConverter sensorValueConverterFromWire(wire::KTRSensorValueConverter::Reader reader);

void toWire(const KTRMachineInfo& info, wire::KTRMachineInfo::Builder builder);
KTRMachineInfo machineInfoFromWire(wire::KTRMachineInfo::Reader reader);

} // namespace ondara::acquisition
