#pragma once

#include <fcntl.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/SystemCalls.h"

namespace ondara::platform {

// The most a sysfs attribute holds: one page.
size_t attributeSizeLimit();
// The most a table of the kernel (/proc/cpuinfo, /proc/self/mountinfo, the
// firmware's SMBIOS table) is read to, far beyond what the largest machines show.
inline constexpr size_t kTableSizeLimit = size_t{4} << 20;

// A sysfs attribute held open between readings: sysfs makes an attribute's
// text anew at every read from its start, so a reading through it is one
// system call instead of an open, a read and a close (what a monitor that
// polls its sensors pays at every poll). A process holds at most
// kMostKeptAttributes of them; past that, and after a read that failed, the
// file is opened for each reading. Used by one thread at a time.
class KeptAttribute {
  public:
    static constexpr int kMostKeptAttributes = 256;

    KeptAttribute() = default;
    KeptAttribute(const KeptAttribute&) = delete;
    KeptAttribute& operator=(const KeptAttribute&) = delete;
    ~KeptAttribute() { release(); }

  private:
    friend class SysfsDirectory;
    void release();

    FileDescriptor file_;
};

// A directory opened once, whose files are then read by name: the kernel looks
// its path up once rather than for every file, which counts when hundreds of
// sensor attributes are read at every refresh. Copies share the open
// directory, which closes with the last of them. One that could not be opened
// reads its files by their whole path. A copy costs one count: every sensor
// of a chip keeps one.
class SysfsDirectory {
  public:
    SysfsDirectory(std::string path, SystemAccess access);

    const std::string& path() const { return opened_->path; }
    // As SysfsReader's, for a file of this directory.
    std::optional<std::string> readLine(std::string_view name) const;
    std::optional<int64_t> readInteger(std::string_view name) const;
    // The same through `kept`, which holds the file open for the next reading.
    std::optional<int64_t> readInteger(std::string_view name, KeptAttribute& kept) const;
    // The names in the directory in its own order (SysfsReader::unorderedList);
    // none when it could not be opened or read.
    std::optional<std::vector<std::string>> unorderedList() const;

  private:
    struct Opened {
        std::string path;
        SystemAccess access;
        FileDescriptor descriptor;
    };
    std::shared_ptr<const Opened> opened_;
};

// Reads files of the running system below a root directory, so that tests can
// stand a fake tree in for /sys, /proc and /etc. Every call it makes goes
// through `calls` (the system's own unless a test hands in others), and none
// reaches outside the root (SystemAccess).
class SysfsReader {
  public:
    explicit SysfsReader(std::string root, std::shared_ptr<SystemCalls> calls = realSystemCalls());

    const std::string& root() const { return root_; }
    // The path below the root for an absolute system path.
    std::string pathFor(std::string_view absolutePath) const;
    // The system access for calls beyond reading (writes, locks, device commands).
    const SystemAccess& access() const { return access_; }

    // Whole file contents; none when missing, unreadable, not a regular file
    // or longer than `limit` (an attribute's page unless said otherwise).
    std::optional<std::string> read(std::string_view absolutePath,
                                    size_t limit = attributeSizeLimit()) const;
    // The first line of an attribute without its line feed and surrounding blanks.
    std::optional<std::string> readLine(std::string_view absolutePath) const;
    std::optional<int64_t> readInteger(std::string_view absolutePath) const;
    // Exactly `buffer.size()` bytes at `offset` of a character device (a
    // register file such as /dev/cpu/0/msr); false when they cannot all be read.
    bool readAt(std::string_view absolutePath, off_t offset, std::span<std::byte> buffer) const;
    // A file of `kind` opened with `flags` as SystemAccess::open opens it;
    // invalid when it cannot be opened.
    FileDescriptor open(std::string_view absolutePath, int flags,
                        FileKind kind = FileKind::Regular) const;
    // A directory (an absolute system path) for reading many of its files.
    SysfsDirectory directory(std::string_view absolutePath) const;
    // Names in a directory, sorted; empty when it is missing. A directory
    // that exists but cannot be read (no permission) is logged, once.
    std::vector<std::string> list(std::string_view absoluteDirectory) const;
    // The same in the directory's own order, for a caller that orders what it
    // keeps itself (a chip's dozens of attributes, of which it keeps a few).
    std::vector<std::string> unorderedList(std::string_view absoluteDirectory) const;
    // Where a symbolic link points, as written; none for other files.
    std::optional<std::string> linkTarget(std::string_view absolutePath) const;
    // The system path with every link followed ("/sys/devices/platform/
    // applesmc.768" for "/sys/class/hwmon/hwmon1/device"); none when it is
    // missing or leads out of the root.
    std::optional<std::string> resolvedPath(std::string_view absolutePath) const;
    bool exists(std::string_view absolutePath) const;

  private:
    struct ReportedDirectories;

    std::string root_;
    SystemAccess access_;
    std::shared_ptr<ReportedDirectories> reported_;
};

} // namespace ondara::platform
