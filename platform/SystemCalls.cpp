#include "platform/SystemCalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace ondara::platform {

namespace {

class RealSystemCalls final : public SystemCalls {
  public:
    int openat(int directory, const char* path, int flags) override {
        return ::openat(directory, path, flags);
    }
    ssize_t read(int descriptor, void* buffer, size_t size) override {
        return ::read(descriptor, buffer, size);
    }
    ssize_t pread(int descriptor, void* buffer, size_t size, off_t offset) override {
        return ::pread(descriptor, buffer, size, offset);
    }
    ssize_t write(int descriptor, const void* buffer, size_t size) override {
        return ::write(descriptor, buffer, size);
    }
    ssize_t writev(int descriptor, const struct iovec* pieces, int count) override {
        return ::writev(descriptor, pieces, count);
    }
    ssize_t readlink(const char* path, char* buffer, size_t size) override {
        return ::readlink(path, buffer, size);
    }
    int ioctl(int descriptor, unsigned long request, void* argument) override {
        return ::ioctl(descriptor, request, argument);
    }
    int flock(int descriptor, int operation) override { return ::flock(descriptor, operation); }
    int fstat(int descriptor, struct stat* status) override { return ::fstat(descriptor, status); }
    int stat(const char* path, struct stat* status) override { return ::stat(path, status); }
    int lstat(const char* path, struct stat* status) override { return ::lstat(path, status); }
    int statfs(const char* path, struct statfs* sizes) override { return ::statfs(path, sizes); }
    char* realpath(const char* path, char* resolved) override { return ::realpath(path, resolved); }
    int mkdir(const char* path, mode_t mode) override { return ::mkdir(path, mode); }
    int mkostemp(char* pathTemplate, int flags) override { return ::mkostemp(pathTemplate, flags); }
    int fchmod(int descriptor, mode_t mode) override { return ::fchmod(descriptor, mode); }
    int fsync(int descriptor) override { return ::fsync(descriptor); }
    int close(int descriptor) override { return ::close(descriptor); }
    int rename(const char* from, const char* to) override { return ::rename(from, to); }
    int unlink(const char* path) override { return ::unlink(path); }

    std::optional<std::vector<std::string>> readDirectory(FileDescriptor directory) override {
        DIR* stream = ::fdopendir(directory.get());
        if (!stream) {
            return std::nullopt;
        }
        (void)directory.release();
        std::vector<std::string> names;
        names.reserve(64);
        errno = 0;
        while (const dirent* entry = ::readdir(stream)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") {
                names.emplace_back(name);
            }
        }
        const bool failed = errno != 0;
        ::closedir(stream);
        return failed ? std::nullopt : std::optional(std::move(names));
    }
};

// Makes `call` again for as long as a signal interrupts it.
template <typename Call> auto retryingInterrupted(Call call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) {
            return result;
        }
    }
}

constexpr size_t kReadChunk = 4096;

bool isOfKind(mode_t mode, FileKind kind, bool fakeTree) {
    switch (kind) {
    case FileKind::Regular:
    case FileKind::Attribute:
        return S_ISREG(mode);
    case FileKind::Directory:
        return S_ISDIR(mode);
    case FileKind::CharacterDevice:
        return S_ISCHR(mode) || (fakeTree && S_ISREG(mode));
    case FileKind::BlockDevice:
        return S_ISBLK(mode) || (fakeTree && S_ISREG(mode));
    }
    return false;
}

} // namespace

std::shared_ptr<SystemCalls> realSystemCalls() {
    static const auto calls = std::make_shared<RealSystemCalls>();
    return calls;
}

SystemAccess::SystemAccess(std::shared_ptr<SystemCalls> calls, const std::string& root)
    : calls_(std::move(calls)), resolvedRoot_("/") {
    if (root.empty() || root == "/") {
        return;
    }
    char resolved[PATH_MAX];
    if (const char* path = calls_->realpath(root.c_str(), resolved)) {
        resolvedRoot_ = path;
    } else {
        // A missing root: nothing below it resolves, so nothing is opened.
        resolvedRoot_ = root;
    }
    confined_ = resolvedRoot_ != "/";
}

