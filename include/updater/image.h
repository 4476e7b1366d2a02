// The image table of an update, the plan that decides where each flash image
// goes and whether it is written at all, the backup of every flash partition
// taken before anything is written, and the writing, read-back comparison and
// rollback of the images.
#pragma once

#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

#include "updater/flash.h"

// One row of the image table: which partition a package file goes to and,
// once planned, where the partition lies and whether the file is written.
struct UPDT_PATCH_ENTRY {
    const char* pszPartName;  // partition name, as in the FIS directory; NULL ends a table
    const char* pszFileName;  // image file in the update directory
    uint32_t ulStart;         // flash address where the partition begins
    uint32_t ulDataLen;       // image bytes: the file's size, or the FIS entry's data_length
    uint32_t ulSize;          // partition length in bytes
    int32_t nBalance;         // erase blocks of the partition minus those the data needs
    int32_t nBlockChange;     // erase blocks the re-layout adds (or takes away when negative)
    int fneedupdate;          // 1 when the row is written
    int fMandatory;           // 1 when the package must hold the file (boot device)
    // 1 when the re-layout moved a partition the package has no image for: it
    // is written back from this run's backup of it.
    int fFromBackup;
};

enum : int { UPDT_PATCH_MAX = 16 };

// The templates the run copies into gPatchInfo (updater/state.h): boot device,
// junior flash, other flash appliances.
extern const UPDT_PATCH_ENTRY gPatchInfoUsbBoot[3];
extern const UPDT_PATCH_ENTRY gPatchInfoJunior[6];
extern const UPDT_PATCH_ENTRY gPatchInfoOther[8];

// The flash erase-block size in bytes, set by UPDTInitPatchInfo.
extern uint32_t gEraseBlockSize;

// Bytes of the writing stage: the total is twice the data to write (each byte
// is written once and read back once), done what was written and compared.
extern uint64_t gProgressDone;
extern uint64_t gProgressTotal;

// The folder of the update directory that holds the raw partition backups
// "mtd_<FIS name>".
#define UPDT_BACKUP_DIR "b@ckup"

// Plans gPatchInfo against the FIS directory copy: which images are written,
// where, and how many erase blocks each partition has to spare. 0 or -1.
int UPDTInitPatchInfo(const FIS_DIR_ENTRY* pEntries, int nEntries);

// Fills a row for a partition that keeps its present image. 0.
int UPDTInitEntryFromFIS(UPDT_PATCH_ENTRY* pRow, const FIS_DIR_ENTRY* pEntry);

// The CRC and length that "/usr/bin/cksum" reports for path, as texts of at
// most 15 characters (both cleared first). 0, or -1 when cksum could not be
// run, failed, or did not print both words.
int UPDTGetCksum(const char* pszPath, char* szCrc, char* szLen);

// 1 when one of the first nRows rows has a negative balance, else 0.
int UPDTHasNegativeBalance(const UPDT_PATCH_ENTRY* pTable, int nRows);

// 1 for the partitions that never give or take erase blocks in a re-layout.
int UPDTIsFixedPartition(const char* pszPartName);

// Moves erase blocks from the partitions with the most to spare to those whose
// image does not fit, and shifts and marks for writing every partition the
// move touches, in flash order. 0 or -1 (nothing changed on the flash either
// way).
int ErrUPDTAdjustPartitionSize(UPDT_PATCH_ENTRY* pTable, int nRows);

// Copies every partition of the FIS directory raw into "b@ckup" of the update
// directory. 0 or -1.
int UPDTBackupOldPartition(const FIS_DIR_ENTRY* pEntries, int nEntries);

// Writes every planned image: up to three attempts of unlock, erase, write and
// read-back comparison per partition, then its FIS entry. 0 or -1.
int UPDTDoPatch(const FIS_DIR_ENTRY* pEntries, int nEntries);

// Writes the file to the device in chunks of chunkSize bytes; the file must
// hold exactly llExpected bytes. 0 or -1.
int UPDTCopyFile(const char* pszSrc, const char* pszDevice, int64_t llExpected, int chunkSize);

// Compares the file with the start of the device in chunks of chunkSize bytes;
// the file must hold exactly llExpected bytes. 0 or -1.
int UPDTVerifyFile(const char* pszSrc, const char* pszDevice, int64_t llExpected, int chunkSize);

// Puts back every partition marked for writing from its backup, with its
// earlier place and FIS entry from the copy read before the writing. Goes on
// through every such partition after a failure. 0, or -1 when any failed.
int UPDTRollBack(const FIS_DIR_ENTRY* pEntries, int nEntries);

namespace qvx::image {

// The record of an update in progress, "b@ckup/.in-progress" on the volume:
// written before the first erase, removed once the run has ended with the
// flash whole (success, or a completed rollback). It holds the FIS directory
// as it was before the run and a checksum of every backup file, so that a
// run after a power cut plans from the original layout and restores from the
// original backup instead of a torn one.
enum class Record { kNone, kFound, kBad };

// Writes the record for the directory copy; every backup file must be in
// place. Synced with its folder before it returns. 0 or -1.
int RecordWrite(const FIS_DIR_ENTRY* pEntries, int nEntries);

// Reads the record and checks the backup files against it. kFound fills fis
// with the recorded directory, and written (when given) with the time the
// record was written; kNone also for a record cut short while it was written
// (nothing was erased then); kBad when the record or a backup does not hold
// what it should, or when there is none here but one of an unfinished
// update in another folder stands (InProgressElsewhere), logged.
Record RecordRead(std::vector<FIS_DIR_ENTRY>* fis, struct timespec* written = nullptr);

// Removes the record and syncs its folder. 0 or -1 (none is no failure).
int RecordRemove();

// The one update in progress on the appliance, the flash's or the boot
// device's: the path of its record, kept in the update lock's folder (root's
// alone) from before the record is written until after it is removed, so
// that a run given another update folder or volume finds it and leaves what
// that update changed half done to its own backup. The folder is emptied at
// boot; the mark covers a run that was killed while the appliance stayed up.
#define UPDT_IN_PROGRESS_MARK "/tmp/lock/update_in_progress"

// Marks record as the one in progress. 0, or -1 (logged): a record no other
// run could find is not written.
int InProgressMark(const std::string& record);

// Takes the mark away when it names record.
void InProgressUnmark(const std::string& record);

// Whether the mark names a record other than own that still stands: an update
// given another folder or volume is unfinished (logged with its record).
bool InProgressElsewhere(const std::string& own);

// Set while a run resumes an interrupted update: the plan then compares the
// bootloader file with the backup of its partition, as the interrupted run
// compared it with the partition before anything was written.
extern bool gResuming;

}  // namespace qvx::image
