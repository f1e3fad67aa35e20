#include "platform/linux/LinuxSMC.h"

#include <sys/file.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "sensors/StringFormat.h"
#include "sensors/SystemLog.h"

namespace ondara::platform {

namespace {

constexpr uint8_t kResultKeyNotFound = 0x84;
constexpr uint8_t kResultBadCommand = 0x8B;
constexpr std::string_view kVersionKey = "smc-version";

uint32_t codeFromText(std::string_view text) {
    uint32_t code = 0;
    for (size_t i = 0; i < 4; ++i) {
        code = (code << 8) | static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
    }
    return code;
}

// A four-character field of a key file: the text before its line feed, which
// may end in a meaningful space ("ui8 ", "REV ").
std::optional<std::string> fourCharacters(std::optional<std::string> contents) {
    if (!contents) {
        return std::nullopt;
    }
    std::string text = contents->substr(0, contents->find('\n'));
    if (text.empty() || text.size() > 4) {
        return std::nullopt;
    }
    text.resize(4, ' ');
    return text;
}

// The driver's device directory with its links followed, when it lies below
// /sys as the kernel's does; none (logged) for one that leads anywhere else,
// where a write to the key selector could land in any file.
std::optional<std::string> deviceDirectory(const SysfsReader& files, const std::string& directory) {
    const auto resolved = files.resolvedPath(directory);
    if (resolved && resolved->starts_with("/sys/")) {
        return resolved;
    }
    if (resolved || files.exists(directory)) {
        systemLog("AppleSMC: %s does not lie below %s; its keys are not read\n",
                  files.pathFor(directory).c_str(), files.pathFor("/sys").c_str());
    }
    return std::nullopt;
}

class SysfsSMCKeyTable final : public SMCKeyTable {
  public:
    SysfsSMCKeyTable(SysfsReader files, const std::string& directory)
        : files_(std::move(files)), directory_(deviceDirectory(files_, directory)) {}

    std::optional<uint32_t> keyCount() override {
        if (!directory_) {
            return std::nullopt;
        }
        const auto count = files_.readInteger(*directory_ + "/key_count");
        if (!count || *count < 0 || *count > 0xFFFF) {
            return std::nullopt;
        }
        return static_cast<uint32_t>(*count);
    }

    std::optional<SMCKeyRecord> keyAtIndex(uint32_t index) override {
        if (!directory_) {
            return std::nullopt;
        }
        // The selection and the files that answer it are shared by every
        // reader of the controller: hold the lock from choosing to reading.
        // The selector itself is never a link: a write follows none.
        const auto selector = files_.open(*directory_ + "/key_at_index", O_WRONLY | O_NOFOLLOW);
        const auto& access = files_.access();
        if (!access.flock(selector, LOCK_EX)) {
            return std::nullopt;
        }
        std::optional<SMCKeyRecord> record;
        if (access.writeAll(selector, std::to_string(index))) {
            record = readSelected();
        }
        access.flock(selector, LOCK_UN);
        return record;
    }

  private:
    std::optional<SMCKeyRecord> readSelected() const {
        const auto name = fourCharacters(files_.read(*directory_ + "/key_at_index_name"));
        const auto type = fourCharacters(files_.read(*directory_ + "/key_at_index_type"));
        const auto length = files_.readInteger(*directory_ + "/key_at_index_data_length");
        // The controller's length is one byte; data beyond the record's 32 bytes
        // stays unread by the library, but the key keeps its place and size.
        if (!name || !type || !length || *length < 0 || *length > 255) {
            return std::nullopt;
        }
        const auto data = files_.read(*directory_ + "/key_at_index_data");
        if (!data || data->size() != static_cast<size_t>(*length)) {
            return std::nullopt;
        }
        return SMCKeyRecord{*name, *type, Data(data->begin(), data->end())};
    }

