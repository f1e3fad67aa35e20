#include "sensors/ClientIdentification.h"

namespace ondara {

std::string clientIdentifierFromSerialNumber(std::string_view serialNumber) {
    std::string identifier;
    identifier.reserve(serialNumber.size());
    for (const char c : serialNumber) {
        if (c == '\\') {
            identifier += "\\\\";
        } else if (c == '.') {
            identifier += "\\D";
        } else {
            identifier += c;
        }
    }
    return identifier;
}

std::optional<std::string> serialNumberFromClientIdentifier(std::string_view clientIdentifier) {
    std::string serialNumber;
    serialNumber.reserve(clientIdentifier.size());
    for (size_t i = 0; i < clientIdentifier.size(); ++i) {
        if (clientIdentifier[i] != '\\') {
            serialNumber += clientIdentifier[i];
            continue;
        }
        if (++i == clientIdentifier.size()) {
            return std::nullopt;
        }
        if (clientIdentifier[i] == '\\') {
            serialNumber += '\\';
        } else if (clientIdentifier[i] == 'D') {
            serialNumber += '.';
        } else {
            return std::nullopt;
        }
    }
    return serialNumber;
}

} // namespace ondara
