#include "app/qt/TrayIcons.h"

#include "qtsupport/QtText.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <cmath>

namespace ondara::app {

namespace {

// Digits smaller than this share of the icon's side are hard to read: a
// number is shortened first. Narrowing the digits a little is fine; more is
// what made titles squeezed into an icon unreadable.
constexpr double kSmallestDigits = 0.55;
constexpr double kLargestDigits = 0.8;
constexpr double kNarrowest = 0.8;

QFont digitFont(double pixelSize) {
    QFont font;
    font.setBold(true); // thin strokes vanish at tray sizes
    font.setPixelSize(std::max(1, int(pixelSize)));
    return font;
}

// The largest font of at most `largest` pixels in which `text`, narrowed to
// at most kNarrowest, fits `side`.
double fittingSize(const QString& text, double side, double largest) {
    double size = largest;
    while (size > 1 &&
           QFontMetricsF(digitFont(size)).horizontalAdvance(text) * kNarrowest > side - 1) {
        size -= 1;
    }
    return size;
}

// The same reading, shorter: without decimals, without the degree sign,
// then in thousands. The text itself when nothing shortens it.
QString shortened(const QString& text) {
    const QChar degree(0x00B0);
    const bool decimals = text.contains('.') || text.contains(',');
    QString number = text;
    if (number.endsWith(degree) && !decimals) {
        number.chop(1);
        return number;
    }
    const bool degrees = number.endsWith(degree);
    if (degrees) {
        number.chop(1);
    }
    bool ok = false;
    const double value = QString(number).replace(',', '.').toDouble(&ok);
    if (!ok) {
        return text;
    }
    QString result;
    if (decimals) {
        result = QString::number(std::round(value), 'f', 0);
    } else if (std::fabs(value) >= 1000) {
        // Tenths of thousands below ten thousand, rounded half away from zero.
        result = std::fabs(value) < 9950
                     ? QString::number(std::round(value / 100) / 10, 'f', 1) + "k"
                     : QString::number(std::round(value / 1000), 'f', 0) + "k";
    } else {
        return text;
    }
    return degrees ? result + degree : result;
}

} // namespace

QString readingIconText(const TitleReading& reading) {
    if (!reading.hasValue) {
        return QString(QChar(0x2013));
    }
    const QString text = qtText(reading.text).trimmed();
    qsizetype end = 0;
    if (end < text.size() && (text[end] == '-' || text[end] == '+')) {
        ++end;
    }
    bool digits = false;
    bool separator = false;
    for (; end < text.size(); ++end) {
        const QChar c = text[end];
        if (c.isDigit()) {
            digits = true;
        } else if ((c == '.' || c == ',') && !separator && end + 1 < text.size() &&
                   text[end + 1].isDigit()) {
            separator = true;
        } else {
            break;
        }
    }
    if (!digits) {
        return text.isEmpty() ? QString(QChar(0x2013)) : text.left(4);
    }
    QString number = text.left(end);
    if (reading.isTemperature) {
        number += QChar(0x00B0);
    }
    return number;
}

QString fittedReadingText(const QString& text, int side) {
    QString shown = text;
    while (fittingSize(shown, side, side * kLargestDigits) < side * kSmallestDigits) {
        const QString shorter = shortened(shown);
        if (shorter == shown) {
            break;
        }
        shown = shorter;
    }
    return shown;
}

QImage paintReadingIcon(const QString& text, const QColor& color, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (text.isEmpty()) {
        return image;
    }
    const QString shown = fittedReadingText(text, side);
    const double size = fittingSize(shown, side, side * kLargestDigits);
    const QFont font = digitFont(size);
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(shown);
    const double narrowing = std::min(1.0, (side - 1) / width);
    QPainterPath path;
    path.addText(QPointF(0, 0), font, shown);
    QTransform place;
    place.translate((side - width * narrowing) / 2, (side + metrics.capHeight()) / 2);
    place.scale(narrowing, 1.0);
    path = place.map(path);
    // Plain digits: an outline in another colour thins the strokes.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, color);
    return image;
}

QImage paintStatusIcon(const std::optional<QColor>& fill, bool alert, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double unit = side / 16.0;
    if (alert) {
        // A red disc with an exclamation mark: seen at a glance in any panel.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(210, 30, 30));
        painter.drawEllipse(QRectF(unit, unit, 14 * unit, 14 * unit));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(7 * unit, 3.5 * unit, 2 * unit, 6.5 * unit), unit, unit);
        painter.drawEllipse(QRectF(7 * unit, 11 * unit, 2 * unit, 2 * unit));
        return image;
    }
    const QColor liquid = fill.value_or(QColor(210, 30, 30));
    // A thermometer: a stem and a bulb, filled to the middle.
    painter.setPen(QPen(QColor(60, 60, 60), unit));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(6.5 * unit, 1.5 * unit, 3 * unit, 10 * unit), 1.5 * unit,
                            1.5 * unit);
    painter.setBrush(liquid);
    painter.drawEllipse(QRectF(5 * unit, 9.5 * unit, 6 * unit, 6 * unit));
    painter.setPen(Qt::NoPen);
    painter.drawRect(QRectF(7.3 * unit, 6 * unit, 1.4 * unit, 5 * unit));
    return image;
}

QImage paintLiteIcon(int side) {
    return paintStatusIcon(std::nullopt, false, side);
}

QColor qtColor(const Color& color) {
    const RGBA rgba = color.rgba();
    return QColor::fromRgbF(rgba.red, rgba.green, rgba.blue, rgba.alpha);
}

} // namespace ondara::app
