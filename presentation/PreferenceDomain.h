#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/AtomicFile.h"
#include "platform/Value.h"

namespace ondara {

// One named preferences domain: a property-list file (XML or binary) whose
// root is a dictionary of settings. Reads see the file as it is now (it is
// read again whenever it changed on disk) with this process's unsaved changes
// on top; synchronize() writes those changes by replacing the file
// atomically. Safe to use from several threads.
class PreferenceDomain {
  public:
    // Larger files are not read: settings are a few kilobytes.
    static constexpr size_t kMaximumFileSize = 16 * 1024 * 1024;

    // Saved through `writer`.
    PreferenceDomain(std::string name, std::filesystem::path file,
                     platform::AtomicFileWriter writer = platform::AtomicFileWriter());

    const std::string& name() const { return name_; }
    const std::filesystem::path& file() const { return file_; }

    std::optional<platform::Value> objectForKey(std::string_view key);
    // Every setting, with the unsaved changes applied.
    platform::Dictionary dictionaryRepresentation();
    void setObject(std::string_view key, platform::Value value);
    void removeObjectForKey(std::string_view key);
    // Writes the unsaved changes into the file, merged with what it holds now.
    // When it cannot be written: why (also logged), and the changes are kept
    // for the next try.
    platform::SaveResult synchronize();

  private:
    // What identifies one version of the file.
    struct FileStamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
        bool operator==(const FileStamp& other) const;
    };

    void refreshLocked();
    platform::SaveResult writeLocked(const platform::Dictionary& values);
    platform::Dictionary mergedLocked() const;

    std::mutex mutex_;
    const std::string name_;
    const std::filesystem::path file_;
    const platform::AtomicFileWriter writer_;
    std::optional<FileStamp> stamp_; // none until first read
    platform::Dictionary values_;
    std::map<std::string, std::optional<platform::Value>, std::less<>> changes_; // none: removed
};

} // namespace ondara
