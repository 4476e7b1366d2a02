// Verification of a directory against its checksum list "checksum.tenv": per
// file the CRC and length as "/usr/bin/cksum -o 3" reports them and a
// four-byte sample at a recorded position, then an optional trailer of sums.
// Results are codes of the shared error space; the process-wide error state
// is not touched.
#pragma once

#define CKSUM_LIST_NAME "checksum.tenv"
#define CKSUM_PROGRAM "/usr/bin/cksum"
#define CKSUM_TRAILER_WORD "Tenvcksum"

enum : int {
    CKSUM_ERR_OPEN = 0x0900,        // the list or the checked file cannot be opened
    CKSUM_ERR_READ = 0x0A00,        // the sample or the list cannot be read
    CKSUM_ERR_SEEK = 0x2600,        // the checked file cannot be positioned for the sample
    CKSUM_ERR_STAT = 0x2700,        // lstat of the checked file fails
    CKSUM_ERR_NO_DIR = 0x3100,      // no directory given
    CKSUM_ERR_SAMPLE_POS = 0x3200,  // a sample position smaller than the file's length
    CKSUM_ERR_MISMATCH = 0x3800,    // the list does not match the directory
    CKSUM_ERR_COMMAND = 0x8100,     // the cksum program fails
};

// 0 when dir matches its list; 0x3100 for a NULL or empty path; else the code
// of CKSUMIVerifyDir.
int TENVCksumVerifyDir(const char* dir);

// Checks every file line of "<dir>/checksum.tenv" up to the trailer or the
// end of the list. With trailerRequired a list without trailer fails.
int CKSUMIVerifyDir(const char* dir, int trailerRequired);

// The sample of path (symbolic links not followed). *pos holds the list's
// sample position on entry and the offset read on return; *sum the sum of the
// sample's bytes; *size the length as a 32-bit value.
int CKSUMIGetSample(const char* path, int* pos, int* sum, int* size);

// 0 when the first line of answer (the cksum program's output) holds crc and
// size as its first two words, else 0x3800.
int CKSUMIReadResult(const char* answer, const char* crc, const char* size);
