// The records exchanged with the appliance's flash-cache library
// ("/lib/libtenvflashcache.so"), which makes and removes the SSD cache
// devices and keeps their configurations. The storage library loads it at run
// time and calls its symbols by name; the sim's stand-in (sim/tenvflashcache)
// compiles this same header, so both sides agree on every field.
//
// On the appliance each field is a 32-bit word; here the word fields are
// pointer-sized, in the same order, and the 64-bit values stay 64-bit.
// Texts are the library's heap texts (malloc), so a caller may free and
// replace them with copies of its own.
#pragma once

#include <cstdint>

inline constexpr char kFlashCacheLib[] = "/lib/libtenvflashcache.so";
// The block size the size answers are asked for.
inline constexpr int kFlashCacheBlockSize = 4096;
// Size of the buffer that receives a new cache device.
inline constexpr int kFlashCacheDevLen = 128;

// One cache configuration; a list node the library hands out and takes back.
struct FLASHCACHE_CONFIG {
    char* szSSDUUID;       // the SSD-cache space's UUID
    char* szSSDPath;       // the SSD-cache space's path
    char* szCachedUUID;    // the cached space's UUID
    char* szCachedPath;    // the cached space's path
    char* szCachedRef;     // the cached space's reference ("/volume1", a LUN)
    intptr_t settings[4];  // the library's own settings, passed on unchanged
    FLASHCACHE_CONFIG* next;
};

// Query kinds and the field each selects by.
enum : intptr_t {
    FLASHCACHE_BY_SSD_UUID = 1,     // szSSDUUID
    FLASHCACHE_BY_CACHED_UUID = 2,  // szKey: the cached space's UUID
    FLASHCACHE_BY_REFERENCE = 5,    // szReference
    FLASHCACHE_STAT_BY_DEVICE = 6,  // szKey: the cache device
};
struct FLASHCACHE_QUERY {
    intptr_t kind;
    const char* szSSDUUID;
    const char* szUnused;
    const char* szKey;
    const char* szReference;
};

// What TENVFlashCacheCreate makes a cache device from.
struct FLASHCACHE_CREATE_REQ {
    const char* szSSDPath;  // the SSD-cache space's path
    const char* szDevBelow;
    intptr_t zero[2];
    uint64_t sizeKiB;
    intptr_t settings[4];  // the configuration's settings
};

// Statistics of one cache device; a list node.
struct FLASHCACHE_STAT {
    char* szSSDPath;  // the SSD-cache space that serves the device
    char* szDevice;   // the cache device
    char* szDevBelow;
    uint64_t sizeKiB;
    FLASHCACHE_STAT* next;
};

// The memory answer of TENVFlashCacheRamNeedGet.
struct FLASHCACHE_MEM {
    uint64_t blocks;  // cache blocks the size holds
    uint64_t bytes;   // memory the cache needs
};

// The symbols, as the library defines them (extern "C").
extern "C" {
using FnFlashCacheConfigGet = int (*)(const FLASHCACHE_QUERY* pQuery, FLASHCACHE_CONFIG** ppList);
using FnFlashCacheConfigSet = int (*)(const FLASHCACHE_CONFIG* pConfig);
using FnFlashCacheConfigDelete = int (*)(const FLASHCACHE_QUERY* pQuery);
using FnFlashCacheConfigFree = void (*)(FLASHCACHE_CONFIG* pList);
using FnFlashCacheConfSearch = int (*)(const FLASHCACHE_QUERY* pQuery, FLASHCACHE_CONFIG* pList,
                                       FLASHCACHE_CONFIG** ppFound);
using FnFlashCacheStatGet = int (*)(const FLASHCACHE_QUERY* pQuery, FLASHCACHE_STAT** ppList);
using FnFlashCacheStatFree = void (*)(FLASHCACHE_STAT** ppList);
using FnFlashCacheCreate = int (*)(const FLASHCACHE_CREATE_REQ* pReq, char* szOut, int cbOut);
using FnFlashCacheDelete = int (*)(const char* szDev, FLASHCACHE_STAT* pStat);
using FnFlashCacheRamNeedGet = int (*)(uint64_t cacheBytes, int blockSize, int reserved, FLASHCACHE_MEM* pOut);
using FnFlashCacheCountByMemSize = int (*)(uint64_t memBytes, int blockSize, int reserved, uint64_t* pOut);
}
