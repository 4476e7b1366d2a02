// Addressing inside a string-hash block and the operations the public hash
// functions share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/szhash.h"

inline constexpr int kSzHashHeader = 20;
inline constexpr int kSzHashFirstBuckets = 31;
inline constexpr int kSzHashMinArena = 512;

inline char* SzHashBase(TLIBSZHASH* h) { return reinterpret_cast<char*>(h); }
inline const char* SzHashBase(const TLIBSZHASH* h) { return reinterpret_cast<const char*>(h); }
inline const char* SzHashAt(const TLIBSZHASH* h, uint32_t off) { return SzHashBase(h) + off; }
inline uint32_t SzHashArenaStart(const TLIBSZHASH* h) { return static_cast<uint32_t>(kSzHashHeader + 8 * h->nBucket); }

// A new zero-filled block of the given slot count and arena size; NULL with 0x0200.
TLIBSZHASH* TLIBISzHashAllocator(int nBucket, int cbArena);

// Home slot of a key: its 4-byte little-endian words summed modulo nBucket.
int TLIBISzHashCode(const char* key, int nBucket);

// Slot of a live key, or -1 when absent.
int TLIBISzHashFind(const TLIBSZHASH* h, const char* key);

// Slot in which key is (or is to be) set; -1 when no slot is free.
int TLIBISzHashFindSlot(const TLIBSZHASH* h, const char* key);

// Copies text into the arena (which must have room) and returns its offset.
uint32_t TLIBISzHashPutAt(TLIBSZHASH* h, const char* text, size_t len);

// Stores a new key and its value in a slot found by TLIBISzHashFindSlot.
void TLIBISzHashInsert(TLIBSZHASH* h, int slot, const char* key, const char* value);

// Gives a live key a new value: in place when it is not longer, else in the
// arena (which must have room).
void TLIBISzHashReplaceValue(TLIBSZHASH* h, int slot, const char* value);

// Makes room for need more arena bytes and keeps the slots less than three
// quarters full; *h may be replaced. 1 when the block was rebuilt, 0 when not,
// -1 with 0x0200 (the hash left as it was).
int TLIBISzHashGrow(TLIBSZHASH** h, int64_t need);

// A new block of nBucket slots and cbArena arena bytes holding the live pairs
// of h in slot order; NULL with 0x0200.
TLIBSZHASH* TLIBISzHashRehash(const TLIBSZHASH* h, int nBucket, int64_t cbArena);

// Copies every live pair of from into to, which must have room.
void TLIBISzHashCopy(TLIBSZHASH* to, const TLIBSZHASH* from);