bool SystemAccess::belowRoot(std::string_view resolved) const {
    return resolved.starts_with(resolvedRoot_) &&
           (resolved.size() == resolvedRoot_.size() || resolved[resolvedRoot_.size()] == '/');
}

std::optional<std::string> SystemAccess::resolvedPath(const std::string& path) const {
    char resolved[PATH_MAX];
    const char* found = calls_->realpath(path.c_str(), resolved);
    if (!found) {
        return std::nullopt;
    }
    if (confined() && !belowRoot(found)) {
        errno = EXDEV;
        return std::nullopt;
    }
    return std::string(found);
}

std::optional<std::string> SystemAccess::pathToUse(const std::string& path,
                                                   bool keepLastLink) const {
    if (!confined()) {
        return path;
    }
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!keepLastLink || name.empty() || name == "." || name == "..") {
        return resolvedPath(path);
    }
    const auto parent = resolvedPath(slash == std::string::npos ? "."
                                     : slash == 0               ? "/"
                                                                : path.substr(0, slash));
    if (!parent) {
        return std::nullopt;
    }
    return (*parent == "/" ? "" : *parent) + "/" + name;
}

FileDescriptor SystemAccess::open(int directory, const std::string& path, int flags,
                                  FileKind kind) const {
    flags |= O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (kind == FileKind::Directory) {
        flags |= O_DIRECTORY;
    }
    // The running system's paths are used as they are (thousands of opens on
    // a machine with many sensors). Below a fake root every path is resolved
    // first, one relative to an open directory through the directory's entry
    // in /proc; but a plain name in a directory this access opened (and so
    // checked) cannot lead out of it unless it is a link, which O_NOFOLLOW
    // tells: such a name is opened as it is, and only a link is resolved.
    // So a sensor chip's directory is resolved once, not at every read.
    const char* target = path.c_str();
    int base = directory;
    std::optional<std::string> resolved;
    if (confined() && directory != AT_FDCWD && isPlainName(path)) {
        FileDescriptor file(retryingInterrupted(
            [&] { return calls_->openat(directory, target, flags | O_NOFOLLOW); }));
        if (file || errno != ELOOP || (flags & O_NOFOLLOW) != 0) {
            return kept(std::move(file), kind);
        }
    }
    if (confined()) {
        const bool relative = directory != AT_FDCWD && !path.starts_with('/');
        resolved =
            pathToUse(relative ? "/proc/self/fd/" + std::to_string(directory) + "/" + path : path,
                      (flags & O_NOFOLLOW) != 0);
        if (!resolved) {
            return FileDescriptor();
        }
        target = resolved->c_str();
        base = AT_FDCWD;
    }
    return kept(
        FileDescriptor(retryingInterrupted([&] { return calls_->openat(base, target, flags); })),
        kind);
}

bool SystemAccess::isPlainName(std::string_view path) {
    return !path.empty() && path != ".." && path.find('/') == std::string_view::npos;
}

FileDescriptor SystemAccess::kept(FileDescriptor file, FileKind kind) const {
    // O_DIRECTORY already refuses anything but a directory.
    if (file && (kind == FileKind::Attribute || kind == FileKind::Directory)) {
        return file;
    }
    struct stat status {};
    if (!file || retryingInterrupted([&] { return calls_->fstat(file.get(), &status); }) != 0) {
        return FileDescriptor();
    }
    if (!isOfKind(status.st_mode, kind, confined())) {
        errno = ENXIO;
        return FileDescriptor();
    }
    return file;
}

