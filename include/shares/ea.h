// Extended attributes and the metadata streams kept in "@eaDir" beside each
// file on volumes that have no room for Mac and Windows metadata.
#pragma once

#include <cstddef>
#include <cstdint>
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
