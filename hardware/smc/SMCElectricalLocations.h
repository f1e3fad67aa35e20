#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// Where the SMC's voltage ("V…"), current ("I…") and power ("P…") keys
// measure: rows of data, tried from the top. A row's pattern is four
// characters: '*' stands for any of V, I and P, '#' for a digit, any other
// character for itself. A "%C" in the text is the digit plus one. `source`
// names the public key list the meaning comes from. A key that no row names
// but whose second character belongs to a known group ("SMC CPU" for C) is
// named by the group and the key in parentheses; any other key has no sensor.
struct SMCElectricalRule {
    std::string_view pattern;
    std::string_view text;
    std::string_view source;
};

std::span<const SMCElectricalRule> smcElectricalLocationRules();

// The location text of a key; none when it has none.
std::optional<std::string> smcElectricalLocation(std::string_view key);
