// Extended attributes and the metadata streams kept in "@eaDir" beside each
// file on volumes that have no room for Mac and Windows metadata.
#pragma once

#include <cstddef>
#include <cstdint>
#include <dirent.h>
#include <sys/types.h>

#include "core/szlist.h"

#define TENV_EA_DIR "@eaDir"
#define TENV_EAS_HEADER_SIZE 120
#define TENV_EAS_MAGIC 0x00051607u
#define TENV_EAS_VERSION 0x00020000u
#define TENV_EAS_ATTR_MAGIC 0x41545452u

// One attribute of an open stream, as held in memory.
typedef struct {
    uint32_t offset;  // value offset in the file
    uint32_t length;  // value length
    uint16_t flags;
    uint8_t nameLen;  // name length, NUL included
    char* szName;     // owned
} TENV_EAS_ENTRY;

// The 120 header bytes in host order.
typedef struct {
    uint32_t magic;
    uint32_t version;
    unsigned char filler[16];
    uint16_t numEntries;
    uint32_t entry1Id, entry1Offset, entry1Length;
    uint32_t entry2Id, entry2Offset, entry2Length;
    unsigned char finderInfo[32];
    unsigned char padding[2];
    uint32_t attrMagic;
    uint32_t debugTag;
    uint32_t totalSize;
    uint32_t dataStart;
    uint32_t dataLength;
    unsigned char reserved[12];
    uint16_t flags;
    uint16_t numAttrs;
} TENV_EAS_HEADER;

// One open stream: created locked by TENVEASOpen, ended by TENVEASClose.
typedef struct {
    TENV_EAS_HEADER header;
    TENV_EAS_ENTRY* pEntries;
    int fd;         // the caller's descriptor
    int capacity;   // slots in pEntries
    int lockState;  // 0 read, 1 write, 2 not locked
} TENV_EAS;

enum : int {
    TENV_EAS_LOCK_READ = 0,
    TENV_EAS_LOCK_WRITE = 1,
    TENV_EAS_UNLOCK = 2,
};

// The appliance's file-system fcntl commands on a file's DOS attribute bits.
#define F_CLRSMB_ARCHIVE 0x201
#define F_SETSMB_ARCHIVE 0x202
#define F_SETSMB_HIDDEN 0x203
#define F_SETSMB_SYSTEM 0x204

// Streams and companions of the older forms TENVEAUpgrade converts.
#define TENV_EA_STREAM "TenvEAStream"
#define TENV_EA_RESOURCE "TenvResource"
#define TENV_EA_OLD_RESOURCE "TENV:Resource"
// The attribute name of a file's resource fork, kept apart by the HFS+ driver.
#define TENV_EA_RESOURCE_FORK "com.apple.ResourceFork"

// TENVEAXattrSet flags (as setxattr's).
#define TENV_EA_XATTR_CREATE 0x1
#define TENV_EA_XATTR_REPLACE 0x2

// TENVEASWrite flags.
#define TENV_EAS_REPLACE 0x1  // an existing attribute may be changed
#define TENV_EAS_MUST_EXIST 0x2

int EAPath(int kind, const char* szPath, const char* szStream, char* szBuf, size_t cbBuf);
int EADirPath(int kind, const char* szPath, char* szBuf, size_t cbBuf);
int EAAdPath(const char* szPath, char* szBuf, size_t cbBuf);
int EACheckAdFile(const char* szPath);
int TENVEAIsHiddenDir(const char* szName);

TENV_EAS* TENVEASOpen(int fd, int lockType);
int TENVEASLockSet(TENV_EAS* pEAS, int lockType);
int TENVEASWrite(TENV_EAS* pEAS, const char* szName, const void* pValue, size_t cbValue, size_t pos, int flags);
int EASWriteHeader(TENV_EAS* pEAS);
int EASAllocEntry(TENV_EAS* pEAS, int count);
int EASSearch(TENV_EAS* pEAS, const char* szName);
int EASUpdateEntry(TENV_EAS* pEAS, int index, void* pBuf, size_t cbBuf, int remove);
int EASFlush(TENV_EAS* pEAS);
int TENVEASClose(TENV_EAS* pEAS);

