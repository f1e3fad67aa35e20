#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "presentation/ColorArchive.h"
#include "presentation/KTRGauge.h"
#include "presentation/LocalizedNumbers.h"
#include "sensors/ClientIdentification.h"
#include "sensors/KTRTemperatureUnits.h"
#include "sensors/Localization.h"
#include "tests/presentation/FakeGaugeDataSource.h"

namespace {

using ondara::Color;
using ondara::platform::Dictionary;
using ondara::platform::Value;
using ondara::test::FakeGaugeDataSource;

// The decimal separators the tests write numbers with.
constexpr std::string_view kPoint = ".";
constexpr std::string_view kComma = ",";

// Every test starts in Celsius, with no translations.
class GaugeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KTRGauge::setPreferredTemperatureDisplayUnit(KTRTemperatureUnitCelsius);
        ondara::removeAllLocalizationTables();
        client = std::make_shared<FakeGaugeDataSource>();
    }
    void TearDown() override {
        KTRGauge::setPreferredTemperatureDisplayUnit(KTRTemperatureUnitCelsius);
        ondara::removeAllLocalizationTables();
    }

    // A gauge of one sensor of the fake client, reading `raw`.
    std::shared_ptr<KTRGauge> gaugeFor(int32_t quantityType, const std::string& unit, int32_t raw,
                                       KTRSensorValueConverter converter = {}) {
        client->addSensor("sensor", "LOCATION", quantityType, unit, 0.0, 0.0, converter).raw = raw;
        return KTRGauge::initForSensorIdentifier("sensor", client);
    }

    std::shared_ptr<FakeGaugeDataSource> client;
};

TEST(ClientIdentification, EncodesFullStopsAndBackslashesReversibly) {
    struct Case {
        std::string serialNumber;
        std::string identification;
    };
    const Case cases[] = {
        {"W8A1B2C3D4E", "W8A1B2C3D4E"},
        {"C02.XK\\1", "C02\\DXK\\\\1"},
        {"..", "\\D\\D"},
        {"\\D", "\\\\D"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ondara::clientIdentifierFromSerialNumber(c.serialNumber), c.identification)
            << c.serialNumber;
        EXPECT_EQ(c.identification.find('.'), std::string::npos);
        EXPECT_EQ(ondara::serialNumberFromClientIdentifier(c.identification), c.serialNumber)
            << c.identification;
    }
    for (const char* invalid : {"A\\x", "A\\", "\\d", "\\"}) {
        EXPECT_FALSE(ondara::serialNumberFromClientIdentifier(invalid)) << invalid;
    }
}

TEST_F(GaugeTest, UniversalIdentifiersOfLocalAndRemoteSensors) {
    client->identification = ondara::clientIdentifierFromSerialNumber("C02.XK\\1");
    EXPECT_EQ(KTRGauge::universalGaugeIdentifierForSensorIdentifier("smc.temperature.TC0D",
                                                                    client.get(), true),
              "smc.temperature.TC0D");
    const auto remote = KTRGauge::universalGaugeIdentifierForSensorIdentifier(
        "smc.temperature.TC0D", client.get(), false);
    EXPECT_EQ(remote, "remote.C02\\DXK\\\\1.smc.temperature.TC0D");
    EXPECT_TRUE(KTRGauge::isUniversalGaugeIdentifierIndicatingRemoteSensor(remote));
    EXPECT_FALSE(
        KTRGauge::isUniversalGaugeIdentifierIndicatingRemoteSensor("smc.temperature.TC0D"));
    EXPECT_FALSE(KTRGauge::isUniversalGaugeIdentifierIndicatingRemoteSensor(std::nullopt));

    std::string sensorIdentifier;
    std::optional<std::string> serialNumber;
    ASSERT_TRUE(KTRGauge::getSensorIdentifier(&sensorIdentifier, &serialNumber, *remote));
    EXPECT_EQ(sensorIdentifier, "smc.temperature.TC0D");
    EXPECT_EQ(serialNumber, "C02.XK\\1");

    EXPECT_FALSE(KTRGauge::universalGaugeIdentifierForSensorIdentifier("", client.get(), true));
    EXPECT_FALSE(KTRGauge::universalGaugeIdentifierForSensorIdentifier("x", nullptr, true));
    client->identification.reset();
    EXPECT_FALSE(KTRGauge::universalGaugeIdentifierForSensorIdentifier("x", client.get(), false))
        << "a client that is not ready has no identification to form a remote identifier from";
}

