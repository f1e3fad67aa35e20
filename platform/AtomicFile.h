#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>

#include "platform/SystemCalls.h"

namespace ondara::platform {

// How a save ended: true when the file was written; otherwise `error` says
// why, as the system said it, so that a caller can tell a full disk
// (std::errc::no_space_on_device) from a folder it may not write
// (std::errc::permission_denied).
struct SaveResult {
    std::error_code error;

    explicit operator bool() const { return !error; }
    // The failure that errno names now.
    static SaveResult ofErrno();
};

// Writes whole files so that no reader, and no crash, ever finds a part of
// one: the bytes go to a new hidden file beside the target (".NAME.XXXXXX",
// a name no other writer can have), which is flushed to the disk and renamed
// over the target; then the folder is flushed, so that the rename lasts too.
// Folders missing on the way are made private to the user, as the XDG base
// directories are. Every call goes through the system-call seam, so that
// tests can fill the disk or interrupt a call.
class AtomicFileWriter {
  public:
    AtomicFileWriter();
    explicit AtomicFileWriter(std::shared_ptr<SystemCalls> calls);

    // Replaces the file at `path` (or makes it) with one holding `bytes`,
    // with `permissions`. When it fails, the previous file is as it was and
    // no temporary file is left behind.
    [[nodiscard]] SaveResult write(const std::filesystem::path& path, std::string_view bytes,
                                   mode_t permissions = 0600) const;
    // The same for a file made of `pieces` one after the other, written as
    // they lie (no copy of them into one buffer).
    [[nodiscard]] SaveResult write(const std::filesystem::path& path,
                                   std::span<const std::string_view> pieces,
                                   mode_t permissions = 0600) const;

  private:
    FileDescriptor createBeside(const std::filesystem::path& path, std::string& temporary) const;
    // False (errno set) when a folder cannot be made.
    bool makeFolders(const std::filesystem::path& folder) const;

    SystemAccess access_;
};

} // namespace ondara::platform
