#include "platform/linux/SysfsReader.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ondara::platform {

SysfsReader::SysfsReader(std::string root) : root_(std::move(root)) {
    while (root_.size() > 1 && root_.back() == '/') {
        root_.pop_back();
    }
}

std::string SysfsReader::pathFor(std::string_view absolutePath) const {
    if (root_ == "/" || root_.empty()) {
        return std::string(absolutePath);
    }
    return root_ + std::string(absolutePath);
}

std::optional<std::string> SysfsReader::read(std::string_view absolutePath) const {
    std::ifstream file(pathFor(absolutePath), std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    if (file.bad()) {
        return std::nullopt;
    }
    return contents.str();
}

std::optional<std::string> SysfsReader::readLine(std::string_view absolutePath) const {
    auto contents = read(absolutePath);
    if (!contents) {
        return std::nullopt;
    }
    std::string line = contents->substr(0, contents->find('\n'));
    const auto first = line.find_first_not_of(" \t\r");
    const auto last = line.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
}

std::optional<int64_t> SysfsReader::readInteger(std::string_view absolutePath) const {
    const auto line = readLine(absolutePath);
    if (!line || line->empty()) {
        return std::nullopt;
    }
    int64_t value = 0;
    const auto [end, error] = std::from_chars(line->data(), line->data() + line->size(), value);
    if (error != std::errc() || end != line->data() + line->size()) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string> SysfsReader::list(std::string_view absoluteDirectory) const {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(pathFor(absoluteDirectory), error), end; !error && it != end;
         it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool SysfsReader::exists(std::string_view absolutePath) const {
    std::error_code error;
    return std::filesystem::exists(pathFor(absolutePath), error);
}

} // namespace ondara::platform
