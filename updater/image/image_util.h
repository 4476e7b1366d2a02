// What the image routines share: the names of package files and backups, the FIS entry names, the progress of
// the writing stage, and the chunked write and read-back of one image.
#pragma once

#include <cstdint>
#include <string>

#include "updater/flash.h"

namespace qvx::image {

// A FIS entry's name (16 bytes on the flash, not always NUL-terminated).
std::string FisName(const FIS_DIR_ENTRY& entry);

// "<update dir>/<name>" and "<update dir>/b@ckup/mtd_<FIS name>".
std::string PackagePath(const char* pszFileName);
std::string BackupPath(const std::string& fisName);

// Writes the record ('P', 60 + done × 40 / total) of the writing stage.
void ReportProgress();

// How much of the source an image write or comparison covers: a package
// image must hold exactly the expected bytes; a backup holds the whole old
// partition, of which the first expected bytes are the image.
enum class Source { kWholeFile, kPrefix };

// One pass of an image over its device, chunk by chunk: writing it, or
// reading the device back and comparing. The body of UPDTCopyFile and
// UPDTVerifyFile. kRecheck compares once more at the end of the stage and
// counts no progress (the stage's bytes were all counted). 0 or -1.
enum class Pass { kWrite, kVerify, kRecheck };
int ImagePass(Pass pass, const char* pszSrc, const char* pszDevice, int64_t llExpected, int chunkSize, Source source);

}  // namespace qvx::image
