#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace ondara {

// Texts between the standard library's strings and Qt's: UTF-8 on our side.
QString qtText(std::string_view text);
std::string stdText(const QString& text);

} // namespace ondara
