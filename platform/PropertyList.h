#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Value.h"

namespace ondara::platform {

// Reads an XML or binary property list; none (and `error` filled) when the
// bytes are not one. Dates read as their text, UIDs as numbers.
std::optional<Value> parsePropertyList(std::string_view bytes, std::string* error = nullptr);

// The XML form of a value, as ioreg -a and the machine documents write it;
// none (and `error` filled) when the property-list library cannot be loaded.
std::optional<std::string> xmlPropertyList(const Value& value, std::string* error = nullptr);

} // namespace ondara::platform
