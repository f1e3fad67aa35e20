#include "acquisition/HistoryFileReader.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#if defined(__x86_64__)
#include <xxh_x86dispatch.h>
#endif

#include "sensors/SequentialArchive.h"

namespace {

using ondara::ArchiveError;
using ondara::ArchiveReader;

// Enough for the small items between two histories' values, read along with
// the values before them.
constexpr size_t kWindowSize = 4096;
constexpr size_t kSkipChunk = size_t(64) << 10;

XXH3_state_t* newHasher() {
    XXH3_state_t* state = XXH3_createState();
    if (state == nullptr || XXH3_64bits_reset(state) != XXH_OK) {
        throw std::bad_alloc();
    }
    return state;
}

} // namespace

HistoryFileReader::HistoryFileReader(std::span<const uint8_t> bytes)
    : size_(bytes.size()),
      bodySize_(bytes.size() >= kChecksumItemSize ? bytes.size() - kChecksumItemSize : 0),
      read_(bytes.size()), window_(bytes.data()), end_(bytes.size()),
      hasher_(newHasher(), XXH3_freeState) {}

HistoryFileReader::HistoryFileReader(int fd, uint64_t size)
    : fd_(fd), size_(size), bodySize_(size >= kChecksumItemSize ? size - kChecksumItemSize : 0),
      buffer_(kWindowSize), hasher_(newHasher(), XXH3_freeState) {
    window_ = buffer_.data();
}

void HistoryFileReader::hash(const uint8_t* bytes, size_t count) {
    // Only the body counts; the checksum item is what it is compared with.
    const uint64_t inBody = taken_ < bodySize_ ? std::min<uint64_t>(count, bodySize_ - taken_) : 0;
    if (inBody > 0) {
#if defined(__x86_64__)
        // The same hash, by the widest vector unit the processor has.
        XXH3_64bits_update_dispatch(hasher_.get(), bytes, size_t(inBody));
#else
        XXH3_64bits_update(hasher_.get(), bytes, size_t(inBody));
#endif
    }
    if (record_ != nullptr) {
        record_->insert(record_->end(), bytes, bytes + count);
    }
    taken_ += count;
}

size_t HistoryFileReader::readFile(std::span<uint8_t> first) {
    size_t intoWindow = 0;
    while (!first.empty() || intoWindow == 0) {
        const uint64_t left = size_ - read_;
        const size_t room = std::min<uint64_t>(buffer_.size() - end_ - intoWindow,
                                               left - std::min<uint64_t>(left, first.size()));
        if (first.empty() && room == 0) {
            break;
        }
        iovec pieces[2] = {{first.data(), first.size()},
                           {buffer_.data() + end_ + intoWindow, room}};
        const ssize_t count =
            ::readv(fd_, first.empty() ? pieces + 1 : pieces, first.empty() ? 1 : 2);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            readError_ = errno;
            throw ArchiveError(std::string("history file cannot be read: ") + std::strerror(errno));
        }
        if (count == 0) {
            throw ArchiveError("history file is shorter than it was");
        }
        read_ += size_t(count);
        size_t rest = size_t(count);
        const size_t toFirst = std::min(rest, first.size());
        first = first.subspan(toFirst);
        rest -= toFirst;
        intoWindow += rest;
    }
    return intoWindow;
}

std::span<const uint8_t> HistoryFileReader::peek(size_t count) {
    if (end_ - begin_ >= count) {
        return {window_ + begin_, count};
    }
    if (fd_ < 0 || count - (end_ - begin_) > size_ - read_) {
        throw ArchiveError("archive is truncated");
    }
    // What is left moves to the front, and the window grows for a long item.
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    if (buffer_.size() < count) {
        buffer_.resize(count);
    }
    window_ = buffer_.data();
    while (end_ < count) {
        end_ += readFile({});
    }
    return {window_, count};
}

void HistoryFileReader::consume(size_t count) {
    hash(window_ + begin_, count);
    begin_ += count;
}

uint32_t HistoryFileReader::readUInt32() {
    constexpr size_t kSize = 1 + sizeof(uint32_t);
    const uint32_t value = ArchiveReader(peek(kSize)).readUInt32();
    consume(kSize);
    return value;
}

int32_t HistoryFileReader::readInt32() {
    constexpr size_t kSize = 1 + sizeof(int32_t);
    const int32_t value = ArchiveReader(peek(kSize)).readInt32();
    consume(kSize);
    return value;
}

double HistoryFileReader::readDouble() {
    constexpr size_t kSize = 1 + sizeof(double);
    const double value = ArchiveReader(peek(kSize)).readDouble();
    consume(kSize);
    return value;
}

std::string HistoryFileReader::readName() {
    // A tag, a 32-bit length and the text.
    const auto header = peek(5);
    const size_t length = size_t(header[1]) | size_t(header[2]) << 8 | size_t(header[3]) << 16 |
                          size_t(header[4]) << 24;
    if (length > size_ - taken_) {
        throw ArchiveError("archive is truncated");
    }
    auto name = ArchiveReader(peek(5 + length)).readString();
    if (!name) {
        throw ArchiveError("archive holds no name where one belongs");
    }
    consume(5 + length);
    return std::move(*name);
}

uint32_t HistoryFileReader::readDataLength() {
    constexpr size_t kSize = 1 + sizeof(uint32_t);
    const uint32_t length = ArchiveReader(peek(kSize)).readDataLength();
    consume(kSize);
    return length;
}

void HistoryFileReader::readBytes(std::span<uint8_t> destination) {
    if (destination.empty()) {
        return;
    }
    if (destination.size() > size_ - taken_) {
        throw ArchiveError("archive is truncated");
    }
    const size_t fromWindow = std::min(destination.size(), end_ - begin_);
    std::memcpy(destination.data(), window_ + begin_, fromWindow);
    begin_ += fromWindow;
    if (fromWindow < destination.size()) {
        // The window is empty: the rest comes straight from the file, and
        // what follows it into the window.
        begin_ = end_ = 0;
        window_ = buffer_.data();
        end_ = readFile(destination.subspan(fromWindow));
    }
    hash(destination.data(), destination.size());
}

void HistoryFileReader::skipBytes(uint64_t count) {
    if (count > size_ - taken_) {
        throw ArchiveError("archive is truncated");
    }
    // Skipped bytes are read all the same: the checksum covers them.
    while (count > 0) {
        scratch_.resize(size_t(std::min<uint64_t>(count, kSkipChunk)));
        readBytes(scratch_);
        count -= scratch_.size();
    }
}

bool HistoryFileReader::checksumMatches() {
    if (taken_ != bodySize_ || size_ < kChecksumItemSize) {
        return false;
    }
    const uint64_t expected = XXH3_64bits_digest(hasher_.get());
    const bool matches = ArchiveReader(peek(kChecksumItemSize)).readUInt64() == expected;
    consume(kChecksumItemSize);
    if (fd_ >= 0) {
        // A file that grew meanwhile is not the one that was measured.
        uint8_t more = 0;
        ssize_t count;
        do {
            count = ::read(fd_, &more, 1);
        } while (count < 0 && errno == EINTR);
        return matches && count == 0;
    }
    return matches;
}
