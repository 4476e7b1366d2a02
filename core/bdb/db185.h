// The public interface of the Berkeley DB 1.85 library (libdb1.so.2), which
// ships no header. These are the library's in-memory structures: they follow
// this machine's ABI (pointers, u_long, u_int), unlike the records the
// project lays out in its files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

extern "C" {

// Results of get, del, put and seq: RET_SPECIAL means "no such key" or "at the end".
#define RET_ERROR -1
#define RET_SUCCESS 0
#define RET_SPECIAL 1

// Routine flags.
#define R_CURSOR 1       // seq: position at the key given; put: replace at the cursor
#define R_FIRST 3        // seq
#define R_IAFTER 4       // put (recno)
#define R_IBEFORE 5      // put (recno)
#define R_LAST 6         // seq
#define R_NEXT 7         // seq
#define R_NOOVERWRITE 8  // put
#define R_PREV 9         // seq
#define R_SETCURSOR 10   // put
#define R_RECNOSYNC 11   // sync (recno)

typedef enum { DB_BTREE, DB_HASH, DB_RECNO } DBTYPE;

typedef struct {
    void* data;
    size_t size;
} DBT;

typedef struct Db185 {
    DBTYPE type;
    int (*close)(struct Db185*);
    int (*del)(const struct Db185*, const DBT*, u_int);
    int (*get)(const struct Db185*, const DBT*, DBT*, u_int);
    int (*put)(const struct Db185*, DBT*, const DBT*, u_int);
    int (*seq)(const struct Db185*, DBT*, DBT*, u_int);
    int (*sync)(const struct Db185*, u_int);
    void* internal;
    int (*fd)(const struct Db185*);
} DB;

#define R_DUP 0x01  // BTREEINFO.flags: duplicate keys allowed

typedef struct {
    u_long flags;
    u_int cachesize;  // bytes of page cache, 0 for the default
    int maxkeypage;   // unused by the library
    int minkeypage;   // 0 for the default (2)
    u_int psize;      // page size, 0 for the file system's block size
    int (*compare)(const DBT*, const DBT*);
    size_t (*prefix)(const DBT*, const DBT*);
    int lorder;  // byte order, 0 for this machine's
} BTREEINFO;

DB* dbopen(const char* file, int flags, int mode, DBTYPE type, const void* openinfo);

}  // extern "C"
