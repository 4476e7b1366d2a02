// String hashes: string-to-string maps in one heap block of a header, a fixed
// array of slots (open addressing, linear probing, tombstones on removal) and
// an arena in which keys and values are packed.
//
// Like the string list, every position inside the block is a 32-bit offset
// from the block's start (0 stands for "none"), so the block is 20 + 8 slots
// + arena bytes on every machine. Calls that may grow the hash take the
// address of the caller's hash pointer and replace it when the block moves;
// value pointers handed out stay valid until then.
#pragma once

#include <cstdint>

#include "core/szlist.h"

struct TLIBSZHASHSLOT {
    uint32_t key;    // offset of the key, 0 for none
    uint32_t value;  // offset of the value, 0 for none (key 0 + value set: tombstone)
};

struct TLIBSZHASH {
    int cbArena;            // size of the arena in bytes
    int cbFree;             // arena bytes not yet used
    int nBucket;            // number of slots (31 for a new hash)
    int nItem;              // number of live keys
    uint32_t pFree;         // offset of the next free arena byte
    TLIBSZHASHSLOT slot[];  // nBucket slots, the arena directly behind them
};

TLIBSZHASH* TLIBCSzHashAlloc(int size);
void TLIBCSzHashFree(TLIBSZHASH* hash);
const char* TLIBCSzHashGetValue(const TLIBSZHASH* hash, const char* key);
int TLIBCSzHashSetValue(TLIBSZHASH** hash, const char* key, const char* value);
const char* TLIBCSzHashRemoveKey(TLIBSZHASH* hash, const char* key);
TLIBSZHASH* TLIBCSzHashRemoveAll(TLIBSZHASH* hash);
int TLIBCSzHashEnumKey(const TLIBSZHASH* hash, TLIBSZLIST** list);
