// Key/value database files: Berkeley DB 1.85 B-tree files (the share, user
// and group caches under /tmp, read by other programs of the appliance too).
// Every stored value passes through the library's own byte scrambler; keys
// beginning with "#" are single-valued bookkeeping records that a cursor walk
// can skip.
#pragma once

#include <cstddef>

#include "core/szlist.h"

struct Db185;  // the library's DB handle (core/bdb/db185.h)

struct TLIBBDB {
    struct Db185* pDb;  // from dbopen
    int cursorKind;     // one of TLIBC_BDB_CURSOR_*, initially NEXT
};

// Cursor kinds of TLIBCBdbCursorSetType.
enum : int {
    TLIBC_BDB_CURSOR_KEY = 1,  // at the key passed in (or the next greater one)
    TLIBC_BDB_CURSOR_FIRST = 2,
    TLIBC_BDB_CURSOR_LAST = 3,
    TLIBC_BDB_CURSOR_NEXT = 4,
    TLIBC_BDB_CURSOR_PREV = 5,
};

// openFlags: O_RDONLY or O_RDWR, with O_CREAT, O_EXCL, O_NONBLOCK, O_TRUNC;
// dup 1 allows several records per key. The path must name a regular file
// (or nothing, with O_CREAT). NULL on failure; a file that is not a database
// is deleted (0xB100) so that the caller rebuilds it. For root a file counts
// only as root's alone (owner root, writable by no one else, one link):
// anything else is absent (0x0700), left as it is for the caller to replace.
// A file the open makes is 0644.
TLIBBDB* TLIBCBdbOpen(const char* path, int openFlags, int dup);
// Closes and frees the handle; -1 with the code when the close failed (the
// file may be incomplete).
int TLIBCBdbClose(TLIBBDB* db);

// Output buffers: *data (heap, or NULL) grows as needed; *cbData gives its
// size on entry and the length of the returned data on return. Free with
// TLIBCBdbFree.
int TLIBCBdbGet(TLIBBDB* db, const void* key, int cbKey, void** data, size_t* cbData);
int TLIBCBdbSet(TLIBBDB* db, const void* key, int cbKey, const void* data, size_t cbData);
int TLIBCBdbDelete(TLIBBDB* db, const void* key, int cbKey);
int TLIBCBdbCursorSetType(TLIBBDB* db, int kind);
// For TLIBC_BDB_CURSOR_KEY, *key/*cbKey hold the key to position at.
int TLIBCBdbCursorGet(TLIBBDB* db, int skipHashKeys, void** key, size_t* cbKey, void** data, size_t* cbData);
void TLIBCBdbFree(void* buffer);

// Rebuild bookkeeping.
int TLIBCBdbConfSyncTimeSet(TLIBBDB* db, int value);
// *buffer: a heap int (or NULL) that receives the value; free with TLIBCBdbFree.
int TLIBCBdbConfSyncTimeGet(TLIBBDB* db, int** buffer);
int TLIBCBdbIsNeedToRebuild(TLIBBDB* db, int value);
int TLIBCBdbFileSyncTimeSet(TLIBBDB* db, const char* file);
int TLIBCBdbFileSyncTimeGet(TLIBBDB* db, const char* file, int* out);
int TLIBCBdbFileIsChanged(TLIBBDB* db, const char* file, int tolerance);
int TLIBCBdbDeprecatedSet(TLIBBDB* db, int value);
int TLIBCBdbDeprecatedGet(TLIBBDB* db);

// String lists stored as one value: the list block with 32-bit little-endian words.
int TLIBCListDBSetEx(TLIBBDB* db, const char* name, const TLIBSZLIST* list, int hashPrefix);
int TLIBCListDBSet(TLIBBDB* db, const char* name, const TLIBSZLIST* list);
// A new list (free with TLIBCSzListFree) from a value read back; NULL when
// the value is not a well-formed list block (0x4000).
TLIBSZLIST* TLIBCListDBUnpack(const void* packed, int size);