    SysfsReader files_;
    std::optional<std::string> directory_;
};

// The driver's published channels as keys. Which file answers a key is found
// once; its value is read at each request.
class PublishedSMCKeyTable final : public SMCKeyTable {
  public:
    PublishedSMCKeyTable(const SysfsReader& files, const HwmonChip& chip)
        : attributes_(chip.attributes ? *chip.attributes
                                      : files.directory(chip.attributeDirectory)) {
        for (const int channel : chip.temperatureChannels) {
            const std::string base = "temp" + std::to_string(channel);
            const auto label = attributes_.readLine(base + "_label");
            if (label && isKeyName(*label)) {
                add(*label, "sp78", 2, Source::Millidegrees, base + "_input");
            }
        }
        int fans = 0;
        for (const int channel : chip.fanChannels) {
            // Keys name fans by one digit, from 0.
            if (channel < 1 || channel > 10) {
                continue;
            }
            const std::string base = "fan" + std::to_string(channel);
            const std::string key{'F', static_cast<char>('0' + channel - 1)};
            add(key + "Ac", "fpe2", 2, Source::Speed, base + "_input");
            add(key + "ID", "{fds", 16, Source::Label, base + "_label");
            add(key + "Mn", "fpe2", 2, Source::Speed, base + "_min");
            add(key + "Mx", "fpe2", 2, Source::Speed, base + "_max");
            add(key + "Tg", "fpe2", 2, Source::Speed, base + "_output");
            fans = channel;
        }
        if (fans > 0) {
            add("FNum", "ui8 ", 1, Source::Constant, {}, static_cast<uint32_t>(fans));
        }
        add("#KEY", "ui32", 4, Source::Constant, {}, static_cast<uint32_t>(keys_.size() + 1));
        std::sort(keys_.begin(), keys_.end(),
                  [](const Key& a, const Key& b) { return a.name < b.name; });
    }

    std::optional<uint32_t> keyCount() override { return static_cast<uint32_t>(keys_.size()); }

    std::optional<SMCKeyRecord> keyInfoAtIndex(uint32_t index) override {
        if (index >= keys_.size()) {
            return std::nullopt;
        }
        const Key& key = keys_[index];
        return SMCKeyRecord{key.name, key.type, Data(key.length, 0)};
    }

    std::optional<SMCKeyRecord> keyAtIndex(uint32_t index) override {
        auto record = keyInfoAtIndex(index);
        if (!record) {
            return std::nullopt;
        }
        const Key& key = keys_[index];
        Data& bytes = record->bytes;
        switch (key.source) {
        case Source::Constant:
            for (size_t i = 0; i < bytes.size(); ++i) {
                bytes[i] = static_cast<uint8_t>(key.constant >> (8 * (bytes.size() - 1 - i)));
            }
            return record;
        case Source::Label:
            if (const auto label = attributes_.readLine(key.file)) {
                std::copy_n(label->begin(), std::min<size_t>(label->size(), bytes.size() - 4),
                            bytes.begin() + 4);
            }
            return record;
        case Source::Millidegrees:
        case Source::Speed:
            break;
        }
        const auto value = attributes_.readInteger(key.file);
        if (!value) {
            return std::nullopt;
        }
        // sp78: 256 steps a degree, signed; fpe2: 4 steps a revolution a minute.
        const double steps = key.source == Source::Millidegrees
                                 ? std::round(static_cast<double>(*value) * 256.0 / 1000.0)
                                 : std::round(static_cast<double>(*value) * 4.0);
        const double lowest = key.source == Source::Millidegrees ? -32768.0 : 0.0;
        const double highest = key.source == Source::Millidegrees ? 32767.0 : 65535.0;
        const auto word = static_cast<uint16_t>(
            static_cast<int32_t>(std::clamp(steps, lowest, highest)) & 0xFFFF);
        bytes[0] = static_cast<uint8_t>(word >> 8);
        bytes[1] = static_cast<uint8_t>(word);
        return record;
    }

  private:
    enum class Source : uint8_t { Constant, Millidegrees, Speed, Label };
    struct Key {
        std::string name;
        std::string type;
        size_t length;
        Source source;
        std::string file;
        uint32_t constant;
    };

    // Four printable characters, as the controller names its keys.
    static bool isKeyName(std::string_view text) {
        return text.size() == 4 &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    }

