#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <cstdlib>
#include <memory>

#include "app/qt/TrayIcons.h"
#include "tests/support/OffscreenApplication.h"

// The tray's icons, drawn without a display (Qt's offscreen platform).
namespace {

using ondara::app::paintReadingIcon;
using ondara::app::paintStatusIcon;
using ondara::app::readingIconText;

class TrayIconsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        application_ = ondara::test::makeOffscreenApplication<QGuiApplication>();
    }
    static void TearDownTestSuite() { application_.reset(); }

    struct Ink {
        int red = 0;
        int blue = 0;
        int white = 0;
        int top = 1000;
        int bottom = -1;
        int height() const { return bottom < top ? 0 : bottom - top + 1; }
    };
    // Strongly red, blue and white opaque pixels, and the rows that hold red or blue.
    static Ink ink(const QImage& image) {
        Ink found;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() < 200) {
                    continue;
                }
                const bool red = pixel.red() > 150 && pixel.green() < 90 && pixel.blue() < 90;
                const bool blue = pixel.blue() > 150 && pixel.red() < 90 && pixel.green() < 90;
                found.red += red;
                found.blue += blue;
                found.white += pixel.red() > 230 && pixel.green() > 230 && pixel.blue() > 230;
                if (red || blue) {
                    found.top = std::min(found.top, y);
                    found.bottom = std::max(found.bottom, y);
                }
            }
        }
        return found;
    }

    static std::unique_ptr<QGuiApplication> application_;
};

std::unique_ptr<QGuiApplication> TrayIconsTest::application_;

TEST_F(TrayIconsTest, AnIconShowsTheNumberOfItsReading) {
    const struct {
        const char* text;
        bool hasValue;
        bool temperature;
        const char* shown;
    } cases[] = {
        {"48C", true, true, "48°"},
        {"48.5C", true, true, "48.5°"},
        {"45.0C/113.0F", true, true, "45.0°"},
        {"-5C", true, true, "-5°"},
        {"800 rpm", true, false, "800"},
        {"1,250 V", true, false, "1,250"},
        {"---", true, false, "---"},
        {"", false, true, "–"},
    };
    for (const auto& each : cases) {
        TitleReading reading;
        reading.text = each.text;
        reading.hasValue = each.hasValue;
        reading.isTemperature = each.temperature;
        EXPECT_EQ(readingIconText(reading).toStdString(), each.shown) << each.text;
    }
}

TEST_F(TrayIconsTest, DigitsAreLargeAndTooLongNumbersShortenedNotSqueezed) {
    for (const int side : {22, 32}) {
        for (const char* text : {"48°", "100°", "48.5°", "-12.75", "1250", "10250"}) {
            const QImage image = paintReadingIcon(QString::fromUtf8(text), Qt::red, side);
            ASSERT_EQ(image.size(), QSize(side, side));
            const Ink found = ink(image);
            EXPECT_EQ(found.blue, 0);
            // Digits at least a third of the icon high, as tall as a panel's text.
            EXPECT_GE(found.height(), side / 3) << text << " at " << side;
            EXPECT_GT(found.red, side) << text << " at " << side;
        }
    }
}

TEST_F(TrayIconsTest, TheStatusIconCarriesTheFirstReadingsColourOrTheAlert) {
    const Ink blue = ink(paintStatusIcon(QColor(Qt::blue), false, 22));
    EXPECT_GT(blue.blue, 10);
    EXPECT_EQ(blue.red, 0);
    const Ink plain = ink(paintStatusIcon(std::nullopt, false, 22));
    EXPECT_GT(plain.red, 10);
    EXPECT_EQ(plain.blue, 0);
    // An alert overrides the colour: red, with a white mark.
    const Ink alert = ink(paintStatusIcon(QColor(Qt::blue), true, 22));
    EXPECT_GT(alert.red, 100);
    EXPECT_GT(alert.white, 10);
    EXPECT_EQ(alert.blue, 0);
}

} // namespace