std::optional<std::string> SystemAccess::readContents(const FileDescriptor& file, size_t limit,
                                                      bool firstLineOnly) const {
    if (!file) {
        return std::nullopt;
    }
    std::string contents;
    char buffer[kReadChunk];
    for (;;) {
        // One byte past the limit tells a file that is too long from one that fits.
        const size_t room = limit - contents.size();
        const size_t wanted = room >= sizeof buffer ? sizeof buffer : room + 1;
        const ssize_t count =
            retryingInterrupted([&] { return calls_->read(file.get(), buffer, wanted); });
        if (count < 0) {
            return std::nullopt;
        }
        if (count == 0) {
            return contents;
        }
        contents.append(buffer, static_cast<size_t>(count));
        if (firstLineOnly && contents.find('\n', contents.size() - static_cast<size_t>(count)) !=
                                 std::string::npos) {
            return contents;
        }
        if (contents.size() > limit) {
            return std::nullopt;
        }
    }
}

std::optional<size_t> SystemAccess::readAt(const FileDescriptor& file, std::span<std::byte> buffer,
                                           off_t offset) const {
    if (!file) {
        return std::nullopt;
    }
    size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t count = retryingInterrupted([&] {
            return calls_->pread(file.get(), buffer.data() + done, buffer.size() - done,
                                 offset + static_cast<off_t>(done));
        });
        if (count < 0) {
            return std::nullopt;
        }
        if (count == 0) {
            break;
        }
        done += static_cast<size_t>(count);
    }
    return done;
}

std::optional<size_t> SystemAccess::readOnceAt(const FileDescriptor& file,
                                               std::span<std::byte> buffer, off_t offset) const {
    if (!file) {
        return std::nullopt;
    }
    const ssize_t count = retryingInterrupted(
        [&] { return calls_->pread(file.get(), buffer.data(), buffer.size(), offset); });
    return count >= 0 ? std::optional(static_cast<size_t>(count)) : std::nullopt;
}

bool SystemAccess::readExactly(const FileDescriptor& file, std::span<std::byte> buffer,
                               off_t offset) const {
    return readAt(file, buffer, offset) == buffer.size();
}

bool SystemAccess::writeAll(const FileDescriptor& file,
                            std::span<const std::string_view> pieces) const {
    // At most IOV_MAX pieces a call; a short write goes on where it stopped.
    constexpr size_t kMostPieces = 1024;
    std::vector<iovec> vector;
    size_t next = 0;   // the first piece not wholly written
    size_t offset = 0; // bytes of it written
    while (file && next < pieces.size()) {
        vector.clear();
        for (size_t index = next; index < pieces.size() && vector.size() < kMostPieces; ++index) {
            const auto piece = pieces[index].substr(index == next ? offset : 0);
            vector.push_back({const_cast<char*>(piece.data()), piece.size()});
        }
        const ssize_t count = retryingInterrupted(
            [&] { return calls_->writev(file.get(), vector.data(), int(vector.size())); });
        if (count < 0 || (count == 0 && pieces[next].size() > offset)) {
            if (count == 0) {
                errno = EIO; // a file that takes no more bytes and says nothing why
            }
            return false;
        }
        size_t written = size_t(count) + offset;
        while (next < pieces.size() && written >= pieces[next].size()) {
            written -= pieces[next].size();
            ++next;
        }
        offset = written;
    }
    return static_cast<bool>(file);
}

bool SystemAccess::writeAll(const FileDescriptor& file, std::string_view bytes) const {
    size_t done = 0;
    while (file && done < bytes.size()) {
        const ssize_t count = retryingInterrupted(
            [&] { return calls_->write(file.get(), bytes.data() + done, bytes.size() - done); });
        if (count <= 0) {
            if (count == 0) {
                errno = EIO; // a file that takes no more bytes and says nothing why
            }
            return false;
        }
        done += static_cast<size_t>(count);
    }
    return static_cast<bool>(file);
}

