#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Where the SMC's temperature keys sit: the rules that turn a key "T" + three
// characters into a location text on a model. The rules are data
// (SMCTemperatureLocations.cpp); a newer model's keys are new rows.

// How a rule fills the "%C" placeholders of its text from the key's third and
// fourth characters.
enum class SMCLocationPart : uint8_t {
    None,                // the text as it stands
    IndexPlusOne,        // the third character's digit plus one ("TA1P": 2)
    Index,               // the third character's digit itself ("TC3C": 3)
    Third,               // the third character: a digit or a capital letter
    ProcessorLetter,     // digits 0 to 9 as the letters A to J; the letters A to J themselves
    SlotAndPosition,     // two positions per slot: digit d is slot d / 2 + 1, position d % 2 + 1
    BankAndPosition,     // hexadecimal n: bank A + n / 8, position 1 + n % 8
    BankAndZeroPosition, // the same with positions counted from 0
    FourthDigit,         // the fourth character's digit
    FourthDigitPlusFour, // the fourth character's digit plus four
    FirstOrSecond,       // 1 when the third character is the digit 0, else 2
    ProcessorAndCore,    // two cores per processor: digit d is processor A + d / 2, core d % 2 + 1
    Neutral,             // no known meaning: the group followed by the key in parentheses
};

// One row. A key matches when its second character is `second`, its fourth
// is `fourth` ('*': any), its third is one of `third` (empty: any) and the
// model code begins with one of the space-separated `models` (empty: any
// model). The first matching row decides: an empty `text` means no sensor;
// where the key's characters do not fit `part` (a letter where a digit
// belongs), the location is `group` followed by the key in parentheses, so
// every row with a part names its group. `source` names the public key list
// that gives a row its meaning; rows without one name the keys as the model
// family has always named them.
struct SMCLocationRule {
    char second;
    char fourth;
    std::string_view third;
    std::string_view models;
    std::string_view text;
    SMCLocationPart part;
    std::string_view group;
    std::string_view source = {};
};

// Every row, in the order they are tried.
std::span<const SMCLocationRule> smcTemperatureLocationRules();

// A key whose fourth character is one of `fourths` (lower case) and that no
// row names is the unfiltered reading of its twin with the fourth character
// in upper case ("TC0p" of "TC0P"): the twin's location followed by `suffix`.
struct SMCRawTwinRule {
    std::string_view fourths;
    std::string_view suffix;
    std::string_view source;
};
const SMCRawTwinRule& smcRawTwinRule();

// The location text of a key (four characters, UTF-8, beginning with "T") on
// a model; none when no row gives the key a sensor.
std::optional<std::string> smcTemperatureLocation(std::string_view key, std::string_view model);

// The source of the row that gives a key its location (the raw-twin rule's
// for a raw twin; empty for the rows that name no source); none when the key
// has no location.
std::optional<std::string_view> smcTemperatureLocationSource(std::string_view key,
                                                             std::string_view model);

// The number of "%C" placeholders a part fills.
size_t smcLocationPartCount(SMCLocationPart part);
