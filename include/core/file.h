// File-level helpers: existence tests, directory listing, temporary names and
// files, touch, and the appliance kernel's extended stat and file times.
#pragma once

#include <cstdio>

#include "core/kernel.h"
#include "core/szlist.h"

// Extended stat: fill in a creation time of 0 or -1 from the other times.
#define TENVST_FILL_CRTIME 0x8

// Kinds taken by TLIBCFileEnumDir (neither: both).
#define TLIBC_ENUM_DIR 0x40
#define TLIBC_ENUM_FILE 0x80

// Flags of TLIBCFileUTime.
#define TLIBC_UTIME_AMTIME 0x1
#define TLIBC_UTIME_CRTIME 0x2
#define TLIBC_UTIME_NOFOLLOW 0x1000
#define TLIBC_UTIME_LOG 0x2000

int TLIBCFileExist(const char* path);
int TLIBCFileCheckDir(const char* path);

// Pushes the names of dir's entries (kind and pattern as flags say, matched by
// TLIBCFileLineMatch) in directory order; returns the list's item count.
int TLIBCFileEnumDir(const char* dir, const char* pattern, TLIBSZLIST** list, int flags);

// The caller zeroes all 128 bytes of st first.
int TLIBCFileStat(const char* path, int flags, TENVSTAT* st);
int TLIBCFileLStat(const char* path, int flags, TENVSTAT* st);
int TLIBCFileFStat(int fd, int flags, TENVSTAT* st);
int TLIBCFileStatCaseless(const char* path, int flags, TENVSTAT* st);
int TLIBCFileLStatCaseless(const char* path, int flags, TENVSTAT* st);

// times: access s, ns; modification s, ns; creation s, ns (NULL: now, for the
// access and modification times only).
int TLIBCFileUTime(const char* szFilePath, int flags, const int* pTime);

int TLIBCFileTmpName(const char* prefix, char* buf, unsigned size);
FILE* TLIBCFileTempfileOpen(char* tmpl);
int TLIBCFileTouch(const char* path);

int TLIBCFileRemove(const char* path);
int TLIBCFileRename(const char* from, const char* to);
int TLIBCFileUnlink(const char* path);
