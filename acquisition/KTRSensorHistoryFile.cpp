#include "acquisition/KTRSensorHistoryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sensors/PrintableText.h"
#include "sensors/SystemLog.h"

namespace {

using HistoriesByComputer = KTRSensorHistoryFile::HistoriesByComputer;

constexpr std::string_view kSignature = "KTRSensorHistoryFile";
constexpr uint32_t kFormat = 1;
// The checksum closes the archive: its tag and eight bytes.
constexpr size_t kChecksumItemSize = 9;
constexpr int kAsideAttempts = 100;

uint64_t checksum(std::span<const uint8_t> bytes) {
    return XXH3_64bits(bytes.data(), bytes.size());
}

std::string errorText(int error) {
    return std::strerror(error);
}

// Errors that say what the file is (too large, no regular file, a link), not
// that it cannot be read just now: such a file is no history file.
bool tellsWhatTheFileIs(int error) {
    return error == EFBIG || error == EINVAL || error == ELOOP;
}

// Reads a whole regular file of at most `limit` bytes without following a
// link or waiting on a FIFO. Errors: the errno of the failing call, or EFBIG
// for a larger file, or EINVAL for something that is no regular file.
struct FileRead {
    std::vector<uint8_t> bytes;
    int error = 0;
};

FileRead readWholeFile(const std::string& path, size_t limit) {
    FileRead read;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        read.error = errno;
        return read;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        read.error = errno;
    } else if (!S_ISREG(status.st_mode)) {
        read.error = EINVAL;
    } else if (uint64_t(status.st_size) > limit) {
        read.error = EFBIG;
    } else {
        // One byte more than the limit tells a file that grew meanwhile.
        read.bytes.resize(size_t(status.st_size) + 1);
        size_t filled = 0;
        while (filled < read.bytes.size()) {
            const ssize_t count =
                ::read(fd, read.bytes.data() + filled, read.bytes.size() - filled);
            if (count > 0) {
                filled += size_t(count);
            } else if (count == 0) {
                break;
            } else if (errno != EINTR) {
                read.error = errno;
                break;
            }
        }
        read.bytes.resize(filled);
        if (read.error == 0 && filled > limit) {
            read.error = EFBIG;
        }
    }
    ::close(fd);
    return read;
}

