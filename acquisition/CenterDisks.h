#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "acquisition/CenterSensors.h"
#include "acquisition/KTRMountedFileSystem.h"
#include "hardware/smart/KTRSMARTStorageDevice.h"

namespace ondara::acquisition {

// What an acquisition center knows of its disks: the mounted file systems at
// the last two checks, by which it notices a disk's volume coming or going
// (and rescans, so that the disk's S.M.A.R.T. sensor comes or goes with it);
// the S.M.A.R.T. access and disk-saver intervals it hands to the disk
// sensors; the disks' S.M.A.R.T. overview and the system's disk sleep time.
// Plain data of the center's thread.
class CenterDisks {
  public:
    using SMARTOverview = std::vector<std::pair<std::string, KTRSMARTAttributesByName>>;

    static constexpr double kDefaultSMARTUpdateInterval = 60.0;

    // The current mounts, as the last check's and the one before.
    CenterDisks();

    // The mount check of every history tick: reads the mounts, and tells
    // whether a volume that went or came could change the S.M.A.R.T. sensors.
    bool mountStatusMayHaveCausedSensorChange(const CenterSensors& sensors);
    // A volume of type "hfs", "msdos", "ntfs" or "ufs", or an "ext4",
    // "btrfs", "xfs" or "vfat" volume of a S.M.A.R.T. disk.
    bool fileSystemCouldAffectSMARTSensor(const KTRMountedFileSystem* fileSystem,
                                          const CenterSensors& sensors) const;

    double smartUpdateInterval() const { return smartUpdateInterval_; }
    uint32_t smartSaverInterval() const { return smartSaverInterval_; }
    // Takes an interval of at least a second with its saver value (a shorter
    // one is ignored with its saver value); answers whether it was taken.
    bool setSMARTUpdateInterval(double seconds, uint32_t saverInterval);
    // Hands the access interval (whole seconds) and the saver interval to
    // the disk sensors among `sensors`.
    void readjustSMARTIntervals(const CenterSensors& sensors) const;

    // The product name and system-monitored values of every S.M.A.R.T. disk
    // that has such values; empty unless the system monitors them itself.
    static SMARTOverview smartOverview();
    // The system's disk sleep time in minutes; 0 (logged) when the
    // power-management settings cannot be read.
    static int32_t liveDiskSpindownValue();

  private:
    // The device names of the disks that have (or may have) S.M.A.R.T. sensors.
    std::set<std::string> smartDiskNames(const CenterSensors& sensors) const;

    KTRMountedFileSystem::ByKey mounts_;
    KTRMountedFileSystem::ByKey previousMounts_;
    double smartUpdateInterval_ = kDefaultSMARTUpdateInterval;
    uint32_t smartSaverInterval_ = 0;
};

} // namespace ondara::acquisition
