#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <optional>

#include "app/StatusItem.h"

namespace ondara::app {

// What an icon of one reading shows: the reading's number, with "°" for a
// temperature ("48C" gives "48°", "45.0C/113.0F" gives "45.0°", "800 rpm"
// gives "800"), or a dash when the position has no value.
QString readingIconText(const TitleReading& reading);

// `text` as an icon of `side` pixels shows it: a number too wide for large
// digits loses its decimals, then its degree sign, then becomes thousands
// ("1.2k").
QString fittedReadingText(const QString& text, int side);

// fittedReadingText() in large bold digits filling a square icon of `side`
// pixels, in `color`.
QImage paintReadingIcon(const QString& text, const QColor& color, int side);

// The icon beside a panel's text label: the application's thermometer,
// filled with `fill` (the colour of the first reading) or red when none is
// given, and marked with "!" on red while a reading is in alert.
QImage paintStatusIcon(const std::optional<QColor>& fill, bool alert, int side);

// The application's own icon, shown when the title shows no readings.
QImage paintLiteIcon(int side);

// A colour of the presentation model as Qt draws it.
QColor qtColor(const Color& color);

} // namespace ondara::app
