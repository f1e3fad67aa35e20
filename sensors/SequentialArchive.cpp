#include "sensors/SequentialArchive.h"

#include <bit>
#include <cstring>

namespace ondara {

namespace {
constexpr char kInt16 = 's', kUInt16 = 'S', kInt32 = 'i', kUInt32 = 'I', kInt64 = 'q',
               kUInt64 = 'Q', kChar = 'c', kFloat = 'f', kDouble = 'd', kString = '@',
               kNoObject = '0', kData = 'b';
} // namespace

void ArchiveWriter::putTag(char tag) {
    bytes_.push_back(static_cast<uint8_t>(tag));
}

void ArchiveWriter::putRaw(uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
        bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

void ArchiveWriter::writeInt16(int16_t value) {
    putTag(kInt16), putRaw(static_cast<uint16_t>(value), 2);
}
void ArchiveWriter::writeUInt16(uint16_t value) {
    putTag(kUInt16), putRaw(value, 2);
}
void ArchiveWriter::writeInt32(int32_t value) {
    putTag(kInt32), putRaw(static_cast<uint32_t>(value), 4);
}
void ArchiveWriter::writeUInt32(uint32_t value) {
    putTag(kUInt32), putRaw(value, 4);
}
void ArchiveWriter::writeInt64(int64_t value) {
    putTag(kInt64), putRaw(static_cast<uint64_t>(value), 8);
}
void ArchiveWriter::writeUInt64(uint64_t value) {
    putTag(kUInt64), putRaw(value, 8);
}
void ArchiveWriter::writeChar(uint8_t value) {
    putTag(kChar), putRaw(value, 1);
}
void ArchiveWriter::writeFloat(float value) {
    putTag(kFloat), putRaw(std::bit_cast<uint32_t>(value), 4);
}
void ArchiveWriter::writeDouble(double value) {
    putTag(kDouble), putRaw(std::bit_cast<uint64_t>(value), 8);
}

void ArchiveWriter::writeString(const std::optional<std::string>& value) {
    if (!value) {
        putTag(kNoObject);
        return;
    }
    putTag(kString);
    putRaw(value->size(), 4);
    bytes_.insert(bytes_.end(), value->begin(), value->end());
}

void ArchiveWriter::writeData(std::span<const uint8_t> data) {
    writeDataHeader(static_cast<uint32_t>(data.size()));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
}

void ArchiveWriter::writeDataHeader(uint32_t length) {
    putTag(kData);
    putRaw(length, 4);
}

std::span<const uint8_t> ArchiveReader::take(size_t count) {
    if (count > bytes_.size() - position_) {
        throw ArchiveError("archive is truncated");
    }
    auto taken = bytes_.subspan(position_, count);
    position_ += count;
    return taken;
}

void ArchiveReader::expectTag(char tag) {
    const auto found = static_cast<char>(take(1)[0]);
    if (found != tag) {
        throw ArchiveError(std::string("archive holds type '") + found + "' where '" + tag +
                           "' was expected");
    }
}

uint64_t ArchiveReader::takeRaw(int width) {
    uint64_t value = 0;
    const auto raw = take(static_cast<size_t>(width));
    for (int i = 0; i < width; ++i) {
        value |= static_cast<uint64_t>(raw[static_cast<size_t>(i)]) << (8 * i);
    }
    return value;
}

int16_t ArchiveReader::readInt16() {
    return expectTag(kInt16), static_cast<int16_t>(takeRaw(2));
}
uint16_t ArchiveReader::readUInt16() {
    return expectTag(kUInt16), static_cast<uint16_t>(takeRaw(2));
}
int32_t ArchiveReader::readInt32() {
    return expectTag(kInt32), static_cast<int32_t>(takeRaw(4));
}
uint32_t ArchiveReader::readUInt32() {
    return expectTag(kUInt32), static_cast<uint32_t>(takeRaw(4));
}
int64_t ArchiveReader::readInt64() {
    return expectTag(kInt64), static_cast<int64_t>(takeRaw(8));
}
uint64_t ArchiveReader::readUInt64() {
    return expectTag(kUInt64), takeRaw(8);
}
uint8_t ArchiveReader::readChar() {
    return expectTag(kChar), static_cast<uint8_t>(takeRaw(1));
}

float ArchiveReader::readFloat() {
    expectTag(kFloat);
    return std::bit_cast<float>(static_cast<uint32_t>(takeRaw(4)));
}

double ArchiveReader::readDouble() {
    expectTag(kDouble);
    return std::bit_cast<double>(takeRaw(8));
}

std::optional<std::string> ArchiveReader::readString() {
    const auto tag = static_cast<char>(take(1)[0]);
    if (tag == kNoObject) {
        return std::nullopt;
    }
    if (tag != kString) {
        throw ArchiveError("archive holds no text object where one was expected");
    }
    const auto length = static_cast<size_t>(takeRaw(4));
    const auto raw = take(length);
    return std::string(raw.begin(), raw.end());
}

std::vector<uint8_t> ArchiveReader::readData() {
    const auto raw = readDataView();
    return {raw.begin(), raw.end()};
}

std::span<const uint8_t> ArchiveReader::readDataView() {
    return take(readDataLength());
}

uint32_t ArchiveReader::readDataLength() {
    expectTag(kData);
    return static_cast<uint32_t>(takeRaw(4));
}

} // namespace ondara
