// How long a backup's dump stays beside its archive: [backup] keepdumpdays of
// config/config.ini (absent or 0: for ever). An older dump goes only once the
// archive beside it has been read back and found to hold the same bytes (its
// CRC and size checked on the way); an archive is never deleted, nor the
// newest backup's dump. Each deletion, and each old dump kept because its
// archive failed the check, is a line in the daily log.
#pragma once

#include <functional>
#include <string>

namespace launcher {

inline constexpr char kKeepDumpDaysKey[] = "keepdumpdays";

// The setting's text as days: 0 for an empty text or anything but a
// positive whole number.
int KeepDumpDays(const std::string& setting);

// The archive of a backup's dump: its name with "zip" for the last three
// characters.
std::string ArchiveOfDump(const std::string& dumpPath);

// Deletes the dumps of the month folders ("yyyymm/") of the backup root
// `root` (ending with '/') that were last written more than `days` days
// ago, as said above. `log` gets the daily-log lines; `keepAlive`
// runs between the pieces read, so that a window goes on painting. Returns
// how many dumps were deleted.
int RemoveOldDumps(const std::string& root, int days,
                   const std::function<void(const std::string&)>& log,
                   const std::function<void()>& keepAlive);

}  // namespace launcher