    void add(std::string name, std::string type, size_t length, Source source, std::string file,
             uint32_t constant = 0) {
        // A name the driver gives twice is read from its first channel.
        if (std::any_of(keys_.begin(), keys_.end(),
                        [&](const Key& key) { return key.name == name; })) {
            return;
        }
        keys_.push_back(
            {std::move(name), std::move(type), length, source, std::move(file), constant});
    }

    SysfsDirectory attributes_;
    std::vector<Key> keys_;
};

} // namespace

std::unique_ptr<SMCKeyTable> makePublishedSMCKeyTable(const SysfsReader& files,
                                                      const HwmonChip& chip) {
    return std::make_unique<PublishedSMCKeyTable>(files, chip);
}

std::unique_ptr<SMCKeyTable> makeSysfsSMCKeyTable(const SysfsReader& files,
                                                  const std::string& directory) {
    return std::make_unique<SysfsSMCKeyTable>(files, directory);
}

class AppleSMCEntry::Controller {
  public:
    explicit Controller(std::unique_ptr<SMCKeyTable> keys) : keys_(std::move(keys)) {}

    // Builds the name index. Selecting needs write permission; without it,
    // or when the driver's table is not the sorted table of a controller,
    // there is none.
    bool prepare() {
        auto count = keys_->keyCount();
        if (!count || *count == 0) {
            return false;
        }
        if (*count > SMCUserClient::kMaximumKeyCount) {
            systemLog("AppleSMC: the driver counts %u keys; only the first %u are read\n", *count,
                      SMCUserClient::kMaximumKeyCount);
            count = SMCUserClient::kMaximumKeyCount;
        }
        std::vector<std::optional<SMCKeyRecord>> records;
        for (uint32_t i = 0; i < *count; ++i) {
            records.push_back(keys_->keyInfoAtIndex(i));
            if (i == 0 && !records.back()) {
                return false;
            }
        }
        std::string previous;
        for (uint32_t i = 0; i < records.size(); ++i) {
            if (!records[i]) {
                continue;
            }
            if (!previous.empty() && records[i]->name <= previous) {
                index_.clear();
                return false;
            }
            previous = records[i]->name;
            index_.emplace(codeFromText(records[i]->name), i);
        }
        names_ = std::move(records);
        return true;
    }

    // The "REV " key as "%d.%d%x%d" (1.69f3); none when it cannot be read.
    std::optional<std::string> revision() {
        std::lock_guard lock(mutex_);
        const auto found = index_.find(codeFromText("REV "));
        if (found == index_.end()) {
            return std::nullopt;
        }
        const auto record = keys_->keyAtIndex(found->second);
        if (!record || record->bytes.size() != 6) {
            return std::nullopt;
        }
        const auto& b = record->bytes;
        return formatString("%d.%d%x%d", static_cast<int8_t>(b[0]), static_cast<int8_t>(b[1]),
                            static_cast<unsigned>(static_cast<int32_t>(static_cast<int8_t>(b[2]))),
                            (static_cast<unsigned>(b[4]) << 8) | b[5]);
    }

    int call(uint32_t selector, const _KTRSMCKeyData& input, _KTRSMCKeyData& output) {
        std::lock_guard lock(mutex_);
        if (selector != SMCUserClient::kSelector) {
            return SMCUserClient::kReturnBadArgument;
        }
        std::memset(&output, 0, sizeof output);
        output.key = input.key;
        switch (input.command) {
        case SMCUserClient::kKeyAtIndex:
            if (input.argument >= names_.size() || !names_[input.argument]) {
                return SMCUserClient::kReturnBadArgument;
            }
            output.key = codeFromText(names_[input.argument]->name);
            return SMCUserClient::kReturnSuccess;
        case SMCUserClient::kKeyInfo:
        case SMCUserClient::kReadBytes:
            return answer(input, output);
        default:
            output.result = kResultBadCommand;
            return SMCUserClient::kReturnBadArgument;
        }
    }

