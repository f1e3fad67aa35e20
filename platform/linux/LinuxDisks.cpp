#include "platform/linux/LinuxDisks.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "platform/linux/SysfsText.h"

namespace ondara::platform {

namespace {

constexpr uint8_t kPIOIn = 4 << 1;
constexpr uint8_t kNonData = 3 << 1;
constexpr uint8_t kTransferSectorsIn = 0x0E; // t_dir in, byte_block, t_length in the sector count
constexpr uint8_t kCheckConditionRegisters =
    0x2C; // ck_cond: the drive's registers come back as sense
constexpr uint8_t kSMART = 0xB0;
constexpr uint8_t kIdentify = 0xEC;
constexpr uint8_t kCheckPowerMode = 0xE5;
constexpr uint8_t kReadData = 0xD0;
constexpr uint8_t kReadThresholds = 0xD1;
constexpr uint8_t kEnableOperations = 0xD8;
constexpr uint8_t kReturnStatus = 0xDA;
constexpr uint8_t kStatusError = 0x01;
constexpr uint8_t kPowerModeStandby = 0x00;
constexpr uint8_t kATAFeatureSMART = 0x20;

ATAPassThroughDevice::CDB commandBlock(uint8_t protocol, uint8_t transfer, uint8_t feature,
                                       uint8_t count, uint8_t lbaLow, uint8_t command, bool smart) {
    ATAPassThroughDevice::CDB cdb{};
    cdb[0] = 0x85;
    cdb[1] = protocol;
    cdb[2] = transfer;
    cdb[4] = feature;
    cdb[6] = count;
    cdb[8] = lbaLow;
    if (smart) {
        cdb[10] = 0x4F;
        cdb[12] = 0xC2;
    }
    cdb[14] = command;
    return cdb;
}

// The drive's registers after a command with ck_cond, from descriptor sense
// (ATA status return descriptor 0x09) or fixed sense.
struct ATARegisters {
    uint8_t error = 0, count = 0, lbaLow = 0, lbaMid = 0, lbaHigh = 0, status = 0;
};

std::optional<ATARegisters> registersFromSense(const std::vector<uint8_t>& sense) {
    if (sense.empty()) {
        return std::nullopt;
    }
    const uint8_t format = sense[0] & 0x7F;
    if (format == 0x72 || format == 0x73) {
        if (sense.size() < 8) {
            return std::nullopt;
        }
        const size_t end = std::min(sense.size(), size_t{8} + sense[7]);
        for (size_t at = 8; at + 1 < end;) {
            const size_t length = size_t{2} + sense[at + 1];
            if (sense[at] == 0x09 && at + 14 <= end && length >= 14) {
                return ATARegisters{sense[at + 3], sense[at + 5],  sense[at + 7],
                                    sense[at + 9], sense[at + 11], sense[at + 13]};
            }
            at += length;
        }
        return std::nullopt;
    }
    if ((format == 0x70 || format == 0x71) && sense.size() >= 12) {
        return ATARegisters{sense[3], sense[6], sense[9], sense[10], sense[11], sense[4]};
    }
    return std::nullopt;
}

// An ATA text field of the identify words: two characters a word, the first in the high byte.
std::string identifyText(const SMARTInterface::Page& page, size_t firstWord, size_t words) {
    std::string text;
    for (size_t word = firstWord; word < firstWord + words; ++word) {
        text += static_cast<char>(page[2 * word + 1]);
        text += static_cast<char>(page[2 * word]);
    }
    return trimmedText(text);
}

uint16_t identifyWord(const SMARTInterface::Page& page, size_t word) {
    return static_cast<uint16_t>(page[2 * word] | page[2 * word + 1] << 8);
}

class DiskEntry final : public RegistryEntry {
  public:
    DiskEntry(std::string className, Dictionary properties, SysfsReader files,
              std::string devicePath, std::optional<SMARTInterface::Page> identify)
        : RegistryEntry(className, className, std::move(properties)), files_(std::move(files)),
          devicePath_(std::move(devicePath)), identify_(identify) {}

