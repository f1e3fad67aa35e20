#include "platform/linux/CPUInfo.h"

#include <algorithm>

#include "platform/linux/SysfsText.h"

namespace ondara::platform {

uint32_t processorSignature(unsigned family, unsigned model, unsigned stepping) {
    const unsigned baseFamily = std::min(family, 15u);
    const unsigned extendedFamily = family >= 15 ? family - 15 : 0;
    const unsigned baseModel = model & 0xF;
    const unsigned extendedModel = (model >> 4) & 0xF;
    return (extendedFamily & 0xFF) << 20 | extendedModel << 16 | baseFamily << 8 | baseModel << 4 |
           (stepping & 0xF);
}

std::optional<CPUInfo> CPUInfo::read(const SysfsReader& files) {
    const auto text = files.read("/proc/cpuinfo", kTableSizeLimit);
    return text ? std::optional(CPUInfo(*text)) : std::nullopt;
}

namespace {

std::string_view trimmedView(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    return first == std::string_view::npos ? std::string_view()
                                           : text.substr(first, last - first + 1);
}

} // namespace

// "key\t: value" lines; a blank line ends a processor's block. Every
// processor repeats the first one's fields (its flags alone take a kilobyte):
// only the first value of a field is kept, without a copy of the others.
CPUInfo::CPUInfo(std::string_view text) {
    std::string package;
    while (!text.empty()) {
        const auto end = std::min(text.find('\n'), text.size());
        const auto line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const auto key = trimmedView(line.substr(0, colon));
        const auto value = trimmedView(line.substr(colon + 1));
        if (key == "physical id") {
            package = value;
            packages_.emplace(value);
        } else if (key == "core id") {
            cores_.emplace(package, value);
        }
        if (fields_.find(key) == fields_.end()) {
            fields_.emplace(key, value);
        }
    }
}

std::optional<std::string> CPUInfo::field(std::string_view name) const {
    const auto found = fields_.find(name);
    return found == fields_.end() ? std::nullopt : std::optional(found->second);
}

std::optional<int64_t> CPUInfo::number(std::string_view name) const {
    const auto found = fields_.find(name);
    return found == fields_.end() ? std::nullopt : wholeNumber<int64_t>(found->second);
}

std::optional<uint32_t> CPUInfo::signature() const {
    const auto family = number("cpu family");
    const auto model = number("model");
    const auto stepping = number("stepping");
    const auto fits = [](const std::optional<int64_t>& value) {
        return value && *value >= 0 && *value <= 0xFFFF;
    };
    if (!fits(family) || !fits(model) || !fits(stepping)) {
        return std::nullopt;
    }
    return processorSignature(static_cast<unsigned>(*family), static_cast<unsigned>(*model),
                              static_cast<unsigned>(*stepping));
}

// "<n> bits <kind>" among the comma-separated parts of "address sizes".
std::optional<int64_t> CPUInfo::addressBits(std::string_view kind) const {
    const auto sizes = field("address sizes");
    if (!sizes) {
        return std::nullopt;
    }
    std::string_view rest = *sizes;
    while (!rest.empty()) {
        const auto comma = std::min(rest.find(','), rest.size());
        const std::string part = trimmedText(rest.substr(0, comma));
        rest.remove_prefix(std::min(comma + 1, rest.size()));
        const std::string suffix = " bits " + std::string(kind);
        if (part.size() > suffix.size() && part.ends_with(suffix)) {
            return wholeNumber<int64_t>(
                std::string_view(part).substr(0, part.size() - suffix.size()));
        }
    }
    return std::nullopt;
}

std::optional<int64_t> CPUInfo::physicalAddressBits() const {
    return addressBits("physical");
}

std::optional<int64_t> CPUInfo::virtualAddressBits() const {
    return addressBits("virtual");
}

} // namespace ondara::platform
