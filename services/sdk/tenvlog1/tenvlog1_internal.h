// What the ring-file functions of this folder share: the retried open and
// lock, the reset of an unrecognised ring and the checked read of a record
// length. Order of the folder's files: log_state, log_byte, log_head,
// record_compose, record_write, file_shrink, log_change_size,
// log_conf_create.
#pragma once

#include <cstdint>

#include "qvx/raii.h"
#include "services/eventlog.h"

namespace qvx::eventlog {

inline constexpr int kOpenTries = 10;
inline constexpr int kLockTries = 11;

// Waits the pause between two tries.
void PauseBeforeRetry();
// open(path, flags, 0600), up to ten tries, each failure logged; a link,
// anything but a regular file, or a file that is not root's alone at the
// name is refused at once (0x0900), never followed or written.
Fd OpenWithRetries(const char* szPath, int flags);
// Opens the ring and takes its flock (up to eleven tries): an empty holder
// (0x0400 when the lock never came) on failure. A descriptor whose file was
// replaced at the path while it waited (a shrink renamed a new ring in) is
// dropped for the file now there, so no record lands in a replaced file.
Fd OpenLocked(const char* szPath, int flags);
// An empty ring: fresh header, the file cut behind it; 0 or -1.
int ResetRing(int fd);
// Results of RecordLengthAt besides a length.
enum : int64_t { kRecordReadFailed = -1, kRecordCorrupt = -2 };
// The length at off: 0 for the end marker, a record length of at least the
// record header that ends at or before limit, kRecordCorrupt for anything
// else (off + 2 past the file's size included), kRecordReadFailed.
int64_t RecordLengthAt(int fd, int64_t off, int64_t limit, int64_t fileSize);
// Whether first and end describe a ring a reader can walk: records from first
// to end, or in a wrapped ring (end below first) to the end marker and then
// from 16 to end, each a length RecordLengthAt takes. 0, kRecordCorrupt, or
// kRecordReadFailed.
int64_t RingWalks(int fd, int64_t first, int64_t end, int64_t fileSize);
// The one shrink of a ring to a maximum: under the ring's lock, the file it
// holds is measured, left alone when it fits, and else rewritten without its
// oldest records until it does. Callers that measured the same file at once
// then cut it once, not once each. 0 or -1 (0x2700 no file at the path).
int ShrinkToFit(const char* szPath, int64_t maxSize);

}  // namespace qvx::eventlog
