#include "platform/linux/SysfsReader.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/linux/SysfsText.h"
#include "sensors/SystemLog.h"

namespace ondara::platform {

size_t attributeSizeLimit() {
    static const size_t page = [] {
        const long size = sysconf(_SC_PAGESIZE);
        return size > 0 ? static_cast<size_t>(size) : size_t{4096};
    }();
    return page;
}

// The directories already logged as unreadable, shared by the copies of a reader.
struct SysfsReader::ReportedDirectories {
    std::mutex mutex;
    std::set<std::string, std::less<>> paths;
};

namespace {

std::string withoutTrailingSlashes(std::string root) {
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    return root;
}

} // namespace

SysfsReader::SysfsReader(std::string root, std::shared_ptr<SystemCalls> calls)
    : root_(withoutTrailingSlashes(std::move(root))), access_(std::move(calls), root_),
      reported_(std::make_shared<ReportedDirectories>()) {}

std::string SysfsReader::pathFor(std::string_view absolutePath) const {
    if (root_ == "/" || root_.empty()) {
        return std::string(absolutePath);
    }
    return root_ + std::string(absolutePath);
}

namespace {

// The first line of `contents` without its line feed and surrounding blanks.
std::optional<std::string> firstLineOf(const std::optional<std::string>& contents) {
    if (!contents) {
        return std::nullopt;
    }
    const std::string_view line = std::string_view(*contents).substr(0, contents->find('\n'));
    const auto first = line.find_first_not_of(" \t\r");
    const auto last = line.find_last_not_of(" \t\r");
    return first == std::string_view::npos ? std::string()
                                           : std::string(line.substr(first, last - first + 1));
}

// The first line, read no further once it has arrived. `path` is relative to
// the open directory `directory` (or AT_FDCWD).
std::optional<std::string> readFirstLine(const SystemAccess& access, int directory,
                                         const std::string& path,
                                         FileKind kind = FileKind::Regular) {
    return firstLineOf(access.readContents(access.open(directory, path, O_RDONLY, kind),
                                           attributeSizeLimit(), true));
}

// The attributes held open by this process.
std::atomic<int>& keptAttributes() {
    static std::atomic<int> count{0};
    return count;
}

std::optional<int64_t> integerIn(const std::optional<std::string>& line) {
    return line ? wholeNumber<int64_t>(*line) : std::nullopt;
}

} // namespace

std::optional<std::string> SysfsReader::read(std::string_view absolutePath, size_t limit) const {
    return access_.readContents(open(absolutePath, O_RDONLY), limit);
}

std::optional<std::string> SysfsReader::readLine(std::string_view absolutePath) const {
    return readFirstLine(access_, AT_FDCWD, pathFor(absolutePath));
}

std::optional<int64_t> SysfsReader::readInteger(std::string_view absolutePath) const {
    return integerIn(readLine(absolutePath));
}

bool SysfsReader::readAt(std::string_view absolutePath, off_t offset,
                         std::span<std::byte> buffer) const {
    return access_.readExactly(open(absolutePath, O_RDONLY, FileKind::CharacterDevice), buffer,
                               offset);
}

FileDescriptor SysfsReader::open(std::string_view absolutePath, int flags, FileKind kind) const {
    return access_.open(AT_FDCWD, pathFor(absolutePath), flags, kind);
}

SysfsDirectory SysfsReader::directory(std::string_view absolutePath) const {
    return SysfsDirectory(pathFor(absolutePath), access_);
}

SysfsDirectory::SysfsDirectory(std::string path, SystemAccess access) {
    auto descriptor = access.open(AT_FDCWD, path, O_RDONLY, FileKind::Directory);
    opened_ = std::make_shared<const Opened>(
        Opened{std::move(path), std::move(access), std::move(descriptor)});
}

std::optional<std::string> SysfsDirectory::readLine(std::string_view name) const {
    const auto& [path, access, descriptor] = *opened_;
    if (descriptor) {
        return readFirstLine(access, descriptor.get(), std::string(name), FileKind::Attribute);
    }
    return readFirstLine(access, AT_FDCWD, path + "/" + std::string(name));
}

std::optional<int64_t> SysfsDirectory::readInteger(std::string_view name) const {
    return integerIn(readLine(name));
}

void KeptAttribute::release() {
    if (file_) {
        file_ = FileDescriptor();
        --keptAttributes();
    }
}

std::optional<int64_t> SysfsDirectory::readInteger(std::string_view name,
                                                   KeptAttribute& kept) const {
    const auto& [path, access, descriptor] = *opened_;
    if (!kept.file_ && descriptor) {
        if (++keptAttributes() <= KeptAttribute::kMostKeptAttributes) {
            kept.file_ =
                access.open(descriptor.get(), std::string(name), O_RDONLY, FileKind::Attribute);
        }
        if (!kept.file_) {
            --keptAttributes();
        }
    }
    if (!kept.file_) {
        return readInteger(name);
    }
    // From the start every time: the bytes of this reading, not the rest of
    // the last; read on only until the first line has arrived (one read, for
    // sysfs). A number's line is short; a longer first line is no number.
    std::array<char, 128> bytes;
    size_t filled = 0;
    for (;;) {
        const auto count = access.readOnceAt(
            kept.file_, std::as_writable_bytes(std::span(bytes).subspan(filled)), off_t(filled));
        if (!count) {
            kept.release(); // opened afresh at the next reading
            return std::nullopt;
        }
        const std::string_view fresh(bytes.data() + filled, *count);
        filled += *count;
        if (*count == 0 || fresh.find('\n') != std::string_view::npos) {
            break;
        }
        if (filled == bytes.size()) {
            return std::nullopt;
        }
    }
    const std::string_view read(bytes.data(), filled);
    return integerIn(firstLineOf(std::string(read.substr(0, read.find('\n')))));
}

std::optional<std::vector<std::string>> SysfsDirectory::unorderedList() const {
    const auto& [path, access, descriptor] = *opened_;
    if (!descriptor) {
        return std::nullopt;
    }
    // A descriptor of its own: a listing moves its descriptor's offset, which
    // a second listing through a shared one would start from.
    auto listing = access.open(descriptor.get(), ".", O_RDONLY, FileKind::Directory);
    if (!listing) {
        return std::nullopt;
    }
    return access.calls().readDirectory(std::move(listing));
}

std::vector<std::string> SysfsReader::list(std::string_view absoluteDirectory) const {
    auto names = unorderedList(absoluteDirectory);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> SysfsReader::unorderedList(std::string_view absoluteDirectory) const {
    auto names = access_.readDirectory(pathFor(absoluteDirectory));
    if (!names) {
        const int error = errno;
        if (error != ENOENT && error != ENOTDIR) {
            std::lock_guard lock(reported_->mutex);
            if (reported_->paths.emplace(absoluteDirectory).second) {
                systemLog("SysfsReader: cannot read the directory %s: %s\n",
                          pathFor(absoluteDirectory).c_str(),
                          error == EXDEV ? "it leads out of the root" : std::strerror(error));
            }
        }
        return {};
    }
    return std::move(*names);
}

std::optional<std::string> SysfsReader::linkTarget(std::string_view absolutePath) const {
    return access_.linkTarget(pathFor(absolutePath));
}

std::optional<std::string> SysfsReader::resolvedPath(std::string_view absolutePath) const {
    const auto resolved = access_.resolvedPath(pathFor(absolutePath));
    if (!resolved) {
        return std::nullopt;
    }
    const std::string& root = access_.resolvedRoot();
    if (root == "/") {
        return resolved;
    }
    // Below the root (resolvedPath checked it): the rest is the system path.
    return resolved->size() == root.size() ? std::string("/") : resolved->substr(root.size());
}

bool SysfsReader::exists(std::string_view absolutePath) const {
    return access_.stat(pathFor(absolutePath)).has_value();
}

} // namespace ondara::platform