TEST_F(GaugeTest, UniversalIdentifiersOfEverySensorOfAClient) {
    client->addSensor("smc.temperature.TC0D", "CPU", KTRQuantityTypeTemperature);
    client->addSensor("smart.temperature.disk0", "DISK", KTRQuantityTypeTemperature);
    client->identification = "ABC";
    EXPECT_EQ(KTRGauge::universalGaugeIdentifiersForSensorsOfClient(*client),
              (std::vector<std::string>{"smart.temperature.disk0", "smc.temperature.TC0D"}));
    client->remote = true;
    EXPECT_EQ(KTRGauge::universalGaugeIdentifiersForSensorsOfClient(*client),
              (std::vector<std::string>{"remote.ABC.smart.temperature.disk0",
                                        "remote.ABC.smc.temperature.TC0D"}));
}

TEST(KTRGauge, SplittingRemoteIdentifiers) {
    struct Case {
        std::string identifier;
        bool splits;
        std::string sensorIdentifier;
        std::optional<std::string> serialNumber;
    };
    const Case cases[] = {
        {"remote.ABC.smc.temperature.TC0D", true, "smc.temperature.TC0D", "ABC"},
        {"remote.ABC.", false, "", std::nullopt},
        {"remote.ABC", false, "", std::nullopt},
        {"remote..x", true, "x", ""},
        {"smc.temperature.TC0D", false, "", std::nullopt},
        {"remote.A\\x.sensor", true, "sensor",
         std::nullopt}, // a client identification that does not decode
    };
    for (const auto& c : cases) {
        std::string sensorIdentifier;
        std::optional<std::string> serialNumber;
        EXPECT_EQ(KTRGauge::getSensorIdentifier(&sensorIdentifier, &serialNumber, c.identifier),
                  c.splits)
            << c.identifier;
        EXPECT_EQ(sensorIdentifier, c.sensorIdentifier) << c.identifier;
        EXPECT_EQ(serialNumber, c.serialNumber) << c.identifier;
    }
    EXPECT_TRUE(KTRGauge::getSensorIdentifier(nullptr, nullptr, "remote.ABC.x"))
        << "either output may be left out";
}

