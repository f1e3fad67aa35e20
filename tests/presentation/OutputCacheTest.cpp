#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "presentation/KTRGauge.h"
#include "presentation/KTRTextAttributeProcessor.h"
#include "presentation/LocalizedNumbers.h"
#include "presentation/OutputCache.h"
#include "presentation/OutputCacheEntry.h"
#include "sensors/Localization.h"
#include "tests/presentation/FakeGaugeDataSource.h"
#include "tests/support/LogCapture.h"

namespace {

using ondara::Color;
using ondara::Font;
using ondara::platform::Dictionary;
using ondara::test::FakeGaugeDataSource;

class OutputCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ondara::removeAllLocalizationTables();
        KTRGauge::setPreferredTemperatureDisplayUnit(0);
        client = std::make_shared<FakeGaugeDataSource>();
        client->addSensor("cpu", "CPU", KTRQuantityTypeTemperature).raw = 45;
        gauge = KTRGauge::initForSensorIdentifier("cpu", client);
    }

    std::shared_ptr<FakeGaugeDataSource> client;
    std::shared_ptr<KTRGauge> gauge;
};

TEST_F(OutputCacheTest, AnEntryTakesValuesOfReadyGaugesOnly) {
    OutputCacheEntry entry;
    EXPECT_FALSE(entry.hasValue());
    EXPECT_EQ(entry.currentValue(), KTRGaugeNoValue);
    EXPECT_EQ(entry.lastSpokenValue(), KTRGaugeNoValue);

    const auto stored = KTRGauge::initForSensorIdentifier("cpu", Dictionary{}, "");
    entry.cacheCurrentValueFromGauge(stored, ".");
    entry.cacheCurrentValueFromGauge(nullptr, ".");
    EXPECT_FALSE(entry.hasValue()) << "a gauge that is not connected gives nothing";

    entry.cacheCurrentValueFromGauge(gauge, ".");
    ASSERT_TRUE(entry.hasValue());
    EXPECT_EQ(entry.currentValue(), 45.0);
    EXPECT_EQ(entry.stringRepresentation(), "45.0C");
    EXPECT_EQ(entry.connectedGauge(), gauge);

    gauge->setEnabled(false);
    entry.cacheCurrentValueFromGauge(gauge, ".");
    EXPECT_TRUE(entry.hasValue());
    EXPECT_EQ(entry.currentValue(), KTRGaugeNoValue);
    EXPECT_EQ(entry.stringRepresentation(), "---") << "disabled, but still ready and connected";

    gauge->setEnabled(true);
    client->sensors["cpu"].raw = 50;
    gauge->connectToClient(nullptr);
    entry.cacheCurrentValueFromGauge(gauge, ".");
    EXPECT_EQ(entry.stringRepresentation(), "---") << "a gauge that went away leaves the last text";
    entry.cacheSpokenValue(12.5);
    EXPECT_EQ(entry.lastSpokenValue(), 12.5);
}

TEST_F(OutputCacheTest, EntryDebugText) {
    OutputCacheEntry entry;
    EXPECT_EQ(entry.description(),
              "value: 2.22507e-308, spoken value: 2.22507e-308, text representation: '(null)', "
              "gauge: (nil) (retain 0)\n");
    entry.cacheCurrentValueFromGauge(gauge, ".");
    EXPECT_NE(entry.description().find(
                  "value: 45, spoken value: 2.22507e-308, text representation: '45.0C', gauge: 0x"),
              std::string::npos)
        << entry.description();
    EXPECT_NE(entry.description().find("(retain 2)"), std::string::npos);
}

TEST_F(OutputCacheTest, TheCacheFollowsTheConnectedSensors) {
    // Its texts are written with the separator it is given.
    OutputCache cache(",");
    const MachinePreferences::GaugeDictionary gauges = {{"cpu", gauge}};
    cache.synchronizeWithIdentifiers({"cpu", "gone"});
    EXPECT_EQ(cache.size(), 2U);
    ondara::test::LogCapture log;
    cache.refresh({"cpu", "gone", "new"}, gauges);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"WARNING: found no gauge object for gone!\n",
                                                     "WARNING: found no gauge object for new!\n"}));
    EXPECT_EQ(cache.entryForIdentifier("cpu")->stringRepresentation(), "45,0C");
    EXPECT_FALSE(cache.entryForIdentifier("gone")->hasValue());

    cache.synchronizeWithIdentifiers({"cpu"});
    EXPECT_EQ(cache.size(), 1U);
    EXPECT_FALSE(cache.entryForIdentifier("gone"));
    EXPECT_TRUE(cache.entryForIdentifier("cpu")->hasValue())
        << "an entry that stays keeps its value";
    log.clear();
    cache.synchronizeWithIdentifiers({});
    cache.refresh({"cpu"}, gauges);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"WARNING: found no cache entry object for cpu!\n"});
}

TEST(KTRTextAttributeProcessor, EachPieceKeepsItsColourAndFont) {
    KTRTextAttributeProcessor text;
    EXPECT_EQ(text.currentColor(), Color::black());
    EXPECT_EQ(text.currentFont(), Font::systemFont(14));

    text.setCurrentColor(Color::red());
    text.appendString("CPU: 45.0C");
    text.setCurrentColor(Color::blue());
    text.setCurrentFont(Font{"Menlo", 11});
    text.appendString(" GPU: 50.0C");
    text.setCurrentColor(std::nullopt);
    text.setCurrentFont(std::nullopt);
    text.appendString(std::nullopt);

    const auto styled = text.attributedString();
    ASSERT_EQ(styled.pieces.size(), 2U);
    EXPECT_EQ(styled.plainText(), "CPU: 45.0C GPU: 50.0C");
    EXPECT_EQ(styled.pieces[0].color, Color::red());
    EXPECT_EQ(styled.pieces[0].font, Font::systemFont(14));
    EXPECT_EQ(styled.pieces[1].color, Color::blue());
    EXPECT_EQ(styled.pieces[1].font, (Font{"Menlo", 11}));
    EXPECT_EQ(styled.pieces[1].paragraphStyle.lineBreakMode, ondara::LineBreakMode::clipping);

    text.deleteContent();
    EXPECT_TRUE(text.attributedString().empty());
    EXPECT_EQ(text.currentColor(), Color::blue()) << "the colour stays";
    EXPECT_EQ(styled.pieces.size(), 2U) << "a text handed out is a copy";
}

} // namespace
