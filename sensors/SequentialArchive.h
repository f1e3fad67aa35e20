#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace ondara {

// A sequential (unkeyed) archive: records are written as a sequence of typed
// values in declaration order, each with its declared width. Every value carries
// a one-byte type tag, so a reader that expects another type or runs out of
// bytes fails with ArchiveError instead of reading garbage.
//
// Wire form: tag, then the value little-endian; strings and data as a 32-bit
// length followed by the bytes; an absent object is its own tag.
class ArchiveError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class ArchiveWriter {
  public:
    void writeInt16(int16_t value);
    void writeUInt16(uint16_t value);
    void writeInt32(int32_t value);
    void writeUInt32(uint32_t value);
    void writeInt64(int64_t value);
    void writeUInt64(uint64_t value);
    void writeChar(uint8_t value); // 8-bit values, booleans among them
    void writeFloat(float value);
    void writeDouble(double value);
    void writeString(const std::optional<std::string>& value); // an object: text or none
    void writeData(std::span<const uint8_t> bytes);
    // A data item's tag and length, for a writer that puts its bytes in the
    // archive's place from elsewhere.
    void writeDataHeader(uint32_t length);
    // Items of another archive, as they were written there.
    void writeBytes(std::span<const uint8_t> items) {
        bytes_.insert(bytes_.end(), items.begin(), items.end());
    }
    // Room for this many bytes in all, for a writer that knows its size ahead.
    void reserve(size_t size) { bytes_.reserve(size); }
    // Empty again, keeping its room for the next archive.
    void clear() { bytes_.clear(); }

    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    void putTag(char tag);
    void putRaw(uint64_t value, int width);
    std::vector<uint8_t> bytes_;
};

class ArchiveReader {
  public:
    explicit ArchiveReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    int16_t readInt16();
    uint16_t readUInt16();
    int32_t readInt32();
    uint32_t readUInt32();
    int64_t readInt64();
    uint64_t readUInt64();
    uint8_t readChar();
    float readFloat();
    double readDouble();
    std::optional<std::string> readString();
    std::vector<uint8_t> readData();
    // The bytes of a data item where they lie, valid as long as the archive's bytes.
    std::span<const uint8_t> readDataView();
    // The length of a data item; its bytes come next, for a reader that
    // takes them from elsewhere.
    uint32_t readDataLength();

    bool atEnd() const { return position_ == bytes_.size(); }

  private:
    void expectTag(char tag);
    uint64_t takeRaw(int width);
    std::span<const uint8_t> take(size_t count);

    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
};

// Encodes a record that has `void encodeWithCoder(ArchiveWriter&) const`.
template <class Record> std::vector<uint8_t> archivedBytes(const Record& record) {
    ArchiveWriter writer;
    record.encodeWithCoder(writer);
    return writer.bytes();
}

// Decodes a record that has `static Record initWithCoder(ArchiveReader&)`;
// none for malformed, truncated or over-long input.
template <class Record> std::optional<Record> unarchivedRecord(std::span<const uint8_t> bytes) {
    try {
        ArchiveReader reader(bytes);
        Record record = Record::initWithCoder(reader);
        if (!reader.atEnd()) {
            return std::nullopt;
        }
        return record;
    } catch (const ArchiveError&) {
        return std::nullopt;
    }
}

} // namespace ondara
