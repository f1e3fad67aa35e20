#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Value.h"

namespace ondara::platform {

// Reads an XML or binary property list; none (and `error` filled) when the
// bytes are not one. Dates read as their text, UIDs as numbers.
std::optional<Value> parsePropertyList(std::string_view bytes, std::string* error = nullptr);

// The XML form of a value, as ioreg -a and the machine documents write it.
std::string xmlPropertyList(const Value& value);

} // namespace ondara::platform
