#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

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

    // Called with the finished new file just before it replaces the old
    // one: lets a test stop a save at its one critical moment.
    using BeforeReplacing = std::function<void(const std::filesystem::path& newFile)>;

    PreferenceDomain(std::string name, std::filesystem::path file,
                     BeforeReplacing beforeReplacing = {});

    const std::string& name() const { return name_; }
    const std::filesystem::path& file() const { return file_; }

    std::optional<platform::Value> objectForKey(std::string_view key);
    // Every setting, with the unsaved changes applied.
    platform::Dictionary dictionaryRepresentation();
    void setObject(std::string_view key, platform::Value value);
    void removeObjectForKey(std::string_view key);
    // Writes the unsaved changes into the file, merged with what it holds now;
    // false (and the changes kept for the next try) when it cannot be written.
    bool synchronize();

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
    bool writeLocked(const platform::Dictionary& values);
    platform::Dictionary mergedLocked() const;

    std::mutex mutex_;
    const std::string name_;
    const std::filesystem::path file_;
    const BeforeReplacing beforeReplacing_;
    std::optional<FileStamp> stamp_; // none until first read
    platform::Dictionary values_;
    std::map<std::string, std::optional<platform::Value>, std::less<>> changes_; // none: removed
};

} // namespace ondara
