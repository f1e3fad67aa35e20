#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ondara {

// The decimal separator of the user's locale as the environment names it
// (LC_ALL, LC_NUMERIC, LANG), "." when that locale is not installed. Read
// once at the start of a program and passed to what writes numbers.
std::string decimalSeparatorOfUsersLocale();

// The separator of numbers written for programs rather than people.
inline constexpr std::string_view kPlainDecimalSeparator = ".";

// Fills a format of the presentation texts ("%7.1f %@", "PLUSMINUS %02.4f %@"):
// its one floating-point conversion with `value`, every "%@" with `text`; the
// number carries `decimalSeparator`. None when the format holds any other
// conversion, so that a translated format can never read arguments that
// were not passed.
std::optional<std::string> formatNumberAndText(std::string_view format, double value,
                                               std::string_view text,
                                               std::string_view decimalSeparator);

// `text` without white space at either end.
std::string trimmed(std::string_view text);

} // namespace ondara
