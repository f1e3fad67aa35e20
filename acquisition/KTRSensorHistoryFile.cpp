#include "acquisition/KTRSensorHistoryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>
#if defined(__x86_64__)
#include <xxh_x86dispatch.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "acquisition/HistoryFileReader.h"
#include "sensors/PrintableText.h"
#include "sensors/SystemLog.h"

namespace {

using HistoriesByComputer = KTRSensorHistoryFile::HistoriesByComputer;

constexpr std::string_view kSignature = "KTRSensorHistoryFile";
constexpr uint32_t kFormat = 1;
constexpr int kAsideAttempts = 100;

std::string errorText(int error) {
    return std::strerror(error);
}

// Errors that say what the file is (too large, no regular file, a link), not
// that it cannot be read just now: such a file is no history file.
bool tellsWhatTheFileIs(int error) {
    return error == EFBIG || error == EINVAL || error == ELOOP;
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

// The archive of the computers' entries (in key order) as pieces: the
// archive's own bytes, and between them the values of each history whose ring
// is full, as they lie in its memory (on a little-endian processor, the
// file's order), so that a week of values is not copied before it is
// written. The room for the archive's own bytes is made once.
class EncodedArchive {
  public:
    void encode(ondara::ArchiveWriter& writer, const std::vector<Entry>& computers) {
        size_t size = 64;
        for (const auto& entry : computers) {
            size += entry.serialNumber.size() + 10 + entry.verbatim.size();
            if (entry.histories == nullptr) {
                continue;
            }
            for (const auto& [identifier, history] : *entry.histories) {
                size += identifier.size() + 40 + (inPlace(history) ? 0 : history.valueCount() * 4);
            }
        }
        writer.reserve(size);
        writer.writeString(std::string(kSignature));
        writer.writeUInt32(kFormat);
        writer.writeUInt32(uint32_t(computers.size()));
        for (const auto& [serialNumber, histories, verbatim] : computers) {
            writer.writeString(std::string(serialNumber));
            if (histories == nullptr) {
                writer.writeBytes(verbatim);
                continue;
            }
            writer.writeUInt32(uint32_t(histories->size()));
            for (const auto& [identifier, history] : *histories) {
                writer.writeString(identifier);
                if (!inPlace(history)) {
                    history.encodeWithCoder(writer);
                    continue;
                }
                history.encodeWithCoder(writer, [&](size_t at) {
                    values_.push_back({at, std::as_bytes(history.storedRawValues())});
                });
            }
        }
        // The checksum of all pieces closes the archive.
        XXH3_state_t* state = XXH3_createState();
        if (state == nullptr || XXH3_64bits_reset(state) != XXH_OK) {
            XXH3_freeState(state);
            throw std::bad_alloc();
        }
        for (const auto piece : pieces(writer)) {
#if defined(__x86_64__)
            XXH3_64bits_update_dispatch(state, piece.data(), piece.size());
#else
            XXH3_64bits_update(state, piece.data(), piece.size());
#endif
        }
        const uint64_t sum = XXH3_64bits_digest(state);
        XXH3_freeState(state);
        writer.writeUInt64(sum);
    }

    // The file's bytes in order, valid while the writer and the histories stay as they are.
    std::vector<std::string_view> pieces(const ondara::ArchiveWriter& writer) const {
        const auto& bytes = writer.bytes();
        const auto text = [&bytes](size_t from, size_t to) {
            return std::string_view(reinterpret_cast<const char*>(bytes.data()) + from, to - from);
        };
        std::vector<std::string_view> pieces;
        size_t from = 0;
        for (const auto& [offset, values] : values_) {
            pieces.push_back(text(from, offset));
            pieces.emplace_back(reinterpret_cast<const char*>(values.data()), values.size());
            from = offset;
        }
        pieces.push_back(text(from, bytes.size()));
        return pieces;
    }

  private:
    static bool inPlace(const KTRSensorHistory& history) {
        return history.valuesCanStayInPlace();
    }

    struct Values {
        size_t offset; // where in the archive's bytes they belong
        std::span<const std::byte> bytes;
    };
    std::vector<Values> values_;
};

} // namespace

std::vector<uint8_t> KTRSensorHistoryFile::encode(const HistoriesByComputer& computers) {
    std::vector<Entry> entries;
    for (const auto& [serialNumber, histories] : computers) {
        entries.push_back(Entry{serialNumber, &histories, {}});
    }
    ondara::ArchiveWriter writer;
    EncodedArchive archive;
    archive.encode(writer, entries);
    std::vector<uint8_t> bytes;
    for (const auto piece : archive.pieces(writer)) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    return bytes;
}

namespace {

// One history record; none for a record that holds no usable history, or
// one of a computer that is not kept (whose values are passed over).
// `values` is room a history no longer needs, used again where it fits.
std::optional<KTRSensorHistory> readHistory(HistoryFileReader& reader, bool kept,
                                            KTRSensorHistory::Date now,
                                            std::vector<int32_t> values) {
    const uint32_t count = reader.readUInt32();
    const double timeDelta = reader.readDouble();
    const uint32_t length = reader.readDataLength();
    // The values must fill the ring exactly; the count alone is never trusted.
    const bool usable = kept && uint64_t(count) * sizeof(int32_t) == length &&
                        count <= KTRSensorHistory::kMaximumValueCount;
    if (usable) {
        values.resize(count);
        reader.readBytes({reinterpret_cast<uint8_t*>(values.data()), length});
        if constexpr (std::endian::native != std::endian::little) {
            for (auto& value : values) {
                value = int32_t(__builtin_bswap32(uint32_t(value)));
            }
        }
    } else {
        reader.skipBytes(length);
    }
    const int32_t currentIndex = reader.readInt32();
    const double since1970 = reader.readDouble();
    if (!usable) {
        return std::nullopt;
    }
    return KTRSensorHistory::fromFields(std::move(values), timeDelta, currentIndex, since1970, now);
}

using EntryUse = KTRSensorHistoryFile::EntryUse;
using Verbatim = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// The computers of the archive that `use` decodes; their histories reuse the
// room of those in `recycled` under the same identifiers. The entries it
// copies go to `others` as their bytes.
std::optional<HistoriesByComputer>
decodeArchive(HistoryFileReader& reader, KTRSensorHistory::Date now,
              const std::function<EntryUse(std::string_view)>& use, Verbatim* others,
              KTRSensorHistoryFile::SensorHistories* recycled = nullptr) {
    try {
        if (reader.readName() != kSignature || reader.readUInt32() != kFormat) {
            return std::nullopt;
        }
        // The counts only say how many items follow: each item is read (and
        // bounded) by the reader, and nothing is reserved for them.
        HistoriesByComputer computers;
        const uint32_t computerCount = reader.readUInt32();
        for (uint32_t computer = 0; computer < computerCount; ++computer) {
            std::string serialNumber = reader.readName();
            const EntryUse entryUse = use(serialNumber);
            const bool kept = entryUse == EntryUse::decode;
            if (entryUse == EntryUse::copy) {
                reader.startRecording(
                    others->emplace_back(serialNumber, std::vector<uint8_t>()).second);
            }
            KTRSensorHistoryFile::SensorHistories histories;
            const uint32_t sensorCount = reader.readUInt32();
            for (uint32_t sensor = 0; sensor < sensorCount; ++sensor) {
                std::string identifier = reader.readName();
                std::vector<int32_t> room;
                if (recycled && kept) {
                    if (const auto found = recycled->find(identifier); found != recycled->end()) {
                        room = found->second.releaseRawValueBuffer();
                    }
                }
                // A record without a usable history is left out, as nil would be.
                auto history = readHistory(reader, kept, now, std::move(room));
                if (history) {
                    histories.insert_or_assign(std::move(identifier), std::move(*history));
                }
            }
            reader.stopRecording();
            if (kept) {
                computers.insert_or_assign(std::move(serialNumber), std::move(histories));
            }
        }
        if (!reader.checksumMatches()) {
            return std::nullopt;
        }
        return computers;
    } catch (const ondara::ArchiveError&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<HistoriesByComputer>
KTRSensorHistoryFile::decode(std::span<const uint8_t> bytes, Date now,
                             const std::function<bool(std::string_view)>& keep) {
    if (bytes.size() > kMaximumFileSize) {
        return std::nullopt;
    }
    HistoryFileReader reader(bytes);
    return decodeArchive(
        reader, now,
        [&keep](std::string_view serial) {
            return !keep || keep(serial) ? EntryUse::decode : EntryUse::pass;
        },
        nullptr);
}

// ---- The file ------------------------------------------------------------------------

std::optional<KTRSensorHistoryFile::SensorHistories>
KTRSensorHistoryFile::load(std::string_view serialNumber, Date now) const {
    SensorHistories histories;
    if (!load(serialNumber, now, histories)) {
        return std::nullopt;
    }
    return histories;
}

bool KTRSensorHistoryFile::load(std::string_view serialNumber, Date now,
                                SensorHistories& histories) const {
    auto existing = readExisting(
        now,
        [serialNumber](std::string_view serial) {
            return serial == serialNumber ? EntryUse::decode : EntryUse::pass;
        },
        &histories);
    if (existing.unreadable != 0) {
        return false;
    }
    const auto found = existing.kept.find(serialNumber);
    histories = found != existing.kept.end() ? std::move(found->second) : SensorHistories();
    return true;
}

ondara::platform::SaveResult KTRSensorHistoryFile::save(std::string_view serialNumber,
                                                        const SensorHistories& histories,
                                                        Date now) const {
    // The other computers' entries as the file holds them, and this one's;
    // its old entry is passed over.
    const auto existing = readExisting(now, [serialNumber](std::string_view serial) {
        return serial == serialNumber ? EntryUse::pass : EntryUse::copy;
    });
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
    // The same room serves every save.
    saveBuffer_.clear();
    EncodedArchive archive;
    archive.encode(saveBuffer_, entries);
    auto saved = writer_.write(path_, archive.pieces(saveBuffer_));
    if (!saved) {
        ondara::systemLog("KTRSensorHistoryFile: could not save %s (%s)\n",
                          ondara::printableText(path_).c_str(), saved.error.message().c_str());
    }
    return saved;
}

KTRSensorHistoryFile::Existing
KTRSensorHistoryFile::readExisting(Date now, const std::function<EntryUse(std::string_view)>& use,
                                   SensorHistories* recycled) const {
    Existing existing;
    const auto cannotReadNow = [&](int error) {
        ondara::systemLog("KTRSensorHistoryFile: cannot read %s now (%s); left as it is\n",
                          ondara::printableText(path_).c_str(), errorText(error).c_str());
        existing.unreadable = error;
    };
    // A regular file, never a link followed or a FIFO waited on.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        // No file there; nor a folder, where a file of the path stands.
        if (error == ENOENT || error == ENOTDIR) {
            return existing;
        }
        if (tellsWhatTheFileIs(error)) {
            setAside(errorText(error));
        } else {
            cannotReadNow(error);
        }
        return existing;
    }
    struct stat status {};
    int error = 0;
    if (::fstat(fd, &status) != 0) {
        error = errno;
    } else if (!S_ISREG(status.st_mode)) {
        error = EINVAL;
    } else if (uint64_t(status.st_size) > kMaximumFileSize) {
        error = EFBIG;
    }
    std::optional<HistoriesByComputer> computers;
    int readError = 0;
    if (error == 0) {
        HistoryFileReader reader(fd, uint64_t(status.st_size));
        computers = decodeArchive(reader, now, use, &existing.others, recycled);
        readError = reader.readError();
    }
    ::close(fd);
    if (error != 0 && tellsWhatTheFileIs(error)) {
        setAside(errorText(error));
    } else if (error != 0 || readError != 0) {
        cannotReadNow(error != 0 ? error : readError);
    } else if (!computers) {
        setAside(status.st_size == 0 ? "it is empty" : "it is truncated, damaged or foreign");
    } else {
        existing.kept = std::move(*computers);
        return existing;
    }
    existing.others.clear();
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