bool renameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL) {
        return false;
    }
    // A file system without the no-replace rename: take the name only if free.
    struct stat status {};
    if (::lstat(to.c_str(), &status) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace

KTRSensorHistoryFile::KTRSensorHistoryFile(std::string folder,
                                           ondara::platform::AtomicFileWriter writer)
    : folder_(std::move(folder)), path_(folder_ + "/" + std::string(kFileName)),
      writer_(std::move(writer)) {}

// ---- The bytes ---------------------------------------------------------------------

namespace {

// A computer's entry: its histories, or the bytes of its entry as a file
// held them (what follows its serial number).
struct Entry {
    std::string_view serialNumber;
    const KTRSensorHistoryFile::SensorHistories* histories = nullptr;
    std::span<const uint8_t> verbatim;
};

// The archive of the computers' entries (in key order), with room for all of
// it made at once: a week of 100 sensors is four megabytes.
void encodeInto(ondara::ArchiveWriter& writer, const std::vector<Entry>& computers) {
    size_t size = 64;
    for (const auto& entry : computers) {
        size += entry.serialNumber.size() + 10 + entry.verbatim.size();
        if (entry.histories != nullptr) {
            for (const auto& [identifier, history] : *entry.histories) {
                size += identifier.size() + 40 + history.valueCount() * sizeof(int32_t);
            }
        }
    }
    writer.reserve(size);
    writer.writeString(std::string(kSignature));
    writer.writeUInt32(kFormat);
    writer.writeUInt32(uint32_t(computers.size()));
    for (const auto& entry : computers) {
        writer.writeString(std::string(entry.serialNumber));
        if (entry.histories == nullptr) {
            writer.writeBytes(entry.verbatim);
            continue;
        }
        writer.writeUInt32(uint32_t(entry.histories->size()));
        for (const auto& [identifier, history] : *entry.histories) {
            writer.writeString(identifier);
            history.encodeWithCoder(writer);
        }
    }
    writer.writeUInt64(checksum(writer.bytes()));
}

using Verbatim = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// The computers of a file's bytes that `keep` chooses, decoded; the others'
// entries, when `others` is given, as their bytes. None for bytes that are
// no history file.
std::optional<HistoriesByComputer> parse(std::span<const uint8_t> bytes,
                                         KTRSensorHistoryFile::Date now,
                                         const std::function<bool(std::string_view)>& keep,
                                         Verbatim* others) {
    if (bytes.size() < kChecksumItemSize || bytes.size() > KTRSensorHistoryFile::kMaximumFileSize) {
        return std::nullopt;
    }
    const auto body = bytes.first(bytes.size() - kChecksumItemSize);
    try {
        ondara::ArchiveReader trailer(bytes.last(kChecksumItemSize));
        if (trailer.readUInt64() != checksum(body)) {
            return std::nullopt;
        }
        ondara::ArchiveReader reader(body);
        if (reader.readString() != std::string(kSignature) || reader.readUInt32() != kFormat) {
            return std::nullopt;
        }
        // The counts only say how many items follow: each item is read (and
        // bounded) by the archive itself, and nothing is reserved for them.
        auto name = [&reader] {
            auto text = reader.readString();
            if (!text) {
                throw ondara::ArchiveError("archive holds no name where one belongs");
            }
            return std::move(*text);
        };
        HistoriesByComputer computers;
        const uint32_t computerCount = reader.readUInt32();
        for (uint32_t computer = 0; computer < computerCount; ++computer) {
            const std::string serialNumber = name();
            const bool kept = !keep || keep(serialNumber);
            const size_t start = reader.position();
            KTRSensorHistoryFile::SensorHistories histories;
            const uint32_t sensorCount = reader.readUInt32();
            for (uint32_t sensor = 0; sensor < sensorCount; ++sensor) {
                std::string identifier = name();
                // A record without a usable history is left out, as nil would be.
                auto history = KTRSensorHistory::initWithCoder(reader, now);
                if (history && kept) {
                    histories.insert_or_assign(std::move(identifier), std::move(*history));
                }
            }
            if (kept) {
                computers.insert_or_assign(serialNumber, std::move(histories));
            } else if (others != nullptr) {
                const auto entry = body.subspan(start, reader.position() - start);
                others->emplace_back(serialNumber,
                                     std::vector<uint8_t>(entry.begin(), entry.end()));
            }
        }
        if (!reader.atEnd()) {
            return std::nullopt;
        }
        return computers;
    } catch (const ondara::ArchiveError&) {
        return std::nullopt;
    }
}

} // namespace

std::vector<uint8_t> KTRSensorHistoryFile::encode(const HistoriesByComputer& computers) {
    std::vector<Entry> entries;
    for (const auto& [serialNumber, histories] : computers) {
        entries.push_back(Entry{serialNumber, &histories, {}});
    }
    ondara::ArchiveWriter writer;
    encodeInto(writer, entries);
    return writer.bytes();
}

std::optional<HistoriesByComputer>
KTRSensorHistoryFile::decode(std::span<const uint8_t> bytes, Date now,
                             const std::function<bool(std::string_view)>& keep) {
    return parse(bytes, now, keep, nullptr);
}

// ---- The file ------------------------------------------------------------------------

std::optional<KTRSensorHistoryFile::SensorHistories>
KTRSensorHistoryFile::load(std::string_view serialNumber, Date now) const {
    auto existing = readExisting(
        now, [serialNumber](std::string_view serial) { return serial == serialNumber; });
    if (existing.unreadable != 0) {
        return std::nullopt;
    }
    const auto found = existing.kept.find(serialNumber);
    return found != existing.kept.end() ? std::move(found->second) : SensorHistories();
}

ondara::platform::SaveResult KTRSensorHistoryFile::save(std::string_view serialNumber,
                                                        const SensorHistories& histories,
                                                        Date now) const {
    // The other computers' entries as the file holds them, and this one's.
    const auto existing = readExisting(
        now, [serialNumber](std::string_view serial) { return serial == serialNumber; });
    if (existing.unreadable != 0) {
        ondara::systemLog("KTRSensorHistoryFile: did not save %s: the file there cannot be read "
                          "now\n",
                          ondara::printableText(path_).c_str());
        return ondara::platform::SaveResult{
            std::error_code(existing.unreadable, std::generic_category())};
    }
    std::vector<Entry> entries;
    for (const auto& [serial, bytes] : existing.others) {
        entries.push_back(Entry{serial, nullptr, bytes});
    }
    entries.push_back(Entry{serialNumber, &histories, {}});
    std::sort(entries.begin(), entries.end(), [](const Entry& one, const Entry& other) {
        return one.serialNumber < other.serialNumber;
    });
    ondara::ArchiveWriter archive;
    encodeInto(archive, entries);
    const auto& bytes = archive.bytes();
    auto saved = writer_.write(
        path_, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!saved) {
        ondara::systemLog("KTRSensorHistoryFile: could not save %s (%s)\n",
                          ondara::printableText(path_).c_str(), saved.error.message().c_str());
    }
    return saved;
}

KTRSensorHistoryFile::Existing
KTRSensorHistoryFile::readExisting(Date now,
                                   const std::function<bool(std::string_view)>& keep) const {
    Existing existing;
    const FileRead read = readWholeFile(path_, kMaximumFileSize);
    // No file there; nor a folder, where a file of the path stands.
    if (read.error == ENOENT || read.error == ENOTDIR) {
        return existing;
    }
    if (read.error != 0 && !tellsWhatTheFileIs(read.error)) {
        ondara::systemLog("KTRSensorHistoryFile: cannot read %s now (%s); left as it is\n",
                          ondara::printableText(path_).c_str(), errorText(read.error).c_str());
        existing.unreadable = read.error;
        return existing;
    }
    if (read.error != 0) {
        setAside(errorText(read.error));
        return existing;
    }
    auto computers = parse(read.bytes, now, keep, &existing.others);
    if (!computers) {
        existing.others.clear();
        setAside(read.bytes.empty() ? "it is empty" : "it is truncated, damaged or foreign");
        return existing;
    }
    existing.kept = std::move(*computers);
    return existing;
}

void KTRSensorHistoryFile::setAside(const std::string& reason) const {
    // The first free name of path.corrupt, path.corrupt-2, ...; the last one
    // is replaced when all are taken.
    std::string aside;
    bool moved = false;
    int error = 0;
    for (int attempt = 1; attempt <= kAsideAttempts && !moved; ++attempt) {
        // Appended piece by piece: GCC 12 misreads the one-expression form as
        // overlapping copies at -O3.
        aside = path_;
        aside += ".corrupt";
        if (attempt > 1) {
            aside += '-';
            aside += std::to_string(attempt);
        }
        moved = attempt < kAsideAttempts ? renameWithoutReplacing(path_, aside)
                                         : ::rename(path_.c_str(), aside.c_str()) == 0;
        error = moved ? 0 : errno;
        if (error != 0 && error != EEXIST) {
            break;
        }
    }
    if (moved) {
        ondara::systemLog("KTRSensorHistoryFile: %s cannot be read (%s); kept as %s\n",
                          ondara::printableText(path_).c_str(), reason.c_str(),
                          ondara::printableText(aside).c_str());
    } else {
        ondara::systemLog("KTRSensorHistoryFile: %s cannot be read (%s) nor set aside (%s)\n",
                          ondara::printableText(path_).c_str(), reason.c_str(),
                          errorText(error).c_str());
    }
}
