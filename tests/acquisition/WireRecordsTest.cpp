#include <gtest/gtest.h>

#include <capnp/message.h>

#include <cstdint>
#include <string>

#include "acquisition/WireRecords.h"
#include "sensors/SequentialArchive.h"

namespace {

using namespace ondara::acquisition;

// A record whose every field has a value of its own, made from its sequential coding.
template <class Record> Record distinctRecord(void (*fill)(ondara::ArchiveWriter&)) {
    ondara::ArchiveWriter writer;
    fill(writer);
    return ondara::unarchivedRecord<Record>(writer.bytes()).value();
}

TEST(WireRecords, MachineInfoCrossesWithEveryField) {
    const auto info = distinctRecord<KTRMachineInfo>([](ondara::ArchiveWriter& writer) {
        uint32_t next = 1;
        for (int field = 0; field < 3; ++field) {
            writer.writeUInt32(next++);
        }
        for (int field = 0; field < 3; ++field) {
            writer.writeInt32(-int32_t(next++));
        }
        for (int field = 0; field < 4; ++field) {
            writer.writeUInt64(uint64_t(next++) << 33);
        }
        writer.writeInt32(int32_t(next++));
        for (int field = 0; field < 3; ++field) {
            writer.writeUInt64(uint64_t(next++) << 34);
        }
        for (int field = 0; field < 4; ++field) {
            writer.writeUInt32(next++);
        }
        writer.writeChar(1);
        writer.writeUInt64(uint64_t(next++) << 35);
        writer.writeInt32(0x1068);
        for (const char* text :
             {"MacPro5,1", "C07DC1234EUH", "10.6.8", "10.6.8", "10K549", "Darwin 10.8.0", "10.8.0",
              "MP51.007F.B03", "Mac Pro", "00000000-1111-2222-3333-444444444444"}) {
            writer.writeString(std::string(text));
        }
        writer.writeChar(1);
        writer.writeChar(0);
    });
    capnp::MallocMessageBuilder message;
    toWire(info, message.initRoot<ondara::wire::KTRMachineInfo>());
    EXPECT_EQ(machineInfoFromWire(message.getRoot<ondara::wire::KTRMachineInfo>().asReader()),
              info);
    EXPECT_EQ(message.getRoot<ondara::wire::KTRMachineInfo>().getComputerName(), "Mac Pro");
}

TEST(WireRecords, SensorDescriptionKeepsAbsentTextsAbsent) {
    for (const bool withTexts : {true, false}) {
        const auto description = distinctRecord<KTRSensorDescription>(
            withTexts ? +[](ondara::ArchiveWriter& writer) {
                writer.writeString(std::string("smc.temperature.TC0D"));
                writer.writeString(std::string("CPU A DIODE"));
                writer.writeString(std::string(""));
                writer.writeString(std::string("C"));
                writer.writeInt32(2);
                writer.writeInt32(1);
                writer.writeDouble(0.25);
                writer.writeDouble(1.5);
                writer.writeUInt32(0xdeadbeef);
            }
                      : +[](ondara::ArchiveWriter& writer) {
                            for (int text = 0; text < 4; ++text) {
                                writer.writeString(std::nullopt);
                            }
                            writer.writeInt32(-7);
                            writer.writeInt32(9999);
                            writer.writeDouble(-0.5);
                            writer.writeDouble(0.0);
                            writer.writeUInt32(1);
                        });
        capnp::MallocMessageBuilder message;
        toWire(description, message.initRoot<ondara::wire::KTRSensorDescription>());
        const auto reader = message.getRoot<ondara::wire::KTRSensorDescription>().asReader();
        EXPECT_EQ(reader.hasSensorName(), withTexts) << "an empty text is not an absent one";
        EXPECT_EQ(sensorDescriptionFromWire(reader), description);
    }
}

TEST(WireRecords, ValueConverterCrossesWithEveryField) {
    KTRSensorValueConverter converter;
    converter.setConversionFunctionType(KTRConversionFunctionScaledOffset);
    converter.setLinearFactor(0.125);
    converter.setMScaling(65000);
    converter.setBOffset(-1234);
    converter.setShiftValue(-16);
    capnp::MallocMessageBuilder message;
    toWire(converter, message.initRoot<ondara::wire::KTRSensorValueConverter>());
    EXPECT_EQ(sensorValueConverterFromWire(
                  message.getRoot<ondara::wire::KTRSensorValueConverter>().asReader()),
              converter);
}

} // namespace
