#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "acquisition/KTRSensorHistory.h"
#include "platform/AtomicFile.h"

// The long-term histories of one or more computers in one file: a map from a
// computer's serial number to its map of sensor identifier to history. Each
// acquisition center reads and writes only its own computer's entry and keeps
// the others.
//
// The file is one sequential archive: a signature and format number, the
// computers with their histories, and a checksum of everything before it
// (XXH3, 64 bits), so that a torn or damaged file is recognised rather than
// half believed.
//
// One thread at a time uses a history file object.
//
// A save never loses the previous file: it is replaced atomically
// (AtomicFileWriter), and the other computers' entries go back into it byte
// for byte, as they were read. A file that cannot be parsed (truncated,
// damaged, foreign, too large, no regular file) is renamed aside with a
// ".corrupt" suffix and logged once, never overwritten unseen. A file that
// cannot be read for a passing reason (no descriptor left, an I/O error, no
// permission) is left as it is: loading it answers none, to be tried again,
// and saving over it fails.
class KTRSensorHistoryFile {
  public:
    using Date = KTRSensorHistory::Date;
    using SensorHistories = std::map<std::string, KTRSensorHistory, std::less<>>;
    using HistoriesByComputer = std::map<std::string, SensorHistories, std::less<>>;

    static constexpr std::string_view kFileName = "SensorHistory.ktrshf";
    // Ten computers' weeks of 160 sensors each; a larger file is no history file.
    static constexpr size_t kMaximumFileSize = size_t(64) << 20;

    // The file "SensorHistory.ktrshf" in `folder`, saved through `writer`.
    explicit KTRSensorHistoryFile(std::string folder, ondara::platform::AtomicFileWriter writer =
                                                          ondara::platform::AtomicFileWriter());

    const std::string& folder() const { return folder_; }
    const std::string& path() const { return path_; }

    // The histories of the computer `serialNumber`, moved to `now`; empty when
    // there is no file, no entry for that computer, or a file that cannot be
    // parsed (set aside). None when the file cannot be read now (logged).
    std::optional<SensorHistories> load(std::string_view serialNumber, Date now) const;
    // The same into `histories`, whose buffers the loaded histories of the
    // same identifiers take over, so that loading again allocates nothing.
    // False when the file cannot be read now; `histories` then holds what it
    // held, though some of it may have given its values up.
    bool load(std::string_view serialNumber, Date now, SensorHistories& histories) const;
    // Stores `histories` as the entry of `serialNumber`, keeping every other
    // computer's entry as it is; makes the folder where it is missing. When
    // anything fails (the file that is there cannot be read now, among
    // others): why (and a log line); the previous file is then untouched.
    ondara::platform::SaveResult save(std::string_view serialNumber,
                                      const SensorHistories& histories, Date now) const;

    // The file's bytes, and back; none for bytes that are no history file.
    // `keep` chooses the computers whose entries the answer holds (all by
    // default); the others are checked and dropped.
    static std::vector<uint8_t> encode(const HistoriesByComputer& computers);
    static std::optional<HistoriesByComputer>
    decode(std::span<const uint8_t> bytes, Date now,
           const std::function<bool(std::string_view)>& keep = {});

    // What becomes of a computer's entry as a file is read.
    enum class EntryUse { decode, copy, pass };

  private:
    // What the file holds now: the decoded computers' histories, and the
    // copied entries as they are written (after the serial number). A file
    // that cannot be parsed is set aside and holds nothing; one that cannot
    // be read now is `unreadable` (errno), and left.
    struct Existing {
        HistoriesByComputer kept;
        std::vector<std::pair<std::string, std::vector<uint8_t>>> others;
        int unreadable = 0;
    };
    // The entries that `use` decodes go to `kept` (in the room of
    // `recycled`'s histories where it fits), those it copies to `others`.
    Existing readExisting(Date now, const std::function<EntryUse(std::string_view)>& use,
                          SensorHistories* recycled = nullptr) const;
    void setAside(const std::string& reason) const;

    std::string folder_;
    std::string path_;
    ondara::platform::AtomicFileWriter writer_;
    // The archive of the last save, whose room the next one reuses.
    mutable ondara::ArchiveWriter saveBuffer_;
};
