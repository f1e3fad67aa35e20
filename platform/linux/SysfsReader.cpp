#include "platform/linux/SysfsReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/linux/SysfsText.h"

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

namespace {

// Reads with plain system calls (a file stream costs more than the few bytes
// of a sysfs attribute, and a scan reads hundreds of them) until the end, or
// once `enough` is satisfied with what has been read so far.
// `path` is relative to the open directory `directory` (or AT_FDCWD).
template <typename Enough>
std::optional<std::string> readFile(int directory, const char* path, Enough enough) {
    const int descriptor = ::openat(directory, path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return std::nullopt;
    }
    std::optional<std::string> contents(std::in_place);
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count > 0) {
            contents->append(buffer, static_cast<size_t>(count));
            if (enough(*contents)) {
                break;
            }
        } else if (count == 0) {
            break;
        } else if (errno != EINTR) {
            contents.reset();
            break;
        }
    }
    ::close(descriptor);
    return contents;
}

// The first line without its line feed and surrounding blanks. Only the
// first line is wanted: no second read for the end.
std::optional<std::string> readFirstLine(int directory, const char* path) {
    const auto contents =
        readFile(directory, path, [](const std::string& text) { return text.find('\n') != std::string::npos; });
    if (!contents) {
        return std::nullopt;
    }
    const std::string_view line = std::string_view(*contents).substr(0, contents->find('\n'));
    const auto first = line.find_first_not_of(" \t\r");
    const auto last = line.find_last_not_of(" \t\r");
    return first == std::string_view::npos ? std::string() : std::string(line.substr(first, last - first + 1));
}

std::optional<int64_t> integerIn(const std::optional<std::string>& line) {
    return line ? wholeNumber<int64_t>(*line) : std::nullopt;
}

} // namespace

std::optional<std::string> SysfsReader::read(std::string_view absolutePath) const {
    return readFile(AT_FDCWD, pathFor(absolutePath).c_str(), [](const std::string&) { return false; });
}

std::optional<std::string> SysfsReader::readLine(std::string_view absolutePath) const {
    return readFirstLine(AT_FDCWD, pathFor(absolutePath).c_str());
}

std::optional<int64_t> SysfsReader::readInteger(std::string_view absolutePath) const {
    return integerIn(readLine(absolutePath));
}

SysfsDirectory SysfsReader::directory(std::string_view absolutePath) const {
    return SysfsDirectory(pathFor(absolutePath));
}

SysfsDirectory::SysfsDirectory(std::string path) : path_(std::move(path)) {
    const int descriptor = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        descriptor_ = std::shared_ptr<const int>(new int(descriptor), [](const int* open) {
            ::close(*open);
            delete open;
        });
    }
}

std::optional<std::string> SysfsDirectory::readLine(std::string_view name) const {
    if (descriptor_) {
        return readFirstLine(*descriptor_, std::string(name).c_str());
    }
    return readFirstLine(AT_FDCWD, (path_ + "/" + std::string(name)).c_str());
}

std::optional<int64_t> SysfsDirectory::readInteger(std::string_view name) const {
    return integerIn(readLine(name));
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

std::optional<std::string> SysfsReader::linkTarget(std::string_view absolutePath) const {
    char target[4096];
    const ssize_t length = ::readlink(pathFor(absolutePath).c_str(), target, sizeof target);
    if (length < 0 || static_cast<size_t>(length) == sizeof target) {
        return std::nullopt;
    }
    return std::string(target, static_cast<size_t>(length));
}

bool SysfsReader::exists(std::string_view absolutePath) const {
    std::error_code error;
    return std::filesystem::exists(pathFor(absolutePath), error);
}

} // namespace ondara::platform
