#include "platform/Settings.h"

namespace ondara::platform {

bool Settings::boolValue(std::string_view key) const {
    const auto found = value(key);
    if (!found) {
        return false;
    }
    if (const auto* flag = found->asBool()) {
        return *flag;
    }
    if (const auto* number = found->asNumber()) {
        return number->isReal ? number->real != 0.0 : number->integer != 0;
    }
    if (const auto* text = found->asString()) {
        return *text == "YES" || *text == "yes" || *text == "1" || *text == "true";
    }
    return false;
}

std::optional<Value> DictionarySettings::value(std::string_view key) const {
    if (const Value* found = find(values_, key)) {
        return *found;
    }
    return std::nullopt;
}

} // namespace ondara::platform
