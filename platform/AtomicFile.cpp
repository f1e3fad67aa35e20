#include "platform/AtomicFile.h"

#include <fcntl.h>

#include <cerrno>
#include <string>
#include <utility>

namespace ondara::platform {

namespace {

// Folders made on the way to a file are the user's alone.
constexpr mode_t kFolderPermissions = 0700;

std::string hiddenTemplateBeside(const std::filesystem::path& path) {
    std::string name = ".";
    name += path.filename().string();
    name += ".XXXXXX";
    return (path.parent_path() / name).string();
}

} // namespace

SaveResult SaveResult::ofErrno() {
    return {std::error_code(errno != 0 ? errno : EIO, std::generic_category())};
}

AtomicFileWriter::AtomicFileWriter() : AtomicFileWriter(realSystemCalls()) {}

AtomicFileWriter::AtomicFileWriter(std::shared_ptr<SystemCalls> calls)
    : access_(std::move(calls)) {}

SaveResult AtomicFileWriter::write(const std::filesystem::path& path, std::string_view bytes,
                                   mode_t permissions) const {
    return write(path, std::span(&bytes, 1), permissions);
}

SaveResult AtomicFileWriter::write(const std::filesystem::path& path,
                                   std::span<const std::string_view> pieces,
                                   mode_t permissions) const {
    std::string temporary;
    FileDescriptor file = createBeside(path, temporary);
    if (!file) {
        return SaveResult::ofErrno();
    }
    const bool written = access_.changeMode(file, permissions) && access_.writeAll(file, pieces) &&
                         access_.flush(file) && access_.close(std::move(file));
    if (!written || !access_.rename(temporary, path.string())) {
        const auto failed = SaveResult::ofErrno();
        file = FileDescriptor();
        access_.remove(temporary);
        return failed;
    }
    // The new file is in place either way; where the folder cannot be flushed
    // (not every file system can), the rename lasts once the system writes
    // the folder out by itself.
    const auto folder = path.parent_path();
    if (const auto opened = access_.open(AT_FDCWD, folder.empty() ? "." : folder.string(), O_RDONLY,
                                         FileKind::Directory)) {
        access_.flush(opened);
    }
    return {};
}

FileDescriptor AtomicFileWriter::createBeside(const std::filesystem::path& path,
                                              std::string& temporary) const {
    temporary = hiddenTemplateBeside(path);
    FileDescriptor file = access_.createUniqueFile(temporary);
    if (file || errno != ENOENT) {
        return file;
    }
    // A first save: the folder is made, then the file (a name left over from
    // the failed try is taken afresh).
    if (!makeFolders(path.parent_path())) {
        return FileDescriptor();
    }
    temporary = hiddenTemplateBeside(path);
    return access_.createUniqueFile(temporary);
}

bool AtomicFileWriter::makeFolders(const std::filesystem::path& folder) const {
    std::filesystem::path part;
    for (const auto& piece : folder) {
        part /= piece;
        if (part != part.root_path() && !access_.makeFolder(part.string(), kFolderPermissions) &&
            errno != EEXIST) {
            return false;
        }
    }
    return true;
}

} // namespace ondara::platform