TEST(KTRGauge, ClassDefaultsAndSuggestions) {
    EXPECT_EQ(KTRGauge::shortNameSuggestionForName("Ambient"), "AMBIE");
    EXPECT_EQ(KTRGauge::shortNameSuggestionForName("CPU"), "CPU");
    EXPECT_EQ(KTRGauge::shortNameSuggestionForName("cpu a"), "CPU A");
    // Five characters, not bytes, each in capitals where it has one.
    EXPECT_EQ(KTRGauge::shortNameSuggestionForName("Température"), "TEMPÉ");
    EXPECT_EQ(KTRGauge::shortNameSuggestionForName("łódź ſ"), "ŁÓDŹ ");
    EXPECT_EQ(KTRGauge::shortNameSuggestionForName("температура"), "ТЕМПЕ");
    EXPECT_EQ(KTRGauge::shortNameSuggestionForName("θερμασία"), "ΘΕΡΜΑ");
    EXPECT_EQ(KTRGauge::shortNameSuggestionForName("日本語の温度"), "日本語の温");
    EXPECT_FALSE(KTRGauge::shortNameSuggestionForName(std::nullopt));

    struct Case {
        int32_t quantityType;
        int32_t formatTag;
        double low;
        double high;
        std::string_view icon;
        std::string quantityText;
    };
    const Case cases[] = {
        {0, 0, 0, 0, "TUnknown", "unknown"},
        {1, 1, 10, 75, "TTemperature", "Temperature"},
        {2, 4, 1, 13, "TVoltage", "Voltage"},
        {3, 2, 0, 100, "TCurrent", "Current"},
        {4, 1, 0, 10000, "TPower", "Power"},
        {5, 0, 0, 10000, "TCapacity", "Capacity"},
        {6, 0, 100, 10000, "TFan", "Revolution Speed"},
        {7, 1, 0, 100, "TFan", "Pulse Width"},
        {8, 0, 0, 10000, "TLight", "Light"},
        {9, 0, 0, 70, "TLoad", "Load"},
        {10, 1, 1, 0, "TStorage", "Memory or Storage size"},
        {11, 0, 1, 1, "TInfo", "Status information"},
        {12, 0, 0, 0, "TCounter", "Counter"},
        {13, 0, 0, 0, "TFreq", "Frequency"},
        {9999, 0, 0, 0, "TUnknown", "Disconnected"},
        {14, 0, 0, 0, "TUnknown", "unknown"},
        {-1, 0, 0, 0, "TUnknown", "unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KTRGauge::defaultFormatTagForQuantityType(c.quantityType), c.formatTag)
            << c.quantityType;
        EXPECT_EQ(KTRGauge::defaultLowThresholdForQuantityType(c.quantityType), c.low)
            << c.quantityType;
        EXPECT_EQ(KTRGauge::defaultHighThresholdForQuantityType(c.quantityType), c.high)
            << c.quantityType;
        EXPECT_EQ(KTRGauge::iconNameForQuantityType(c.quantityType), c.icon) << c.quantityType;
        EXPECT_EQ(KTRGauge::localizedQuantityTypeForType(c.quantityType), c.quantityText)
            << c.quantityType;
    }
}

TEST_F(GaugeTest, CreationFromAClientDerivesNamesFormatAndLimits) {
    ondara::installLocalizationTable("SensorLocations", {{"TC0D", "CPU Diode"}});
    ondara::installLocalizationTable("", {{"CPU Diode", "Processor Diode"}});
    client->addSensor("smc.temperature.TC0D", "TC0D", KTRQuantityTypeTemperature, "C", 1.0);
    const auto gauge = KTRGauge::initForSensorIdentifier("smc.temperature.TC0D", client);
    ASSERT_TRUE(gauge);
    EXPECT_EQ(gauge->serialNumberOfMachine(), "W8A1B2C3D4E");
    EXPECT_EQ(gauge->presentedLocation(), "CPU Diode");
    EXPECT_EQ(gauge->customName(), "Processor Diode");
    EXPECT_EQ(gauge->shortName(), "PROCE");
    EXPECT_EQ(gauge->spokenName(), "CPU Diode");
    EXPECT_EQ(gauge->formatTag(), 0) << "a precision of exactly 1.0 shows whole numbers";
    EXPECT_EQ(gauge->lowThreshold(), 10);
    EXPECT_EQ(gauge->highThreshold(), 75);
    EXPECT_FALSE(gauge->isEnabledLowThresholdAlert());
    EXPECT_TRUE(gauge->isEnabledHighThresholdAlert());
    EXPECT_TRUE(gauge->isEnabled());
    EXPECT_EQ(gauge->presentationColor(), Color::black());
    EXPECT_TRUE(gauge->isReadyAndConnected());
    EXPECT_EQ(gauge->machineName(), "Test Mac");
    EXPECT_EQ(gauge->sensorName(), "Fake Sensor");
    EXPECT_EQ(gauge->iconForSensorQuantityType(), "TTemperature");

    client->addSensor("voltage", "V", KTRQuantityTypeVoltage, "V", 0.5);
    EXPECT_EQ(KTRGauge::initForSensorIdentifier("voltage", client)->formatTag(), 4)
        << "the quantity's default";
}

TEST_F(GaugeTest, TemperatureLimitsFollowTheDisplayUnitAtCreation) {
    client->addSensor("t", "T", KTRQuantityTypeTemperature);
    client->addSensor("f", "F", KTRQuantityTypeRevolutionSpeed, "rpm");
    struct Case {
        int32_t unit;
        double low;
        double high;
    };
    const Case cases[] = {{0, 10, 75},  {3, 10, 75},         {1, 50, 167},
                          {4, 50, 167}, {2, 283.15, 348.15}, {7, 283.15, 348.15}};
    for (const auto& c : cases) {
        KTRGauge::setPreferredTemperatureDisplayUnit(c.unit);
        const auto gauge = KTRGauge::initForSensorIdentifier("t", client);
        EXPECT_EQ(gauge->lowThreshold(), c.low) << c.unit;
        EXPECT_EQ(gauge->highThreshold(), c.high) << c.unit;
        const auto fan = KTRGauge::initForSensorIdentifier("f", client);
        EXPECT_EQ(fan->lowThreshold(), 100) << "other quantities keep their limits";
        EXPECT_EQ(fan->highThreshold(), 10000);
    }
}

TEST_F(GaugeTest, CreationFailsWithoutWhatTheClientMustSupply) {
    client->addSensor("t", "T", KTRQuantityTypeTemperature);
    EXPECT_FALSE(KTRGauge::initForSensorIdentifier("", client));
    EXPECT_FALSE(KTRGauge::initForSensorIdentifier("t", KTRGauge::Client()));
    EXPECT_FALSE(KTRGauge::initForSensorIdentifier("unknown", client));
    client->serialNumber.reset();
    EXPECT_FALSE(KTRGauge::initForSensorIdentifier("t", client));
}

TEST_F(GaugeTest, ValuesAndTextsOfEveryQuantityAndUnit) {
    ondara::installLocalizationTable(
        "", {{"C", "°C"}, {"F", "°F"}, {"K", " K"}, {"V", "V"}, {"rpm", "rpm"}});
    const auto sixteen = ondara::test::linearConverter(1.0 / 65536);
    struct Case {
        const char* what;
        int32_t quantityType;
        std::string unit;
        int32_t displayUnit;
        int32_t raw;
        KTRSensorValueConverter converter;
        int32_t formatTag;
        double value;
        std::string text;
    };
    const Case cases[] = {
        {"Celsius", 1, "C", 0, 45, {}, 1, 45.0, "45.0°C"},
        {"Fahrenheit", 1, "C", 1, 45, {}, 1, 113.0, "113.0°F"},
        {"Kelvin", 1, "C", 2, 45, {}, 1, KTRCelsiusToKelvin(45), "318.1 K"},
        {"Celsius and Fahrenheit", 1, "C", 3, 45, {}, 1, 45.0, "45.0°C/113.0°F"},
        {"Fahrenheit and Celsius", 1, "C", 4, 45, {}, 1, 113.0, "113.0°F/45.0°C"},
        {"unknown display unit: Celsius without label", 1, "C", 9, 45, {}, 1, 45.0, "45.0"},
        {"16.16 fixed point", 1, "C", 0, 2981888, sixteen, 2, 45.5, "45.50°C"},
        {"below zero", 1, "C", 0, -5, {}, 0, -5.0, "-5°C"},
        {"voltage", 2, "V", 1, 12345, ondara::test::linearConverter(0.001), 4, 12.345, "12.3450 V"},
        {"fan", 6, "rpm", 1, 1800, {}, 0, 1800.0, "1800 rpm"},
        {"frequency", 13, "MHz", 4, 2400, {}, 0, 2400.0, "2400 MHz"},
        {"load", 9, "%", 0, 42, {}, 0, 42.0, "42 %"},
        {"an empty unit", 11, "", 0, 3, {}, 0, 3.0, "3"},
        {"other format tag", 3, "A", 0, 3, ondara::test::linearConverter(0.5), 7, 1.5, "1.5 A"},
        {"negative format tag", 3, "A", 0, 3, ondara::test::linearConverter(0.5), -1, 1.5, "1.5 A"},
        {"large value, %g", 3, "A", 0, 123456789, {}, 5, 123456789.0, "1.23457e+08 A"},
    };
    for (const auto& c : cases) {
        KTRGauge::setPreferredTemperatureDisplayUnit(c.displayUnit);
        const auto gauge = gaugeFor(c.quantityType, c.unit, c.raw, c.converter);
        ASSERT_TRUE(gauge) << c.what;
        gauge->setFormatTag(c.formatTag);
        EXPECT_EQ(gauge->presentationValue(), c.value) << c.what;
        EXPECT_EQ(gauge->localizedValue(kPoint), c.text) << c.what;
    }
}

TEST_F(GaugeTest, EveryQuantityWithItsDefaultDecimalPlaces) {
    KTRGauge::setPreferredTemperatureDisplayUnit(KTRTemperatureUnitFahrenheit);
    const auto tenth = ondara::test::linearConverter(0.1);
    struct Case {
        int32_t quantityType;
        std::string unit;
        std::string text;
    };
    const Case cases[] = {
        {0, "", "12"},      {1, "C", "54.1F"},     {2, "V", "12.3000 V"}, {3, "A", "12.30 A"},
        {4, "W", "12.3 W"}, {5, "%", "12 %"},      {6, "rpm", "12 rpm"},  {7, "%", "12.3 %"},
        {8, "lx", "12 lx"}, {9, "%", "12 %"},      {10, "GB", "12.3 GB"}, {11, "", "12"},
        {12, "", "12"},     {13, "MHz", "12 MHz"}, {9999, "", "12"},      {42, "x", "12 x"},
    };
    for (const auto& c : cases) {
        // A reading of 12.3 (raw 123 in tenths); temperatures in Fahrenheit.
        const auto gauge = gaugeFor(c.quantityType, c.unit, 123, tenth);
        ASSERT_TRUE(gauge) << c.quantityType;
        EXPECT_EQ(gauge->formatTag(), KTRGauge::defaultFormatTagForQuantityType(c.quantityType));
        EXPECT_EQ(gauge->localizedValue(kPoint), c.text) << c.quantityType;
    }
}

TEST_F(GaugeTest, TextsUseTheUsersDecimalSeparator) {
    KTRGauge::setPreferredTemperatureDisplayUnit(KTRTemperatureUnitCelsiusAndFahrenheit);
    const auto gauge = gaugeFor(1, "C", 45);
    EXPECT_EQ(gauge->localizedValue(kComma), "45,0C/113.0F")
        << "the added unit is written without the locale";
    EXPECT_EQ(gauge->spokenStringForPresentationValue(45.5, false), "   45.5")
        << "spoken numbers stay plain";
    KTRGauge::setPreferredTemperatureDisplayUnit(KTRTemperatureUnitCelsius);
    client->addSensor("v", "V", KTRQuantityTypeVoltage, "V").raw = 12;
    const auto voltage = KTRGauge::initForSensorIdentifier("v", client);
    EXPECT_EQ(voltage->localizedValue(kComma), "12,0000 V");
}

TEST_F(GaugeTest, MissingReadingsAndDisabledGauges) {
    const auto gauge = gaugeFor(1, "C", KTRNoRawValue);
    EXPECT_EQ(gauge->presentationValue(), KTRGaugeNoValue);
    EXPECT_EQ(gauge->localizedValue(kPoint), "---");
    EXPECT_EQ(gauge->presentationValueForRawValue(-1), KTRGaugeNoValue);
    EXPECT_EQ(gauge->presentationValueForRawValue(-2), -2.0) << "only -1 means no reading";

    client->sensors["sensor"].raw = 50;
    EXPECT_EQ(gauge->presentationValue(), 50.0);
    gauge->setEnabled(false);
    EXPECT_EQ(gauge->presentationValue(), KTRGaugeNoValue);
    EXPECT_EQ(gauge->localizedValue(kPoint), "---");
    EXPECT_EQ(gauge->localizedPresentationOfPresentationValue(50.0, kPoint), "---");
    EXPECT_EQ(gauge->spokenStringForPresentationValue(50.0, true), "no value");
    EXPECT_EQ(client->disableCalls, (std::vector<std::pair<bool, std::string>>{{true, "sensor"}}));
    gauge->setEnabled(true);
    EXPECT_EQ(client->disableCalls.back(), std::make_pair(false, std::string("sensor")));

    gauge->connectToClient(nullptr);
    EXPECT_FALSE(gauge->isReadyAndConnected());
    EXPECT_FALSE(gauge->valueConverter());
    EXPECT_FALSE(gauge->sensorDescription());
    EXPECT_EQ(gauge->presentationValue(), KTRGaugeNoValue);
    EXPECT_FALSE(gauge->localizedValue(kPoint)) << "no text without client";
    EXPECT_FALSE(gauge->localizedUnit());
    EXPECT_FALSE(gauge->localizedPrecision(kPoint));
    EXPECT_EQ(gauge->sensorQuantityType(), 0);
    EXPECT_EQ(gauge->presentationValueForRawValue(50), KTRGaugeNoValue) << "no converter";
    gauge->setEnabled(false);
    EXPECT_EQ(client->disableCalls.size(), 2U) << "a disconnected gauge tells nobody";
    EXPECT_FALSE(gauge->machineName());
}

TEST_F(GaugeTest, SpokenTexts) {
    const auto gauge = gaugeFor(1, "C", 45);
    gauge->setSpokenName("processor");
    EXPECT_EQ(gauge->spokenStringForPresentationValue(45.25, false), "   45.2");
    EXPECT_EQ(gauge->spokenStringForPresentationValue(45.25, true), "processor:    45.2");
    gauge->setFormatTag(9);
    EXPECT_EQ(gauge->spokenStringForPresentationValue(45.25, true), "processor: 45.25");
}

TEST_F(GaugeTest, PrecisionAndAccuracyTexts) {
    KTRGauge::setPreferredTemperatureDisplayUnit(KTRTemperatureUnitFahrenheit);
    client->addSensor("t", "T", KTRQuantityTypeTemperature, "C", 0.25, 1.5);
    client->addSensor("v", "V", KTRQuantityTypeVoltage, "V", 0.0, 0.0);
    const auto temperature = KTRGauge::initForSensorIdentifier("t", client);
    const auto voltage = KTRGauge::initForSensorIdentifier("v", client);
    EXPECT_EQ(temperature->localizedPrecision(kPoint), "0.2500 C")
        << "in Celsius whatever the display unit";
    EXPECT_EQ(temperature->localizedAccuracy(kPoint), "PLUSMINUS 1.5000 C");
    EXPECT_EQ(voltage->localizedPrecision(kPoint), "unknown");
    EXPECT_EQ(voltage->localizedAccuracy(kPoint), "unknown");

    ondara::installLocalizationTable("", {{"PLUSMINUS %02.4f %@", "± %02.4f %@"}, {"C", "°C"}});
    EXPECT_EQ(temperature->localizedAccuracy(kComma), "± 1,5000 °C");
    ondara::installLocalizationTable("", {{"PLUSMINUS %02.4f %@", "± %s %d"}});
    EXPECT_EQ(temperature->localizedAccuracy(kComma), "PLUSMINUS 1,5000 C")
        << "a translation with other conversions is not used";
}

TEST_F(GaugeTest, DescriptiveTexts) {
    ondara::installLocalizationTable("", {{"physical", "Physical"}});
    const auto gauge = gaugeFor(1, "C", 45);
    EXPECT_EQ(gauge->localizedSensorType(), "Physical");
    EXPECT_EQ(gauge->localizedQuantityType(), "Temperature");
    EXPECT_EQ(gauge->localizedUnit(), "C");
    KTRGauge::setPreferredTemperatureDisplayUnit(9);
    EXPECT_EQ(gauge->localizedUnit(), "") << "no unit key for an unknown display unit";
    EXPECT_EQ(KTRGauge::localizedUnitForUnit(std::nullopt, 1), std::nullopt);
    EXPECT_EQ(KTRGauge::localizedUnitForUnit("V", 2), "V");
}

TEST_F(GaugeTest, ChangingTheUnitOfTemperatureLimits) {
    struct Case {
        int32_t from;
        int32_t to;
        double low;
        double high;
    };
    const Case cases[] = {
        {0, 1, 50, 167},
        {3, 4, 50, 167},
        {0, 2, 283.15, 348.15},
        {1, 0, KTRFahrenheitToCelsius(10), KTRFahrenheitToCelsius(75)},
        {1, 2, KTRFahrenheitToKelvin(10), KTRFahrenheitToKelvin(75)},
        {2, 0, KTRKelvinToCelsius(10), KTRKelvinToCelsius(75)},
        {2, 4, KTRKelvinToFahrenheit(10), KTRKelvinToFahrenheit(75)},
        {0, 3, 10, 75},
        {1, 4, 10, 75},
        {0, 0, 10, 75},
        {0, 8, 10, 75},
    };
    client->addSensor("t", "T", KTRQuantityTypeTemperature);
    for (const auto& c : cases) {
        const auto gauge = KTRGauge::initForSensorIdentifier("t", client);
        gauge->changeTemperatureTriggerUnitFrom(c.from, c.to);
        EXPECT_EQ(gauge->lowThreshold(), c.low) << c.from << " to " << c.to;
        EXPECT_EQ(gauge->highThreshold(), c.high) << c.from << " to " << c.to;
    }
    client->addSensor("v", "V", KTRQuantityTypeVoltage, "V");
    const auto voltage = KTRGauge::initForSensorIdentifier("v", client);
    voltage->changeTemperatureTriggerUnitFrom(0, 1);
    EXPECT_EQ(voltage->highThreshold(), 13) << "only temperatures";
    const auto disconnected = KTRGauge::initForSensorIdentifier("t", client);
    disconnected->connectToClient(nullptr);
    disconnected->changeTemperatureTriggerUnitFrom(0, 1);
    EXPECT_EQ(disconnected->highThreshold(), 75) << "only connected gauges";
}

TEST_F(GaugeTest, OrderingByQuantityThenCustomName) {
    client->addSensor("fan", "F", KTRQuantityTypeRevolutionSpeed, "rpm");
    client->addSensor("b", "B", KTRQuantityTypeTemperature);
    client->addSensor("a", "a", KTRQuantityTypeTemperature);
    const auto fan = KTRGauge::initForSensorIdentifier("fan", client);
    const auto upper = KTRGauge::initForSensorIdentifier("b", client);
    const auto lower = KTRGauge::initForSensorIdentifier("a", client);
    EXPECT_EQ(upper->compare(*fan), -1);
    EXPECT_EQ(fan->compare(*upper), 1);
    EXPECT_EQ(upper->compare(*lower), -1) << "plain comparison: B before a";
    EXPECT_EQ(lower->compare(*lower), 0);
    client->addSensor("unknown", "U", -1, "");
    EXPECT_EQ(KTRGauge::initForSensorIdentifier("unknown", client)->compare(*fan), 1)
        << "types compare unsigned";
}

TEST_F(GaugeTest, StoredSettingsRoundTrip) {
    const auto gauge = gaugeFor(1, "C", 45);
    gauge->setCustomName("CPU");
    gauge->setShortName("C");
    gauge->setSpokenName("processor");
    gauge->setCustomName(std::nullopt);
    gauge->setFormatTag(3);
    gauge->setPresentationColor(Color::deviceRGB(0.5F, 0.25F, 0, 1));
    gauge->setPresentationColor(std::nullopt);
    gauge->enableLowThresholdAlert(true);
    gauge->enableHighThresholdAlert(false);
    gauge->setLowThreshold(-3.5);
    gauge->setHighThreshold(99.125);
    gauge->setEnabled(false);

    const Dictionary stored = gauge->preferenceDictionary();
    EXPECT_EQ(stored.size(), 11U);
    const auto restored = KTRGauge::initForSensorIdentifier("sensor", stored, "LOCAL");
    ASSERT_TRUE(restored);
    EXPECT_FALSE(restored->isReadyAndConnected());
    EXPECT_EQ(restored->serialNumberOfMachine(), "W8A1B2C3D4E");
    EXPECT_EQ(restored->customName(), "CPU");
    EXPECT_EQ(restored->shortName(), "C");
    EXPECT_EQ(restored->spokenName(), "processor");
    EXPECT_EQ(restored->formatTag(), 3);
    EXPECT_EQ(restored->presentationColor(), Color::deviceRGB(0.5F, 0.25F, 0, 1));
    EXPECT_TRUE(restored->isEnabledLowThresholdAlert());
    EXPECT_FALSE(restored->isEnabledHighThresholdAlert());
    EXPECT_EQ(restored->lowThreshold(), -3.5);
    EXPECT_EQ(restored->highThreshold(), 99.125);
    EXPECT_FALSE(restored->isEnabled());
    EXPECT_EQ(restored->preferenceDictionary(), stored);

    restored->connectToClient(client);
    EXPECT_TRUE(restored->isReadyAndConnected());
    EXPECT_EQ(restored->customName(), "CPU") << "connecting keeps the settings";
}

TEST_F(GaugeTest, StoredSettingsWithMissingAndOutOfRangeValues) {
    struct Case {
        const char* what;
        Dictionary stored;
        int32_t formatTag;
        bool enabled;
        std::optional<std::string> spokenName;
        std::string serialNumber;
    };
    const Case cases[] = {
        {"nothing stored", {}, 1, true, std::nullopt, "LOCAL"},
        {"format 9", {{"FormatStyle", Value::integer(9)}}, 4, true, std::nullopt, "LOCAL"},
        {"format -2", {{"FormatStyle", Value::integer(-2)}}, 0, true, std::nullopt, "LOCAL"},
        {"format as text", {{"FormatStyle", Value("2")}}, 2, true, std::nullopt, "LOCAL"},
        {"disabled as a number",
         {{"SensorEnabled", Value::integer(0)}},
         1,
         false,
         std::nullopt,
         "LOCAL"},
        {"custom name stands for the spoken one",
         {{"CustomName", Value("CPU")}, {"MachineSerial", Value("X")}},
         1,
         true,
         "CPU",
         "X"},
        {"colour that is no colour",
         {{"Color", Value(ondara::platform::Data{1, 2, 3})}},
         1,
         true,
         std::nullopt,
         "LOCAL"},
        {"values of other kinds",
         {{"FormatStyle", Value(ondara::platform::Data{})}, {"CustomName", Value::integer(3)}},
         1,
         true,
         std::nullopt,
         "LOCAL"},
    };
    for (const auto& c : cases) {
        const auto gauge = KTRGauge::initForSensorIdentifier("s", c.stored, "LOCAL");
        ASSERT_TRUE(gauge) << c.what;
        EXPECT_EQ(gauge->formatTag(), c.formatTag) << c.what;
        EXPECT_EQ(gauge->isEnabled(), c.enabled) << c.what;
        EXPECT_EQ(gauge->spokenName(), c.spokenName) << c.what;
        EXPECT_EQ(gauge->serialNumberOfMachine(), c.serialNumber) << c.what;
        EXPECT_EQ(gauge->presentationColor(), Color::black()) << c.what;
        EXPECT_EQ(gauge->lowThreshold(), 0.0) << c.what;
        EXPECT_EQ(gauge->highThreshold(), 10000.0) << c.what;
    }
    EXPECT_FALSE(KTRGauge::initForSensorIdentifier("", Dictionary{}, "LOCAL"));
}

TEST_F(GaugeTest, DebugText) {
    const auto gauge =
        KTRGauge::initForSensorIdentifier("s", Dictionary{{"CustomName", Value("CPU")}}, "");
    EXPECT_EQ(gauge->description(),
              "KTRGauge: identifier s machine:  connected: NO sensor description: - custom name: "
              "CPU short name: "
              "(null) speech representation: CPU format: 1 color: NSCalibratedWhiteColorSpace 0 1 "
              "low threshold: "
              "0.000000 active: NO high threshold: 10000.000000 active: YES enabled: YES\n");
    EXPECT_NE(KTRGauge().description().find(" machine: <local> "), std::string::npos);
}

} // namespace
