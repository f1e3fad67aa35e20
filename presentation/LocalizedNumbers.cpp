#include "presentation/LocalizedNumbers.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdio>

namespace ondara {

namespace {

constexpr std::string_view kFlagsAndWidth = "-+ #0123456789.";
constexpr std::string_view kFloatingPointConversions = "fFeEgG";

} // namespace

std::string decimalSeparatorOfUsersLocale() {
    locale_t locale = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) {
        return ".";
    }
    const char* radix = nl_langinfo_l(RADIXCHAR, locale);
    std::string separator = radix && *radix ? radix : ".";
    freelocale(locale);
    return separator;
}

std::optional<std::string> formatNumberAndText(std::string_view format, double value,
                                               std::string_view text,
                                               std::string_view decimalSeparator) {
    std::string result;
    bool numberWritten = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            result += format[i];
            continue;
        }
        const size_t start = i++;
        if (i < format.size() && (format[i] == '%' || format[i] == '@')) {
            result += format[i] == '%' ? std::string_view("%") : text;
            continue;
        }
        while (i < format.size() && kFlagsAndWidth.find(format[i]) != std::string_view::npos) {
            ++i;
        }
        if (i == format.size() ||
            kFloatingPointConversions.find(format[i]) == std::string_view::npos || numberWritten ||
            i - start > 12) {
            return std::nullopt;
        }
        const std::string conversion(format.substr(start, i - start + 1));
        char buffer[512];
        const int length = std::snprintf(buffer, sizeof buffer, conversion.c_str(), value);
        if (length < 0 || static_cast<size_t>(length) >= sizeof buffer) {
            return std::nullopt;
        }
        std::string number(buffer, static_cast<size_t>(length));
        if (decimalSeparator != kPlainDecimalSeparator) {
            if (const auto point = number.find('.'); point != std::string::npos) {
                number.replace(point, 1, decimalSeparator);
            }
        }
        result += number;
        numberWritten = true;
    }
    return result;
}

std::string trimmed(std::string_view text) {
    constexpr std::string_view kWhiteSpace = " \t\n\r\f\v";
    const size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(kWhiteSpace);
    return std::string(text.substr(first, last - first + 1));
}

} // namespace ondara
