#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/SMARTInterface.h"

// The records of the ATA S.M.A.R.T. pages, decoded from their little-endian
// byte layouts (no padding on the disk's side).

using KTRSMARTPage = ondara::platform::SMARTInterface::Page;

inline constexpr size_t KTRSMARTRecordCount = 30;
inline constexpr size_t KTRSMARTRecordSize = 12;
inline constexpr size_t KTRSMARTFirstRecordOffset = 2;

// One 12-byte attribute record of the data page.
struct KTRSMARTVendorAttribute {
    uint8_t attributeID = 0; // 0 marks an empty slot
    uint16_t flags = 0;      // bit 0: pre-failure attribute
    uint8_t currentValue = 0;
    uint8_t worstValue = 0;
    std::array<uint8_t, 6> rawValue{}; // least significant byte first
    uint8_t reserved = 0;

    // The record of `slot` (0 to 29) of a data page.
    static KTRSMARTVendorAttribute fromPage(const KTRSMARTPage& page, size_t slot);
    // The six raw bytes as one little-endian number.
    int64_t raw64BitValue() const;
};

// One 12-byte threshold record of the threshold page.
struct KTRATASMARTThresholdValue {
    uint8_t attributeID = 0;
    uint8_t thresholdValue = 0;
    std::array<uint8_t, 10> reserved{};

    static KTRATASMARTThresholdValue fromPage(const KTRSMARTPage& page, size_t slot);
};

// The 512-byte ATA identify record; only the text fields are used.
struct KTRATADeviceIdentification {
    KTRSMARTPage bytes{};

    static constexpr size_t kSerialNumberOffset = 20; // words 10 to 19
    static constexpr size_t kSerialNumberLength = 20;
    static constexpr size_t kFirmwareRevisionOffset = 46; // words 23 to 26
    static constexpr size_t kFirmwareRevisionLength = 8;
    static constexpr size_t kModelNumberOffset = 54; // words 27 to 46
    static constexpr size_t kModelNumberLength = 40;

    std::string serialNumber() const;
    std::string firmwareRevision() const;
    std::string modelNumber() const;
};

// An ATA text field of `length` bytes: the two bytes of every word swapped,
// only printable characters kept, spaces and tabs trimmed at both ends.
// An odd length or no data gives the empty text.
std::string KTRStringFromATATextField(const uint8_t* bytes, size_t length);
