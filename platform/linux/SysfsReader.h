#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondara::platform {

// Reads files of the running system below a root directory, so that tests can
// stand a fake tree in for /sys, /proc and /etc.
class SysfsReader {
public:
    explicit SysfsReader(std::string root);

    const std::string& root() const { return root_; }
    // The path below the root for an absolute system path.
    std::string pathFor(std::string_view absolutePath) const;

    // Whole file contents; none when missing or unreadable.
    std::optional<std::string> read(std::string_view absolutePath) const;
    // The first line without its line feed and surrounding blanks.
    std::optional<std::string> readLine(std::string_view absolutePath) const;
    std::optional<int64_t> readInteger(std::string_view absolutePath) const;
    // Names in a directory, sorted; empty when it is missing.
    std::vector<std::string> list(std::string_view absoluteDirectory) const;
    // Where a symbolic link points, as written; none for other files.
    std::optional<std::string> linkTarget(std::string_view absolutePath) const;
    bool exists(std::string_view absolutePath) const;

private:
    std::string root_;
};

} // namespace ondara::platform
