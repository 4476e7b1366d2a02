// What the flash-cache files share: the library opened for one call, and
// holders for the lists it hands out.
//
// Files, leaves first: vspacei_flash_cache_space_find,
// vspacei_flash_cache_max_size, space_ssd_cache_info_get,
// vspace_flash_cache_layer (slots 0 to 3 and 6 to 12),
// vspace_flash_cache_change (slot 4), vspace_flash_cache_cleanup (slot 13).
#pragma once

#include <dlfcn.h>
#include <syslog.h>

#include "storage/flash_cache.h"
#include "storage/vspace.h"

namespace vspace::fcache {

// The flash-cache library for the length of one call: opened at the first
// symbol, closed (dlclose) when the holder goes. A layer operation logs each
// symbol that does not resolve; TENVSpaceSSDCacheInfoGet is no layer
// operation and leaves that to TENVVSpaceLibFuncGet (quiet).
class Lib {
public:
    explicit Lib(bool quiet = false) : quiet_(quiet) {}
    Lib(const Lib&) = delete;
    Lib& operator=(const Lib&) = delete;
    ~Lib()
    {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }
    void* Sym(const char* szSymbol, const char* szFile, int line)
    {
        void* fn = TENVVSpaceLibFuncGet(&handle_, kFlashCacheLib, szSymbol);
        if (fn == nullptr && !quiet_) {
            syslog(LOG_ERR, "%s:%d Failed to dlopen [%s] of [%s]", szFile, line, szSymbol, kFlashCacheLib);
        }
        return fn;
    }

private:
    void* handle_ = nullptr;
    bool quiet_;
};

// The library's function NAME (TENV<NAME>) as its pointer type Fn<NAME>, or NULL.
#define FCACHE_FN(lib, NAME) reinterpret_cast<Fn##NAME>((lib).Sym("TENV" #NAME, __FILE_NAME__, __LINE__))

// A list the library handed out, freed through the library's own free.
inline void Release(FnFlashCacheStatFree pfnFree, FLASHCACHE_STAT*& list) { pfnFree(&list); }
inline void Release(FnFlashCacheConfigFree pfnFree, FLASHCACHE_CONFIG*& list) { pfnFree(list); }
template <class T, class FreeFn>
class LibList {
public:
    explicit LibList(FreeFn pfnFree) : free_(pfnFree) {}
    LibList(const LibList&) = delete;
    LibList& operator=(const LibList&) = delete;
    ~LibList()
    {
        if (list_ != nullptr && free_ != nullptr) {
            Release(free_, list_);
        }
    }
    T** addr() { return &list_; }
    T* get() const { return list_; }

private:
    FreeFn free_;
    T* list_ = nullptr;
};
using Stats = LibList<FLASHCACHE_STAT, FnFlashCacheStatFree>;
using Configs = LibList<FLASHCACHE_CONFIG, FnFlashCacheConfigFree>;

// A query of one kind by one field.
inline FLASHCACHE_QUERY QueryBySSD(const char* szSSDUUID)
{
    return {FLASHCACHE_BY_SSD_UUID, szSSDUUID, nullptr, nullptr, nullptr};
}
inline FLASHCACHE_QUERY QueryByCached(const char* szUUID)
{
    return {FLASHCACHE_BY_CACHED_UUID, nullptr, nullptr, szUUID, nullptr};
}
inline FLASHCACHE_QUERY QueryByReference(const char* szReference)
{
    return {FLASHCACHE_BY_REFERENCE, nullptr, nullptr, nullptr, szReference};
}
inline FLASHCACHE_QUERY QueryStat(const char* szDev)
{
    return {FLASHCACHE_STAT_BY_DEVICE, nullptr, nullptr, szDev, nullptr};
}

}  // namespace vspace::fcache
