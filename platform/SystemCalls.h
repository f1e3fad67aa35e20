#pragma once

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileDescriptor.h"

namespace ondara::platform {

// The system calls through which the Linux backend reads the machine and the
// programs write their files, one method each, answering as the call does (-1
// or a null pointer with errno set). The running program makes them for real;
// a test puts in calls that fail on purpose (EINTR, short reads and writes,
// EACCES, EIO, a full disk).
class SystemCalls {
  public:
    virtual ~SystemCalls() = default;

    virtual int openat(int directory, const char* path, int flags) = 0;
    virtual ssize_t read(int descriptor, void* buffer, size_t size) = 0;
    virtual ssize_t pread(int descriptor, void* buffer, size_t size, off_t offset) = 0;
    virtual ssize_t write(int descriptor, const void* buffer, size_t size) = 0;
    virtual ssize_t writev(int descriptor, const struct iovec* pieces, int count) = 0;
    virtual ssize_t readlink(const char* path, char* buffer, size_t size) = 0;
    virtual int ioctl(int descriptor, unsigned long request, void* argument) = 0;
    virtual int flock(int descriptor, int operation) = 0;
    virtual int fstat(int descriptor, struct stat* status) = 0;
    virtual int stat(const char* path, struct stat* status) = 0;
    virtual int lstat(const char* path, struct stat* status) = 0;
    virtual int statfs(const char* path, struct statfs* sizes) = 0;
    // The path with every link followed and "." and ".." taken out (`resolved`
    // holds PATH_MAX bytes); a null pointer when a part is missing.
    virtual char* realpath(const char* path, char* resolved) = 0;
    // The names in an open directory (without "." and ".."); takes the descriptor.
    virtual std::optional<std::vector<std::string>> readDirectory(FileDescriptor directory) = 0;

    // For writing files.
    virtual int mkdir(const char* path, mode_t mode) = 0;
    // Creates and opens a new file whose name is `pathTemplate` with its
    // last six characters ("XXXXXX") replaced, and writes that name there.
    virtual int mkostemp(char* pathTemplate, int flags) = 0;
    virtual int fchmod(int descriptor, mode_t mode) = 0;
    virtual int fsync(int descriptor) = 0;
    // Closes a descriptor that the caller gave up (FileDescriptor::release).
    virtual int close(int descriptor) = 0;
    virtual int rename(const char* from, const char* to) = 0;
    virtual int unlink(const char* path) = 0;
};

// The calls the running system answers.
std::shared_ptr<SystemCalls> realSystemCalls();

// The kind of file an open expects.
enum class FileKind {
    Regular, // what sysfs, procfs and /etc publish
    // An attribute of a sysfs directory opened once (SysfsDirectory), read at
    // every refresh: opened without asking its kind, which would cost one
    // more system call per read. Its read is bounded and never waits, so a
    // file of another kind gives an error, nothing, or bytes that are no value.
    Attribute,
    Directory,
    CharacterDevice, // register files such as /dev/cpu/0/msr
    BlockDevice,     // disks, /dev/sda
};

// What the backend and the writers ask of the system, on top of the calls and
// in one place:
// - each call is retried when a signal interrupts it (EINTR), and reads and
//   writes go on after a short count until all is moved or the file ends;
// - no open can block or take a terminal: files are opened non-blocking, then
//   kept only when they are of the kind expected (a FIFO, socket or device
//   in place of an attribute is closed again unread);
// - below a root other than "/" (a fake tree), nothing outside the root is
//   opened, listed, asked about or written: every path is resolved first and
//   refused when its links lead out of the root. There device nodes may also
//   be plain files holding the device's bytes (recorded registers);
// - reads take at most the size the caller names.
class SystemAccess {
  public:
    explicit SystemAccess(std::shared_ptr<SystemCalls> calls, const std::string& root = "/");

    SystemCalls& calls() const { return *calls_; }

