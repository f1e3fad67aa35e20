#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Field readers for the firmware records of PowerPC machines. The records are
// written by big-endian machines, so multi-byte fields are decoded the same
// way on every host. Offsets are checked by the callers against the record
// length they require before any field is read.
namespace ondara::legacy {

inline uint16_t bigEndianUInt16(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<uint16_t>((uint16_t{bytes[offset]} << 8) | bytes[offset + 1]);
}

inline uint32_t bigEndianUInt32(std::span<const uint8_t> bytes, size_t offset) {
    return (uint32_t{bytes[offset]} << 24) | (uint32_t{bytes[offset + 1]} << 16) |
           (uint32_t{bytes[offset + 2]} << 8) | uint32_t{bytes[offset + 3]};
}

inline int16_t bigEndianInt16(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<int16_t>(bigEndianUInt16(bytes, offset));
}

inline int32_t bigEndianInt32(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<int32_t>(bigEndianUInt32(bytes, offset));
}

// Stores `value` where the caller asked for it; a null out-parameter is skipped.
template <class T> void storeIfWanted(T* out, T value) {
    if (out) {
        *out = value;
    }
}

// The printable characters of a fixed-width text field, with spaces and tabs
// trimmed at both ends. Zero padding and control bytes simply drop out.
std::string printableText(std::span<const uint8_t> field);

} // namespace ondara::legacy