std::optional<std::string> SystemAccess::linkTarget(const std::string& path) const {
    const auto link = pathToUse(path, true);
    if (!link) {
        return std::nullopt;
    }
    char target[4096];
    const ssize_t length =
        retryingInterrupted([&] { return calls_->readlink(link->c_str(), target, sizeof target); });
    if (length < 0 || static_cast<size_t>(length) == sizeof target) {
        return std::nullopt;
    }
    return std::string(target, static_cast<size_t>(length));
}

bool SystemAccess::ioctl(const FileDescriptor& file, unsigned long request, void* argument) const {
    return file &&
           retryingInterrupted([&] { return calls_->ioctl(file.get(), request, argument); }) >= 0;
}

bool SystemAccess::flock(const FileDescriptor& file, int operation) const {
    return file && retryingInterrupted([&] { return calls_->flock(file.get(), operation); }) == 0;
}

std::optional<struct stat> SystemAccess::stat(const std::string& path) const {
    const auto target = pathToUse(path, false);
    struct stat status {};
    if (!target ||
        retryingInterrupted([&] { return calls_->stat(target->c_str(), &status); }) != 0) {
        return std::nullopt;
    }
    return status;
}

std::optional<struct stat> SystemAccess::lstat(const std::string& path) const {
    struct stat status {};
    if (retryingInterrupted([&] { return calls_->lstat(path.c_str(), &status); }) != 0) {
        return std::nullopt;
    }
    return status;
}

std::optional<struct stat> SystemAccess::fstat(const FileDescriptor& file) const {
    struct stat status {};
    if (!file || retryingInterrupted([&] { return calls_->fstat(file.get(), &status); }) != 0) {
        return std::nullopt;
    }
    return status;
}

std::optional<struct statfs> SystemAccess::statfs(const std::string& path) const {
    const auto target = pathToUse(path, false);
    struct statfs sizes {};
    if (!target ||
        retryingInterrupted([&] { return calls_->statfs(target->c_str(), &sizes); }) != 0) {
        return std::nullopt;
    }
    return sizes;
}

std::optional<std::vector<std::string>> SystemAccess::readDirectory(const std::string& path) const {
    auto directory = open(AT_FDCWD, path, O_RDONLY, FileKind::Directory);
    if (!directory) {
        return std::nullopt;
    }
    return calls_->readDirectory(std::move(directory));
}

bool SystemAccess::makeFolder(const std::string& path, mode_t mode) const {
    const auto target = pathToUse(path, true);
    return target && retryingInterrupted([&] { return calls_->mkdir(target->c_str(), mode); }) == 0;
}

FileDescriptor SystemAccess::createUniqueFile(std::string& pathTemplate) const {
    auto target = pathToUse(pathTemplate, true);
    if (!target) {
        return FileDescriptor();
    }
    FileDescriptor file(
        retryingInterrupted([&] { return calls_->mkostemp(target->data(), O_CLOEXEC); }));
    if (file) {
        pathTemplate = std::move(*target);
    }
    return file;
}

bool SystemAccess::changeMode(const FileDescriptor& file, mode_t mode) const {
    return file && retryingInterrupted([&] { return calls_->fchmod(file.get(), mode); }) == 0;
}

bool SystemAccess::flush(const FileDescriptor& file) const {
    return file && retryingInterrupted([&] { return calls_->fsync(file.get()); }) == 0;
}

bool SystemAccess::close(FileDescriptor file) const {
    // Not retried on EINTR: on Linux the descriptor is released either way,
    // and the signal says nothing about the bytes.
    return file && (calls_->close(file.release()) == 0 || errno == EINTR);
}

bool SystemAccess::rename(const std::string& from, const std::string& to) const {
    const auto source = pathToUse(from, true);
    const auto target = source ? pathToUse(to, true) : std::nullopt;
    return target && retryingInterrupted(
                         [&] { return calls_->rename(source->c_str(), target->c_str()); }) == 0;
}

bool SystemAccess::remove(const std::string& path) const {
    const auto target = pathToUse(path, true);
    return target && retryingInterrupted([&] { return calls_->unlink(target->c_str()); }) == 0;
}

} // namespace ondara::platform