    // `path` relative to `directory` (or AT_FDCWD), opened with `flags` and
    // O_NONBLOCK, O_NOCTTY and O_CLOEXEC; invalid when it cannot be opened,
    // is not of `kind` or lies outside the root. With O_NOFOLLOW a link in
    // the last place of the path is refused, links before it are followed.
    // `directory` is one this access opened, and so lies inside the root.
    FileDescriptor open(int directory, const std::string& path, int flags,
                        FileKind kind = FileKind::Regular) const;
    // The whole contents, or only up to the first line end when `firstLineOnly`
    // (no further read once a line end has arrived); none when a read fails or
    // the file holds more than `limit` bytes (with `firstLineOnly`: no line
    // end within them).
    std::optional<std::string> readContents(const FileDescriptor& file, size_t limit,
                                            bool firstLineOnly = false) const;
    // The bytes at `offset`, as many as the buffer holds or fewer where the file
    // ends: their count, none when a read fails.
    std::optional<size_t> readAt(const FileDescriptor& file, std::span<std::byte> buffer,
                                 off_t offset) const;
    // What one read at `offset` gives (after interruptions): for an attribute
    // of sysfs read from its start, all of it. None when the read fails.
    std::optional<size_t> readOnceAt(const FileDescriptor& file, std::span<std::byte> buffer,
                                     off_t offset) const;
    // Exactly `buffer.size()` bytes at `offset`; false when the file ends before or a read fails.
    bool readExactly(const FileDescriptor& file, std::span<std::byte> buffer, off_t offset) const;
    // Every byte, written in as many calls as it takes; false (errno set) when one fails.
    bool writeAll(const FileDescriptor& file, std::string_view bytes) const;
    // The pieces one after the other, gathered into as few calls as they take.
    bool writeAll(const FileDescriptor& file, std::span<const std::string_view> pieces) const;
    std::optional<std::string> linkTarget(const std::string& path) const;
    // Whether the call succeeded.
    bool ioctl(const FileDescriptor& file, unsigned long request, void* argument) const;
    bool flock(const FileDescriptor& file, int operation) const;
    std::optional<struct stat> stat(const std::string& path) const;
    // Of a symbolic link itself rather than of what it points to.
    std::optional<struct stat> lstat(const std::string& path) const;
    std::optional<struct stat> fstat(const FileDescriptor& file) const;
    std::optional<struct statfs> statfs(const std::string& path) const;
    std::optional<std::vector<std::string>> readDirectory(const std::string& path) const;

    // For writing files; each answers whether the call succeeded (errno set when not).
    bool makeFolder(const std::string& path, mode_t mode) const;
    // A new file, open for writing, named as `pathTemplate` with its last six
    // characters ("XXXXXX") replaced; the name it got is written back there.
    FileDescriptor createUniqueFile(std::string& pathTemplate) const;
    bool changeMode(const FileDescriptor& file, mode_t mode) const;
    // Waits until the file's bytes are on the disk (fsync).
    bool flush(const FileDescriptor& file) const;
    // What closing the file reports: some file systems tell a failed write only then.
    bool close(FileDescriptor file) const;
    bool rename(const std::string& from, const std::string& to) const;
    bool remove(const std::string& path) const;

    // `path` with every link followed, when it exists and lies below the root
    // (the real root, also with links followed); none otherwise.
    std::optional<std::string> resolvedPath(const std::string& path) const;
    // The root with its links followed ("/" for the running system).
    const std::string& resolvedRoot() const { return resolvedRoot_; }

  private:
    bool confined() const { return confined_; }
    bool belowRoot(std::string_view resolved) const;
    // The path to hand to the system for `path`: unchanged for the running
    // system, else resolved and checked to lie below the root (with
    // `keepLastLink` only up to its last component). Errno is set when none.
    std::optional<std::string> pathToUse(const std::string& path, bool keepLastLink) const;
    // One name within a directory: no slash, and not the way up.
    static bool isPlainName(std::string_view path);
    // `file` when it is of `kind`, else closed (errno set).
    FileDescriptor kept(FileDescriptor file, FileKind kind) const;

    std::shared_ptr<SystemCalls> calls_;
    std::string resolvedRoot_;
    bool confined_ = false; // below a root other than "/"
};

} // namespace ondara::platform
