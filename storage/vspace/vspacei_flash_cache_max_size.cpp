/*
 * Computes the largest flash cache, in KiB, that an SSD can give a cached device. It starts from
 * the smaller of the two device sizes and applies the max_cache_gb cap from the defaults file when
 * that cap is positive. It then cuts the result to what the free memory can serve, using the
 * flash-cache library's memory functions. Returns 0 when an argument is NULL or a device size
 * cannot be read.
 */
#include <algorithm>
#include <cstdlib>

#include "core/conf.h"
#include "core/err.h"
#include "core/info.h"
#include "storage/mem_info.h"
#include "storage/space.h"
#include "vspace_flash_cache.h"

namespace {

// KiB in one GiB. Example: max_cache_gb 2 caps the size at 2,097,152 KiB.
constexpr uint64_t kKiBPerGiB = 1024 * 1024;
constexpr long long kDefaultMemFactor = 4;

// A number of the defaults file; fallback when absent or unreadable.
long long DefaultsNumber(const char* szKey, long long fallback)
{
    char buf[32] = "";
    if (TLIBCFileGetKeyValue(TLIBC_INFO_DEFAULTS_FILE, szKey, buf, sizeof buf, 0) <= 0) {
        return fallback;
    }
    // Non-numeric text gives 0 here rather than the fallback, so each caller treats 0 or less as
    // unset.
    return strtoll(buf, nullptr, 10);
}

bool SizeKiB(const char* szDev, uint64_t* pKiB)
{
    uint64_t bytes = 0;
    if (TENVSpaceDeviceSizeGet(szDev, &bytes) != 0) {
        TLIBC_LOG_ERR("Failed to get size of [%s] [0x%04X %s:%d]", szDev, TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return false;
    }
    *pKiB = bytes / 1024;
    return true;
}

// The size the free memory can serve, when it is less than the size needs;
// else the size itself. Counted in 64 bits: the kB counts in bytes pass 32
// bits above 4 GiB.
uint64_t MemoryCut(uint64_t kib)
{
    vspace::fcache::Lib lib;
    auto need = FCACHE_FN(lib, FlashCacheRamNeedGet);
    FLASHCACHE_MEM mem = {};
    // When the library lacks the function or the call fails, the size is left uncut.
    if (need == nullptr || need(kib * 1024, kFlashCacheBlockSize, 0, &mem) < 0) {
        return kib;
    }
    SYSTEM_MEM_INFO info = {};
    if (TENVSystemMemInfoGet(&info) != 0) {
        return kib;
    }
    long long factor = DefaultsNumber("mem_for_cache_factor", kDefaultMemFactor);
    if (factor <= 0) {
        factor = kDefaultMemFactor;
    }
    // The kB sum is turned into bytes before the divide. Example: 8,000,000 kB at factor 4 gives
    // 8,192,000,000 / 4 = 2,048,000,000 bytes.
    const uint64_t budget = (uint64_t{info.memFree} + info.buffers + info.cached) * 1024 / factor;
    if (budget >= mem.bytes) {
        return kib;
    }
    auto count = FCACHE_FN(lib, FlashCacheCountByMemSize);
    uint64_t bytes = 0;
    if (count == nullptr || count(budget, kFlashCacheBlockSize, 0, &bytes) < 0) {
        return kib;
    }
    // The library's byte count for the budget is turned into KiB, and the result never exceeds
    // kib.
    return std::min(kib, bytes / 1024);
}

}  // namespace

uint64_t VSPACEIFlashCacheMaxSize(const char* szSSDDev, const char* szCachedDev)
{
    TLIBC_CHECK_ARG(szSSDDev != nullptr && szCachedDev != nullptr, 0);
    uint64_t ssd = 0;
    uint64_t cached = 0;
    if (!SizeKiB(szSSDDev, &ssd) || !SizeKiB(szCachedDev, &cached)) {
        return 0;
    }
    uint64_t kib = std::min(ssd, cached);
    const long long capGiB = DefaultsNumber("max_cache_gb", 0);
    if (capGiB > 0) {
        kib = std::min(kib, static_cast<uint64_t>(capGiB) * kKiBPerGiB);
    }
    return MemoryCut(kib);
}
