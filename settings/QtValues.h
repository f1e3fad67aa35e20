#pragma once

#include <string>

#include <QColor>
#include <QString>

#include "presentation/Color.h"

// The settings program's values as Qt shows them, and back.
namespace ondara::settings {

inline QString text(const std::string& value) {
    return QString::fromStdString(value);
}
inline std::string text(const QString& value) {
    return value.toStdString();
}

inline QColor qtColor(const Color& color) {
    const auto rgba = color.rgba();
    return QColor::fromRgbF(rgba.red, rgba.green, rgba.blue, rgba.alpha);
}
inline Color storedColor(const QColor& color) {
    return Color::calibratedRGB(color.redF(), color.greenF(), color.blueF(), color.alphaF());
}

} // namespace ondara::settings