// A descriptor of the stream S of a file (kind 0 or 1), opened with the
// given flags (files made 0777 before the umask); with O_CREAT the companion
// directory is made first, and a missing kind-1 stream is first converted
// from the file's older metadata forms. -1 on failure.
int TENVEAOpen(int kind, const char* szPath, const char* szStream, int flags);
// 0 converted (or nothing to do), 1 the current form exists, 2 no old form
// found, -1.
int TENVEAUpgrade(const char* szPath, const char* szStream);
// Sets the file's DOS archive bit: the fcntl result, -1 when the path cannot
// be opened.
int EASetArchiveBit(const char* szPath);
int TENVBackupCleanDirArchiveBit(const char* szDir);
// Makes a companion directory (with bMkParent its parent first) as root.
int EAMkdir(int bMkParent, const char* szEADirPath);
int EAMkdirOne(const char* szPath);
// The next entry name other than "." and "..", in a buffer of the calling
// thread that the next call reuses; NULL at the end.
const char* EAReadDirName(DIR* pDir);

int TENVEAXattrEnum(const char* szPath, TLIBSZLIST** ppList);
// The value length (a size query with cbValue 0), or -1 with errno.
ssize_t TENVEAXattrGet(const char* szPath, const char* szName, void* szValue, size_t cbValue);
int TENVEAXattrSet(const char* szPath, const char* szName, const void* pValue, size_t cbValue, int flags);

// Index notifications of a removal or rename: {file index, media indexer},
// each 1 to tell it; NULL tells both.
// Removes a file's companions (after the file itself); 0 or -1. fsType -1
// asks the file system of the path's directory.
int TENVEARemove(const char* szPath, int fsType, const int* pIndexFlags);
// Removes the file's kind-1 streams or its kind-0 directory; 0 or -1.
int EARemoveStreams(int kind, const char* szPath);
// Removes the "@eaDir" holding szPath when nothing but a ".cover" file is
// left in it; 0 when it went, else -1.
int EARemoveEADir(const char* szPath);
// Moves a file's companions after the file was renamed from szOld to szNew;
// 0, or the sum of the partial results. fsType -1 asks szNew's file system.
int TENVEARename(const char* szOld, const char* szNew, int fsType, const int* pIndexFlags);
// Moves one companion (kind 1: the stream szStream; kind 0: the directory).
int EARenameStreams(int kind, const char* szOld, const char* szNew, const char* szStream);

// Media indexer operations of TENVEAIndex.
enum : int {
    TENV_EA_INDEX_ADD = 1,         // "-a"
    TENV_EA_INDEX_DELETE = 2,      // "-d"
    TENV_EA_INDEX_ADD_TREE = 3,    // "-A"
    TENV_EA_INDEX_RENAME = 4,      // "-N" new old
    TENV_EA_INDEX_DELETE_DIR = 7,  // "-D"
};
// Hands the change to the media indexer, which runs on its own; 0 when it
// was started (or had nothing to do), -1 with the error set.
int TENVEAIndex(const char* szPath, const char* szOldPath, int op);

// The path with the characters FAT reserves in its last name made '-'; 0 or
// -1 (a path that is not absolute, or "/").
int TENVCopyStrReplaceFatReservedChar(const char* szPath, char* szBuf, size_t cbBuf);
// The companion directory of the kind for a copy into szPath, in szBuf: made
// when missing; an existing kind-0 one emptied. 0 or -1.
int EAPrepareDir(int kind, const char* szPath, char* szBuf, size_t cbBuf);
// Copies (bMove: moves) the stream szStream of szSrc to szDst; 0 or -1.
int EACopyStream(const char* szSrc, const char* szDst, const char* szStream, int bMove);
// Writes the AppleDouble companion szDst from szSrc. Modes 0 and 3 first
// refuse a destination name FAT cannot hold; 2 and 3 copy the file as it is,
// 0 and 1 rewrite it in this system's layout. 0, -1, or a negative reason (a
// destination of a negative result is removed).
int EACopyAdoubleV2(const char* szSrc, const char* szDst, int mode);
// Writes the attributes of szSrc (on HFS+) into the streams of szDst: 0,
// or minus the number of attributes that could not be carried.
int EAXattrToStream(const char* szSrc, const char* szDst);
// Carries the attributes of szSrc to szDst as the two file systems keep them
// (ext family: streams, HFS+: kernel attributes); bMove removes the source's
// streams once carried. 0, -1, or -2 when the resource companion failed
// between two ext volumes.
int EACopyStreams(const char* szSrc, const char* szDst, int bMove, int srcType, int dstType);
// Makes the metadata of szSrc follow its data, already copied (bMove: moved)
// to szDst, in the form szDst's volume keeps it; bPerFileDir also carries the
// file's own "@eaDir" folder between "._" volumes and the others. Types -1
// are asked. The indexers are told as bFindex and bMedia say; 0 or -1.
int TENVEACopy(const char* szSrc, const char* szDst, int bMove, int bPerFileDir, int srcType, int dstType, int bFindex,
               int bMedia);
