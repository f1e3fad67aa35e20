#include "sensors/KTRSensorValueConverter.h"

#include "sensors/StringFormat.h"

double KTRSensorValueConverter::valueForRawSensorValue(int32_t rawValue) const {
    switch (functionType_) {
    case KTRConversionFunctionNone:
        return static_cast<double>(rawValue);
    case KTRConversionFunctionLinear:
        return static_cast<double>(rawValue) * linearFactor_;
    case KTRConversionFunctionScaledOffset: {
        // 32-bit wrap-around arithmetic, exactly as the hardware tables expect it.
        const uint32_t product = uint32_t{mScaling_} * static_cast<uint32_t>(rawValue);
        const uint32_t offset = static_cast<uint32_t>(int32_t{bOffset_})
                                << (static_cast<uint32_t>(shiftValue_) % 32);
        const auto sum = static_cast<int32_t>(product + offset);
        return static_cast<double>(sum) / linearFactor_;
    }
    case KTRConversionFunctionHundredMinusLinear:
        return 100.0 - static_cast<double>(rawValue) * linearFactor_;
    default:
        return 0.0;
    }
}

std::string KTRSensorValueConverter::description() const {
    return ondara::formatString("f: %d l: %f m: %u b: %d s: %d\n", functionType_, linearFactor_,
                                unsigned{mScaling_}, int{bOffset_}, shiftValue_);
}

void KTRSensorValueConverter::encodeWithCoder(ondara::ArchiveWriter& coder) const {
    coder.writeInt32(functionType_);
    coder.writeDouble(linearFactor_);
    coder.writeUInt16(mScaling_);
    coder.writeInt16(bOffset_);
    coder.writeInt32(shiftValue_);
}

KTRSensorValueConverter KTRSensorValueConverter::initWithCoder(ondara::ArchiveReader& coder) {
    KTRSensorValueConverter converter;
    converter.functionType_ = coder.readInt32();
    converter.linearFactor_ = coder.readDouble();
    converter.mScaling_ = coder.readUInt16();
    converter.bOffset_ = coder.readInt16();
    converter.shiftValue_ = coder.readInt32();
    return converter;
}
