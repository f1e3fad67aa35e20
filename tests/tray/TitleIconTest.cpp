#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <cstdlib>
#include <memory>

#include "app/qt/TitleIcon.h"
#include "tests/support/OffscreenApplication.h"

// The tray icon's drawing, without a display (Qt's offscreen platform).
namespace {

using ondara::Color;
using ondara::StyledText;

class TitleIconTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        application_ = ondara::test::makeOffscreenApplication<QGuiApplication>();
    }
    static void TearDownTestSuite() { application_.reset(); }

    static StyledText title(std::initializer_list<std::pair<const char*, Color>> pieces) {
        StyledText text;
        for (const auto& [piece, color] : pieces) {
            text.pieces.push_back({piece, color, ondara::Font::systemFont(14), {}});
        }
        return text;
    }
    // Strongly red and strongly blue pixels in rows [top, bottom).
    static std::pair<int, int> colours(const QImage& image, int top, int bottom) {
        int red = 0;
        int blue = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() < 128) {
                    continue;
                }
                red += pixel.red() > 150 && pixel.green() < 90 && pixel.blue() < 90;
                blue += pixel.blue() > 150 && pixel.red() < 90 && pixel.green() < 90;
            }
        }
        return {red, blue};
    }

    static std::unique_ptr<QGuiApplication> application_;
};

std::unique_ptr<QGuiApplication> TitleIconTest::application_;

TEST_F(TitleIconTest, AShortTitleTakesOneRowInItsColours) {
    for (const int side : {22, 32}) {
        const QImage image = ondara::app::paintTitleIcon(title({{"55", Color::red()}}), side);
        ASSERT_EQ(image.size(), QSize(side, side));
        const auto [red, blue] = colours(image, 0, side);
        EXPECT_GT(red, 5) << side;
        EXPECT_EQ(blue, 0) << side;
        // Centred: ink in both halves.
        EXPECT_GT(colours(image, 0, side / 2).first, 0);
        EXPECT_GT(colours(image, side / 2, side).first, 0);
    }
}

TEST_F(TitleIconTest, ATitleTooWideForOneRowTakesTwoSplitBetweenPieces) {
    for (const int side : {22, 32}) {
        const QImage image = ondara::app::paintTitleIcon(
            title({{"CPU: 48.0C", Color::red()}, {" AMB: 21.0C", Color::blue()}}), side);
        const auto [topRed, topBlue] = colours(image, 0, side / 2);
        const auto [bottomRed, bottomBlue] = colours(image, side / 2, side);
        EXPECT_GT(topRed, 5) << side;
        EXPECT_EQ(topBlue, 0) << side;
        EXPECT_GT(bottomBlue, 5) << side;
        EXPECT_EQ(bottomRed, 0) << side;
    }
}

TEST_F(TitleIconTest, AnEmptyTitleIsTransparentAndTheLiteIconIsNot) {
    const QImage empty = ondara::app::paintTitleIcon(StyledText(), 22);
    const QImage icon = ondara::app::paintLiteIcon(22);
    int inkEmpty = 0;
    int inkIcon = 0;
    for (int y = 0; y < 22; ++y) {
        for (int x = 0; x < 22; ++x) {
            inkEmpty += empty.pixelColor(x, y).alpha() > 0;
            inkIcon += icon.pixelColor(x, y).alpha() > 0;
        }
    }
    EXPECT_EQ(inkEmpty, 0);
    EXPECT_GT(inkIcon, 20);
}

} // namespace
