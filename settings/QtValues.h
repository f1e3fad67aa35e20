#pragma once

#include <string>

#include <QColor>

#include "presentation/Color.h"

// The settings program's colours as Qt shows them, and back.
namespace ondara::settings {

inline QColor qtColor(const Color& color) {
    const auto rgba = color.rgba();
    return QColor::fromRgbF(rgba.red, rgba.green, rgba.blue, rgba.alpha);
}
inline Color storedColor(const QColor& color) {
    return Color::calibratedRGB(color.redF(), color.greenF(), color.blueF(), color.alphaF());
}

} // namespace ondara::settings
