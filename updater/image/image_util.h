// What the image routines share: the package files and backups of the
// update directory (reached through the folder the run holds, never by its
// path), the images the plan took, the FIS entry names, the progress of the
// writing stage, and the chunked write and read-back of one image.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "qvx/open_regular.h"
#include "qvx/raii.h"
#include "updater/flash.h"
#include "updater/image.h"

namespace qvx::image {

// A FIS entry's name (16 bytes on the flash, not always NUL-terminated).
std::string FisName(const FIS_DIR_ENTRY& entry);

// "<update dir>/<name>", for messages only.
std::string PackagePath(const char* pszFileName);

// A package file of the update directory opened for reading: a regular file
// only, never through a link, never waiting on a FIFO (a package unpacked by
// root keeps what its tar holds). Refusals but kAbsent are logged.
Opened OpenPackageFile(const char* name, Fd* fd, struct stat* st);

// The backup folder "b@ckup" of the update directory, opened without
// following a link; with make, made (0700) when missing. Invalid with errno
// when it is missing or no folder, or (EACCES, logged) when it is not root's
// alone.
Fd OpenBackupDir(bool make = false);

// Fsyncs the update directory, so that a new name in it survives a power cut.
bool SyncUpdateDir();

// The name of a partition's backup in the backup folder: "mtd_<FIS name>".
std::string BackupName(const std::string& fisName);

// The package images the plan took, held by table row until the next plan:
// every later read of an image is made through the descriptor the plan
// checked. -1 for a row without one.
void HoldImage(int row, Fd fd);
int HeldImage(int row);
void ReleaseImages();

// The backup of a partition as the record of the update in progress holds
// it, opened for reading: its size and CRC checked against the record
// first. Invalid (logged) when the record or the backup cannot be read, or
// they differ: such a backup is never written to the flash.
Fd OpenRecordedBackup(const std::string& fisName);

// "SIZE CRC" of a whole open file as a record holds it, "" when it cannot be
// read; with sync, its data is also made to survive a power cut.
std::string SizeAndCrc(int fd, bool sync);

// The flash as the plan measures it, from the directory: the bootloader's
// base to the end of the directory's partition. false (logged) when the
// directory does not lie above the bootloader or has no size.
bool FlashBounds(const FIS_DIR_ENTRY* pEntries, int nEntries, uint64_t* lo, uint64_t* hi);

// Whether the plan in pTable stays inside what the run owns, before anything
// is acted on: every row it writes has its planned window and its earlier one
// (its entry in pEntries, where a rollback puts it back) above size 0, on
// erase-block bounds and inside the flash; and the layout it leaves (written
// rows at their planned windows, every other entry at its own) has no two
// windows that overlap. false is logged under func's name.
bool PlanFits(const UPDT_PATCH_ENTRY* pTable, int nRows, const FIS_DIR_ENTRY* pEntries, int nEntries, const char* func);

// A record of work in progress (the flash's, the boot device's) kept beside
// the backups it vouches for: its lines, then "end CRC" over them, so that a
// record cut short while it was written is told from a whole one.
std::string RecordText(const std::string& body);

// The lines of the record name in the folder open at dirFd (path names it in
// messages), taken only as a regular file of root's alone with one link:
// kFound with body and, when given, the record's modification time; kNone
// when there is none, or one cut short while it was written (nothing it
// guards had been changed yet); kBad, logged, when anything else stands at
// the name, or it cannot be read, or its check fails.
Record ReadRecordText(int dirFd, const char* name, const std::string& path, std::string* body,
                      struct timespec* written);

// UPDTGetCksum for the bytes of an open file from its start, read by cksum
// on its standard input (name names it in messages).
int GetCksumFd(int fd, char* szCrc, char* szLen, const char* name);

// Writes the record ('P', 60 + done × 40 / total) of the writing stage.
void ReportProgress();

// How much of the source an image write or comparison covers: a package
// image must hold exactly the expected bytes; a backup holds the whole old
// partition, of which the first expected bytes are the image.
enum class Source { kWholeFile, kPrefix };

// One pass of an image over its device, chunk by chunk, from the start of
// the open source (srcName names it in messages): writing it, or reading the
// device back and comparing. The body of UPDTCopyFile and UPDTVerifyFile.
// kRecheck compares once more at the end of the stage and counts no progress
// (the stage's bytes were all counted); kRestore writes a backup back in the
// rollback, counting none either. 0 or -1.
enum class Pass { kWrite, kVerify, kRecheck, kRestore };
int ImagePass(Pass pass, int srcFd, const char* srcName, const char* pszDevice, int64_t llExpected, int chunkSize,
              Source source);

// ImagePass for a source named by path (the public routines).
int ImagePassPath(Pass pass, const char* pszSrc, const char* pszDevice, int64_t llExpected, int chunkSize,
                  Source source);

}  // namespace qvx::image