    std::unique_ptr<SMARTInterface> createSMARTInterface() const override {
        auto device = openSGIODevice(files_, devicePath_);
        if (!device) {
            return nullptr;
        }
        return std::make_unique<ATASMARTInterface>(std::move(device), identify_);
    }

  private:
    SysfsReader files_;
    std::string devicePath_; // an absolute system path, "/dev/sda"
    std::optional<SMARTInterface::Page> identify_;
};

struct ATAPlace {
    int port = -1;
    int device = 0;
};

// "…/ata3/host2/target2:0:0/2:0:0:0" is port 3, device 0.
std::optional<ATAPlace> ataPlace(const SysfsReader& files, const std::string& blockDevice) {
    const auto resolved = files.resolvedPath(blockDevice + "/device");
    if (!resolved) {
        return std::nullopt;
    }
    const std::filesystem::path path(*resolved);
    ATAPlace place;
    for (const auto& component : path) {
        if (const auto port = integerAfter(component.string(), "ata")) {
            place.port = *port;
        }
    }
    const std::string address = path.filename().string();
    if (const auto parts = textPieces(address, ':'); parts.size() > 2) {
        place.device = integerAfter(parts[2], "").value_or(0);
    }
    return place.port >= 0 ? std::optional(place) : std::nullopt;
}

std::optional<SMARTInterface::Page> cachedIdentify(const SysfsReader& files,
                                                   const ATAPlace& place) {
    const std::string wanted =
        "dev" + std::to_string(place.port) + "." + std::to_string(place.device);
    for (const auto& name : files.list("/sys/class/ata_device")) {
        if (name == wanted || name.starts_with(wanted + ".")) {
            if (const auto text = files.read("/sys/class/ata_device/" + name + "/id")) {
                return parseIdentifyWords(*text);
            }
        }
    }
    return std::nullopt;
}

} // namespace

ATASMARTInterface::ATASMARTInterface(std::unique_ptr<ATAPassThroughDevice> device,
                                     std::optional<Page> cachedIdentify)
    : device_(std::move(device)), cachedIdentify_(cachedIdentify) {}

ATAPowerState ataPowerState(ATAPassThroughDevice& device) {
    std::vector<uint8_t> sense;
    const auto cdb =
        commandBlock(kNonData, kCheckConditionRegisters, 0, 0, 0, kCheckPowerMode, false);
    if (!device.passThrough(cdb, ATATransfer::None, {}, sense)) {
        return ATAPowerState::Unknown;
    }
    const auto registers = registersFromSense(sense);
    if (!registers || (registers->status & kStatusError)) {
        return ATAPowerState::Unknown;
    }
    return registers->count == kPowerModeStandby ? ATAPowerState::Standby : ATAPowerState::Awake;
}

bool ATASMARTInterface::isAwake() {
    return ataPowerState(*device_) == ATAPowerState::Awake;
}

bool ATASMARTInterface::enableOperations() {
    if (!isAwake()) {
        return false;
    }
    std::vector<uint8_t> sense;
    const auto cdb = commandBlock(kNonData, 0, kEnableOperations, 0, 1, kSMART, true);
    if (!device_->passThrough(cdb, ATATransfer::None, {}, sense)) {
        return false;
    }
    const auto registers = registersFromSense(sense);
    return !registers || !(registers->status & kStatusError);
}

std::optional<bool> ATASMARTInterface::returnStatus() {
    if (!isAwake()) {
        return std::nullopt;
    }
    std::vector<uint8_t> sense;
    const auto cdb =
        commandBlock(kNonData, kCheckConditionRegisters, kReturnStatus, 0, 0, kSMART, true);
    if (!device_->passThrough(cdb, ATATransfer::None, {}, sense)) {
        return std::nullopt;
    }
    const auto registers = registersFromSense(sense);
    if (!registers || (registers->status & kStatusError)) {
        return std::nullopt;
    }
    if (registers->lbaMid == 0x4F && registers->lbaHigh == 0xC2) {
        return false;
    }
    if (registers->lbaMid == 0xF4 && registers->lbaHigh == 0x2C) {
        return true;
    }
    return std::nullopt;
}

bool ATASMARTInterface::readPage(uint8_t feature, uint8_t lbaLow, uint8_t command, Page& page) {
    if (!isAwake()) {
        return false;
    }
    Page received{};
    std::vector<uint8_t> sense;
    const auto cdb =
        commandBlock(kPIOIn, kTransferSectorsIn, feature, 1, lbaLow, command, command == kSMART);
    if (!device_->passThrough(cdb, ATATransfer::In, received, sense)) {
        return false;
    }
    if (const auto registers = registersFromSense(sense);
        registers && (registers->status & kStatusError)) {
        return false;
    }
    page = received;
    return true;
}

bool ATASMARTInterface::readData(Page& page) {
    return readPage(kReadData, 0, kSMART, page);
}

bool ATASMARTInterface::readThresholds(Page& page) {
    return readPage(kReadThresholds, 1, kSMART, page);
}

bool ATASMARTInterface::identify(Page& page) {
    if (cachedIdentify_) {
        page = *cachedIdentify_;
        return true;
    }
    return readPage(0, 0, kIdentify, page);
}

std::optional<SMARTInterface::Page> parseIdentifyWords(const std::string& text) {
    SMARTInterface::Page page{};
    size_t count = 0;
    for (const auto word : textWords(text)) {
        unsigned value = 0;
        const auto [end, error] =
            std::from_chars(word.data(), word.data() + word.size(), value, 16);
        if (error != std::errc() || end != word.data() + word.size() || value > 0xFFFF ||
            count >= 256) {
            return std::nullopt;
        }
        page[2 * count] = static_cast<uint8_t>(value & 0xFF);
        page[2 * count + 1] = static_cast<uint8_t>(value >> 8);
        ++count;
    }
    return count == 256 ? std::optional(page) : std::nullopt;
}

namespace {

// The driver and whole-media entries below a disk, the media carrying the
// device name, as a Mac's registry has them.
void attachDisk(const RegistryEntryPtr& parent, const RegistryEntryPtr& disk,
                const std::string& model, const std::string& name) {
    auto driver = std::make_shared<RegistryEntry>("IOBlockStorageDriver", "IOBlockStorageDriver");
    auto media = std::make_shared<RegistryEntry>(
        model + " Media", "IOMedia", Dictionary{{"BSD Name", Value(name)}, {"Whole", Value(true)}});
    driver->addChild(Plane::Service, media);
    disk->addChild(Plane::Service, driver);
    parent->addChild(Plane::Service, disk);
}

// The disk's device sits below a USB controller.
bool isOnUSB(const SysfsReader& files, const std::string& blockDevice) {
    std::error_code error;
    const auto root = std::filesystem::canonical(files.root(), error);
    const auto path = std::filesystem::canonical(files.pathFor(blockDevice + "/device"), error);
    if (error) {
        return false;
    }
    for (const auto& component : path.lexically_relative(root)) {
        if (component.string().starts_with("usb")) {
            return true;
        }
    }
    return false;
}

std::string interconnectLocation(const SysfsReader& files, const std::string& blockDevice) {
    return files.readInteger(blockDevice + "/removable") == 1 ? "External" : "Internal";
}

void publishATADisk(const RegistryEntryPtr& parent, const SysfsReader& files,
                    const std::string& name, bool usb) {
    const std::string block = "/sys/class/block/" + name;
    const auto place = ataPlace(files, block);
    const auto identify = place ? cachedIdentify(files, *place) : std::nullopt;
    std::string model = trimmedText(files.readLine(block + "/device/model").value_or(""));
    std::string revision = trimmedText(files.readLine(block + "/device/rev").value_or(""));
    int64_t features = kATAFeatureSMART; // every SATA disk has it, unless the drive says otherwise
    Dictionary device;
    if (identify) {
        model = identifyText(*identify, 27, 20);
        revision = identifyText(*identify, 23, 4);
        device.emplace("Serial Number", Value(identifyText(*identify, 10, 10)));
        const uint16_t commandSets = identifyWord(*identify, 82);
        if (commandSets != 0 && commandSets != 0xFFFF && !(commandSets & 1)) {
            features = 0;
        }
    }
    if (model.empty()) {
        return;
    }
    device.emplace("Product Name", Value(model));
    device.emplace("Product Revision Level", Value(revision));
    device.emplace("ATA Features", Value::integer(features));
    const auto speed =
        place
            ? files.readLine("/sys/class/ata_link/link" + std::to_string(place->port) + "/sata_spd")
            : std::nullopt;
    const bool sata = speed && *speed != "<unknown>";
    Dictionary protocol{{"Physical Interconnect", Value(usb    ? "USB"
                                                        : sata ? "SATA"
                                                               : "ATA")},
                        {"Physical Interconnect Location",
                         Value(usb ? "External" : interconnectLocation(files, block))}};
    auto disk = std::make_shared<DiskEntry>(
        sata ? "IOAHCIBlockStorageDevice" : "IOATABlockStorageDevice",
        Dictionary{{"Device Characteristics", Value(std::move(device))},
                   {"Protocol Characteristics", Value(std::move(protocol))}},
        files, "/dev/" + name, identify);
    attachDisk(parent, disk, model, name);
}

// A disk that takes no ATA S.M.A.R.T. commands: its device characteristics
// are the non-empty ones of `fields` (key, attribute file of its device),
// among which a product name ("model") it must have.
void publishDiskWithoutSMART(const RegistryEntryPtr& parent, const SysfsReader& files,
                             const std::string& name, const char* className,
                             const char* interconnect, const std::string& location,
                             std::initializer_list<std::pair<const char*, const char*>> fields) {
    const std::string device = "/sys/class/block/" + name + "/device/";
    Dictionary characteristics;
    for (const auto& [key, file] : fields) {
        if (auto text = trimmedText(files.readLine(device + file).value_or("")); !text.empty()) {
            characteristics.emplace(key, Value(std::move(text)));
        }
    }
    const Value* model = find(characteristics, "Product Name");
    if (!model) {
        return;
    }
    const std::string product = *model->asString();
    Dictionary protocol{{"Physical Interconnect", Value(interconnect)},
                        {"Physical Interconnect Location", Value(location)}};
    auto disk = std::make_shared<RegistryEntry>(
        className, className,
        Dictionary{{"Device Characteristics", Value(std::move(characteristics))},
                   {"Protocol Characteristics", Value(std::move(protocol))}});
    attachDisk(parent, disk, product, name);
}

// A USB mass-storage disk: a SCSI disk below a USB controller. Nothing is
// sent through its bridge.
void publishUSBDisk(const RegistryEntryPtr& parent, const SysfsReader& files,
                    const std::string& name) {
    publishDiskWithoutSMART(
        parent, files, name, "IOBlockStorageServices", "USB", "External",
        {{"Product Name", "model"}, {"Product Revision Level", "rev"}, {"Vendor Name", "vendor"}});
}

// An NVMe namespace, whose device is its controller.
void publishNVMeDisk(const RegistryEntryPtr& parent, const SysfsReader& files,
                     const std::string& name) {
    publishDiskWithoutSMART(parent, files, name, "IONVMeBlockStorageDevice", "PCI-Express",
                            interconnectLocation(files, "/sys/class/block/" + name),
                            {{"Product Name", "model"},
                             {"Product Revision Level", "firmware_rev"},
                             {"Serial Number", "serial"}});
}

} // namespace

void publishDisks(const RegistryEntryPtr& parent, const SysfsReader& files) {
    for (const auto& name : files.list("/sys/class/block")) {
        const std::string block = "/sys/class/block/" + name;
        if (files.exists(block + "/partition") || !files.exists(block + "/device")) {
            continue;
        }
        const bool usb = isOnUSB(files, block);
        if (files.readLine(block + "/device/vendor") == "ATA") {
            // libata presents every ATA disk as a SCSI disk of vendor "ATA".
            publishATADisk(parent, files, name, usb);
        } else if (usb) {
            publishUSBDisk(parent, files, name);
        } else if (name.starts_with("nvme")) {
            publishNVMeDisk(parent, files, name);
        }
    }
}

} // namespace ondara::platform
