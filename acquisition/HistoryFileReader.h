#pragma once

#include <xxhash.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// Reads the sequential archive of a history file in order, from an open file
// or from bytes in memory, so that a history's values are copied once: small
// items pass through a window of a few kilobytes, and a data item's bytes go
// straight to the memory the caller gives for them (from a file, in the same
// read that brings the items after them into the window).
//
// The archive closes with the checksum of everything before it: the reader
// takes that checksum as the bytes pass and compares it at the end, so a
// caller trusts nothing it decoded before `checksumMatches()`. A file is
// read up to the size it had when it was opened, never further; a file that
// turns out shorter or longer fails like a damaged one. Every failure is an
// ondara::ArchiveError.
class HistoryFileReader {
  public:
    // The size of the closing checksum item: its tag and eight bytes.
    static constexpr size_t kChecksumItemSize = 9;

    explicit HistoryFileReader(std::span<const uint8_t> bytes);
    // The open file `fd` of `size` bytes, read from where it stands (its
    // start); the reader does not close it.
    HistoryFileReader(int fd, uint64_t size);
    HistoryFileReader(const HistoryFileReader&) = delete;
    HistoryFileReader& operator=(const HistoryFileReader&) = delete;

    uint32_t readUInt32();
    int32_t readInt32();
    double readDouble();
    // A text item that must be there (no absent object).
    std::string readName();
    // The length of the data item that follows; its bytes are next.
    uint32_t readDataLength();
    // The next `destination.size()` bytes, into `destination`.
    void readBytes(std::span<uint8_t> destination);
    void skipBytes(uint64_t count);

    // Every byte taken from now on is also appended to `record`, until
    // `stopRecording()` (a record of the items as they are written).
    void startRecording(std::vector<uint8_t>& record) { record_ = &record; }
    void stopRecording() { record_ = nullptr; }

    // The errno of a read of the file that failed (and threw), else 0: a file
    // that could not be read, rather than one that holds no archive.
    int readError() const { return readError_; }

    // True once everything before the checksum item has been read and the
    // item holds the checksum of it; reads the item and checks that nothing
    // follows.
    bool checksumMatches();

  private:
    // At least `count` bytes in the window, or ArchiveError.
    std::span<const uint8_t> peek(size_t count);
    // The window's first `count` bytes are taken.
    void consume(size_t count);
    void hash(const uint8_t* bytes, size_t count);
    // Reads from the file into `first`, then as much as fits into the
    // window's free room; answers the bytes that went into the window.
    size_t readFile(std::span<uint8_t> first);

    int fd_ = -1;
    uint64_t size_;
    uint64_t bodySize_;
    // Bytes of the archive taken so far (consumed or read into the caller's memory).
    uint64_t taken_ = 0;
    // Bytes of the file read so far.
    uint64_t read_ = 0;
    const uint8_t* window_ = nullptr;
    size_t begin_ = 0;
    size_t end_ = 0;
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> scratch_;
    std::vector<uint8_t>* record_ = nullptr;
    int readError_ = 0;
    std::unique_ptr<XXH3_state_t, XXH_errorcode (*)(XXH3_state_t*)> hasher_;
};
