#include "presentation/PreferenceDomain.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "platform/DocumentFile.h"
#include "platform/FileDescriptor.h"
#include "platform/PropertyList.h"
#include "sensors/SystemLog.h"

namespace ondara {

using platform::Dictionary;
using platform::FileDescriptor;
using platform::Value;

namespace {

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

bool PreferenceDomain::FileStamp::operator==(const FileStamp& other) const {
    return exists == other.exists && device == other.device && inode == other.inode &&
           size == other.size && sameTime(modified, other.modified) &&
           sameTime(changed, other.changed);
}

PreferenceDomain::PreferenceDomain(std::string name, std::filesystem::path file,
                                   platform::AtomicFileWriter writer)
    : name_(std::move(name)), file_(std::move(file)), writer_(std::move(writer)) {}

void PreferenceDomain::refreshLocked() {
    // Opened without blocking (a FIFO in its place must not hang the reader),
    // then checked to be a plain file of a sensible size.
    FileDescriptor fd(::open(file_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    FileStamp stamp;
    struct stat status {};
    if (fd.get() >= 0 && ::fstat(fd.get(), &status) == 0) {
        stamp = {true,           status.st_dev,  status.st_ino,
                 status.st_size, status.st_mtim, status.st_ctim};
    }
    if (stamp_ && *stamp_ == stamp) {
        return;
    }
    stamp_ = stamp;
    values_.clear();
    if (!stamp.exists) {
        return;
    }
    std::string problem;
    const auto bytes = platform::readOpenDocument(fd, status, kMaximumFileSize, &problem);
    if (!bytes) {
        systemLog("PreferenceDomain: %s %s\n", file_.c_str(), problem.c_str());
        return;
    }
    const auto document = platform::parsePropertyList(*bytes, &problem);
    if (!document || !document->asDictionary()) {
        systemLog("PreferenceDomain: %s holds no settings: %s\n", file_.c_str(),
                  document ? "its root is no dictionary" : problem.c_str());
        return;
    }
    values_ = *document->asDictionary();
}

Dictionary PreferenceDomain::mergedLocked() const {
    Dictionary merged = values_;
    for (const auto& [key, value] : changes_) {
        if (value) {
            merged.insert_or_assign(key, *value);
        } else if (const auto found = merged.find(key); found != merged.end()) {
            merged.erase(found);
        }
    }
    return merged;
}

std::optional<Value> PreferenceDomain::objectForKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (const auto change = changes_.find(key); change != changes_.end()) {
        return change->second;
    }
    refreshLocked();
    if (const Value* value = platform::find(values_, key)) {
        return *value;
    }
    return std::nullopt;
}

Dictionary PreferenceDomain::dictionaryRepresentation() {
    std::lock_guard lock(mutex_);
    refreshLocked();
    return mergedLocked();
}

void PreferenceDomain::setObject(std::string_view key, Value value) {
    std::lock_guard lock(mutex_);
    changes_.insert_or_assign(std::string(key), std::move(value));
}

void PreferenceDomain::removeObjectForKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    changes_.insert_or_assign(std::string(key), std::nullopt);
}

platform::SaveResult PreferenceDomain::synchronize() {
    std::lock_guard lock(mutex_);
    refreshLocked();
    if (changes_.empty()) {
        return {};
    }
    Dictionary merged = mergedLocked();
    if (auto saved = writeLocked(merged); !saved) {
        return saved;
    }
    changes_.clear();
    stamp_.reset(); // read back what was written, so that the next change on disk is seen
    refreshLocked();
    return {};
}

platform::SaveResult PreferenceDomain::writeLocked(const Dictionary& values) {
    std::string problem;
    const auto document = platform::xmlPropertyList(Value(values), &problem);
    if (!document) {
        systemLog("PreferenceDomain: could not write %s: %s\n", file_.c_str(), problem.c_str());
        // The property-list library, which writes the document, cannot be loaded.
        return {std::error_code(ELIBACC, std::generic_category())};
    }
    // Readers see the old settings or the new, never a part.
    auto saved = writer_.write(file_, *document);
    if (!saved) {
        systemLog("PreferenceDomain: could not write %s (%s)\n", file_.c_str(),
                  saved.error.message().c_str());
    }
    return saved;
}

} // namespace ondara
