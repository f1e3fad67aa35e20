#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SystemCalls.h"

namespace ondara::test {

// The system's calls, misbehaving as a test asks: interrupted by signals,
// moving fewer bytes than asked, failing for some paths, or failing by name.
class MisbehavingSystemCalls final : public platform::SystemCalls {
  public:
    // Every call fails with EINTR once before it is made.
    bool interruptEachCall = false;
    // Reads and writes move at most this many bytes at a time.
    size_t mostBytesPerCall = SIZE_MAX;
    // Opening a path that holds `failingPath` (every path when it is empty)
    // fails with `openError`; reads and device commands on a file so opened
    // fail with `readError`. 0: no failure.
    std::string failingPath;
    int openError = 0;
    int readError = 0;
    // The calls of these names ("write", "fsync", "rename", ...) fail with
    // their error; so far only the calls that write files.
    std::map<std::string, int, std::less<>> failingCalls;
    // Told the name of each call that writes files as it begins.
    std::function<void(std::string_view call)> beforeCall;

    // The process ends with `status` as the call `name` begins, as in a crash.
    void endProcessBefore(std::string name, int status) {
        beforeCall = [name = std::move(name), status](std::string_view call) {
            if (call == name) {
                ::_exit(status);
            }
        };
    }

    // What happened so far.
    int interruptions = 0;
    int shortenedCalls = 0;
    int failures = 0;
    std::map<std::string, int> opensOfPath; // every path opened, with how often
    int resolutions = 0;                    // realpath calls

    int openat(int directory, const char* path, int flags) override {
        if (interrupted()) {
            return -1;
        }
        // A path relative to an open directory counts with the directory's path.
        const auto found = pathOfDescriptor_.find(directory);
        const std::string fullPath =
            found == pathOfDescriptor_.end() ? path : found->second + "/" + path;
        if (openError && matches(fullPath)) {
            return fail(openError);
        }
        const int descriptor = real_->openat(directory, path, flags);
        if (descriptor >= 0) {
            pathOfDescriptor_[descriptor] = fullPath;
            ++opensOfPath[fullPath];
        }
        return descriptor;
    }
    ssize_t read(int descriptor, void* buffer, size_t size) override {
        if (interrupted() || failsReading(descriptor)) {
            return -1;
        }
        return real_->read(descriptor, buffer, limited(size));
    }
    ssize_t pread(int descriptor, void* buffer, size_t size, off_t offset) override {
        if (interrupted() || failsReading(descriptor)) {
            return -1;
        }
        return real_->pread(descriptor, buffer, limited(size), offset);
    }
    ssize_t write(int descriptor, const void* buffer, size_t size) override {
        if (refused("write")) {
            return -1;
        }
        return real_->write(descriptor, buffer, limited(size));
    }
    ssize_t writev(int descriptor, const struct iovec* pieces, int count) override {
        if (refused("write")) {
            return -1;
        }
        // As many whole or cut pieces as the most bytes a call allows.
        size_t total = 0;
        for (int index = 0; index < count; ++index) {
            total += pieces[index].iov_len;
        }
        std::vector<struct iovec> kept;
        size_t room = limited(total);
        for (int index = 0; index < count && room > 0; ++index) {
            kept.push_back({pieces[index].iov_base, std::min(pieces[index].iov_len, room)});
            room -= kept.back().iov_len;
        }
        return real_->writev(descriptor, kept.data(), int(kept.size()));
    }
    ssize_t readlink(const char* path, char* buffer, size_t size) override {
        if (interrupted()) {
            return -1;
        }
        return openError && matches(path) ? fail(openError) : real_->readlink(path, buffer, size);
    }
    int ioctl(int descriptor, unsigned long request, void* argument) override {
        if (interrupted() || failsReading(descriptor)) {
            return -1;
        }
        return real_->ioctl(descriptor, request, argument);
    }
    int flock(int descriptor, int operation) override {
        return interrupted() ? -1 : real_->flock(descriptor, operation);
    }
    int fstat(int descriptor, struct stat* status) override {
        return interrupted() ? -1 : real_->fstat(descriptor, status);
    }
    int stat(const char* path, struct stat* status) override {
        if (interrupted()) {
            return -1;
        }
        return openError && matches(path) ? fail(openError) : real_->stat(path, status);
    }
    int lstat(const char* path, struct stat* status) override {
        if (interrupted()) {
            return -1;
        }
        return openError && matches(path) ? fail(openError) : real_->lstat(path, status);
    }
    int statfs(const char* path, struct statfs* sizes) override {
        if (interrupted()) {
            return -1;
        }
        return openError && matches(path) ? fail(openError) : real_->statfs(path, sizes);
    }
    // Never interrupted: it answers from the file names alone.
    char* realpath(const char* path, char* resolved) override {
        ++resolutions;
        if (openError && matches(path)) {
            fail(openError);
            return nullptr;
        }
        return real_->realpath(path, resolved);
    }
    std::optional<std::vector<std::string>>
    readDirectory(platform::FileDescriptor directory) override {
        if (failsReading(directory.get())) {
            return std::nullopt;
        }
        return real_->readDirectory(std::move(directory));
    }
    int mkdir(const char* path, mode_t mode) override {
        return refused("mkdir") ? -1 : real_->mkdir(path, mode);
    }
    int mkostemp(char* pathTemplate, int flags) override {
        return refused("mkostemp") ? -1 : real_->mkostemp(pathTemplate, flags);
    }
    int fchmod(int descriptor, mode_t mode) override {
        return refused("fchmod") ? -1 : real_->fchmod(descriptor, mode);
    }
    int fsync(int descriptor) override { return refused("fsync") ? -1 : real_->fsync(descriptor); }
    // As on Linux, the descriptor is closed even when the call reports an error.
    int close(int descriptor) override {
        const bool fails = refused("close");
        const int saved = errno;
        const int result = real_->close(descriptor);
        errno = fails ? saved : errno;
        return fails ? -1 : result;
    }
    int rename(const char* from, const char* to) override {
        return refused("rename") ? -1 : real_->rename(from, to);
    }
    int unlink(const char* path) override { return refused("unlink") ? -1 : real_->unlink(path); }

  private:
    bool refused(std::string_view call) {
        if (beforeCall) {
            beforeCall(call);
        }
        if (interrupted()) {
            return true;
        }
        const auto found = failingCalls.find(call);
        if (found == failingCalls.end()) {
            return false;
        }
        fail(found->second);
        return true;
    }
    // Alternates: the first attempt of each call is interrupted, the next goes through.
    bool interrupted() {
        if (!interruptEachCall || std::exchange(interruptedLast_, false)) {
            return false;
        }
        interruptedLast_ = true;
        ++interruptions;
        errno = EINTR;
        return true;
    }
    bool matches(const std::string& path) const {
        return failingPath.empty() || path.find(failingPath) != std::string::npos;
    }
    bool failsReading(int descriptor) {
        const auto found = pathOfDescriptor_.find(descriptor);
        if (!readError || found == pathOfDescriptor_.end() || !matches(found->second)) {
            return false;
        }
        fail(readError);
        return true;
    }
    int fail(int error) {
        ++failures;
        errno = error;
        return -1;
    }
    size_t limited(size_t size) {
        shortenedCalls += size > mostBytesPerCall;
        return std::min(size, mostBytesPerCall);
    }

    std::shared_ptr<platform::SystemCalls> real_ = platform::realSystemCalls();
    std::map<int, std::string> pathOfDescriptor_;
    bool interruptedLast_ = false;
};

} // namespace ondara::test
