// The copy engine: copies or moves a tree or one file between volumes of
// possibly different file systems and carries what the appliance keeps
// beside the bytes (owner, times with the creation time, DOS attribute bits,
// ACLs, metadata streams). Names are made fit for FAT, files FAT cannot hold
// are refused, room is checked for large files, and the caller sees progress
// and may cancel.
#pragma once

#include <cstdint>
#include <sys/stat.h>

#include "core/kernel.h"

// Codes the engine sets beside the core library's.
enum : int {
    TENV_ERR_COPY_IO = 0x0600,             // a path of the copy cannot be read, or its parent is missing
    TENV_ERR_COPY_CONFLICT = 0x0800,       // the name proposed for a conflicting file conflicts too
    TENV_ERR_QUOTA = 0x2400,               // quota exceeded
    TENV_ERR_COPY_FAILED = 0x3B00,         // a copy failed (or wrote short)
    TENV_ERR_NOT_DIR = 0xA000,             // a directory's destination exists as something else
    TENV_ERR_IS_DIR = 0xA200,              // a file's destination is a directory
    TENV_ERR_FAT_TOO_LARGE = 0xA400,       // a file too large for FAT
    TENV_ERR_COPY_CANCELLED = 0xA600,      // the caller cancelled the copy
    TENV_ERR_COPY_NAME_TOO_LONG = 0xC300,  // a name or path too long
};

// The bytes of one copy step and the bytes done so far.
typedef void (*TENV_COPY_PROGRESS_CB)(uint64_t cbStep, uint64_t cbDone);
// The file or directory that failed and the code.
typedef void (*TENV_COPY_ERROR_CB)(const char* szPath, int err);
// Non-zero cancels.
typedef int (*TENV_COPY_CANCEL_CB)(void);
// Proposes a new destination name in szBuf (cbBuf bytes); 0 when it did.
typedef int (*TENV_COPY_CONFLICT_CB)(const char* szDst, char* szBuf, int cbBuf);

// Options of a copy (NULL means all fields zero). An in-process record: the
// callbacks are this process's functions.
struct TENV_COPY_OPT {
    int bOverwrite;     // 1: an existing destination file is rewritten
    int bMove;          // 1: move (rename when possible, else copy and remove)
    int bStopOnError;   // 1: a directory copy stops at the first failing entry
    int bKeepOwner;     // 1: the copy gets the source's owner
    int bCopyACL;       // 1: "tenvacltool -copy" after each file and directory
    int reserved;       // not used by these copies
    int bClearArchive;  // 1: clear each source directory's archive bit after its entries
    TENV_COPY_PROGRESS_CB pfnProgress;
    TENV_COPY_ERROR_CB pfnError;
    TENV_COPY_CANCEL_CB pfnCancel;
    TENV_COPY_CONFLICT_CB pfnNameConflict;
    int bPerFileDir;     // handed to the metadata-stream copy
    uint32_t uid;        // owner of the copies when running as root (0: 1024)
    uint32_t gid;        // (0: 100)
    int bNoMediaNotice;  // 1: the metadata-stream copy leaves the media indexer alone
};

// The block of one file copy: cancel and progress come once per 8 MiB.
#define TENV_COPY_BUF_SIZE 8388608
// Files above this size need that much room on the destination.
#define TENV_COPY_CHECK_SPACE_SIZE 134217728ULL

// Copies (or moves) the directory szSrc to szDst, umask 0 for the call; 0 or
// -1. A cancel ends the copy with 0.
int TENVCopyFileCopyDirectory(const char* szSrc, const char* szDst, const TENV_COPY_OPT* pOpt);
// Copies cbCount bytes from one descriptor to the other; 0 or -1 (0xA600 on
// a cancel).
int TENVCopyFileCopyFd(int fdSrc, int fdDst, uint64_t cbCount, TENV_COPY_PROGRESS_CB pfnProgress,
                       TENV_COPY_CANCEL_CB pfnCancel);
// Opens the path and stats the descriptor into whichever record is given (one
// is required); the descriptor of a regular file, else -1.
int TENVCopyOpenAndCheckIsRegular(const char* szPath, int flags, mode_t mode, struct stat* pSt, TENVSTAT* pTenvSt);