  private:
    int answer(const _KTRSMCKeyData& input, _KTRSMCKeyData& output) {
        const auto found = index_.find(input.key);
        if (found == index_.end()) {
            output.result = kResultKeyNotFound;
            return SMCUserClient::kReturnSuccess;
        }
        if (input.command == SMCUserClient::kKeyInfo) {
            // Type and size never change: the index knows them.
            const auto& known = *names_[found->second];
            output.keyInfo.dataSize = static_cast<uint32_t>(known.bytes.size());
            output.keyInfo.dataType = codeFromText(known.type);
            return SMCUserClient::kReturnSuccess;
        }
        const auto record = keys_->keyAtIndex(found->second);
        if (!record) {
            return SMCUserClient::kReturnError;
        }
        std::memcpy(
            output.bytes, record->bytes.data(),
            std::min<size_t>({record->bytes.size(), input.keyInfo.dataSize, sizeof output.bytes}));
        return SMCUserClient::kReturnSuccess;
    }

    std::mutex mutex_;
    std::unique_ptr<SMCKeyTable> keys_;
    std::vector<std::optional<SMCKeyRecord>> names_;
    std::map<uint32_t, uint32_t> index_;
};

namespace {

class LinuxSMCUserClient final : public SMCUserClient {
  public:
    explicit LinuxSMCUserClient(std::shared_ptr<AppleSMCEntry::Controller> controller)
        : controller_(std::move(controller)) {}

    int callStructMethod(uint32_t selector, const _KTRSMCKeyData& input,
                         _KTRSMCKeyData& output) override {
        return controller_->call(selector, input, output);
    }

  private:
    std::shared_ptr<AppleSMCEntry::Controller> controller_;
};

} // namespace

std::shared_ptr<AppleSMCEntry> AppleSMCEntry::openPublished(std::unique_ptr<SMCKeyTable> keys) {
    auto controller = std::make_shared<Controller>(std::move(keys));
    if (!controller->prepare()) {
        return nullptr;
    }
    return std::shared_ptr<AppleSMCEntry>(new AppleSMCEntry(std::move(controller), ""));
}

std::shared_ptr<AppleSMCEntry> AppleSMCEntry::open(std::unique_ptr<SMCKeyTable> keys) {
    auto controller = std::make_shared<Controller>(std::move(keys));
    if (!controller->prepare()) {
        return nullptr;
    }
    auto revision = controller->revision();
    if (!revision) {
        return nullptr;
    }
    return std::shared_ptr<AppleSMCEntry>(
        new AppleSMCEntry(std::move(controller), std::move(*revision)));
}

AppleSMCEntry::AppleSMCEntry(std::shared_ptr<Controller> controller, std::string revision)
    : RegistryEntry("AppleSMC", "AppleSMC",
                    Dictionary{{"IOClass", Value("AppleSMC")},
                               {std::string(kVersionKey), Value(std::move(revision))}}),
      controller_(std::move(controller)) {}

AppleSMCEntry::~AppleSMCEntry() = default;

std::unique_ptr<SMCUserClient> AppleSMCEntry::openSMCUserClient(int* returnCode) const {
    if (returnCode) {
        *returnCode = SMCUserClient::kReturnSuccess;
    }
    return std::make_unique<LinuxSMCUserClient>(controller_);
}

std::set<std::string> publishAppleSMC(const RegistryEntryPtr& parent, const SysfsReader& files,
                                      const std::vector<HwmonChip>& chips) {
    const auto chip = std::find_if(chips.begin(), chips.end(),
                                   [](const HwmonChip& c) { return c.name == "applesmc"; });
    std::set<std::string> covered;
    if (chip == chips.end()) {
        return covered;
    }
    // The key files stay on the platform device when the channels move into hwmonN/.
    const std::string keyDirectory = files.exists(chip->classDirectory + "/device/key_count")
                                         ? chip->classDirectory + "/device"
                                         : chip->attributeDirectory;
    auto entry = AppleSMCEntry::open(makeSysfsSMCKeyTable(files, keyDirectory));
    if (!entry) {
        entry = AppleSMCEntry::openPublished(makePublishedSMCKeyTable(files, *chip));
    }
    if (!entry) {
        return covered;
    }
    parent->addChild(Plane::Service, std::move(entry));
    for (const int channel : chip->temperatureChannels) {
        covered.insert(temperatureChannelPath(*chip, channel));
    }
    for (const int channel : chip->fanChannels) {
        covered.insert(fanChannelPath(*chip, channel));
    }
    return covered;
}

} // namespace ondara::platform
