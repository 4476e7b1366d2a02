/*
 * Implements the flash-cache layer of a virtual space: the functions that build, rebuild, take
 * down and probe a cache device between a volume or iSCSI space and the device below it, and that
 * read the cache configurations held by a library reached through Lib and FCACHE_FN. Create and
 * Load both size and build the device through MakeDevice. Create then stores the configuration and
 * takes the device down again when storing fails, while Load first finds the SSD-cache space whose
 * UUID the configuration names. Delete removes the cache, then the SSD-cache space its
 * configuration names, then the configuration; Unload removes only the device. Functions that call
 * the library make their own Lib and give up when a needed library function is missing.
 */
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/err.h"
#include "dev_ident.h"
#include "core/info.h"
#include "storage/err.h"
#include "storage/space.h"
#include "storage/space_delete.h"
#include "storage_log.h"
#include "vspace_flash_cache.h"
#include "vspace_layers.h"

namespace {

using vspace::fcache::Lib;
using SpaceList = std::unique_ptr<SPACE_INFO, decltype(&TENVSpaceInfoListFree)>;

// Makes the cache device of the SSD-cache space at szSSDPath on the device
// below into szOut, as large as the two allow.
int MakeDevice(FnFlashCacheCreate create, const char* szSSDPath, const FLASHCACHE_CONFIG* pConfig,
               const char* szDevBelow, char* szOut)
{
    // The size depends on both the SSD path and the cached space's path; 0 is taken as no usable
    // size, so no device is made.
    const uint64_t kib = VSPACEIFlashCacheMaxSize(szSSDPath, pConfig->szCachedPath);
    if (kib == 0) {
        TLIBC_LOG_ERR("Failed to get max cache size");
        return -1;
    }
    // The braced pair stays zero, and the configuration's settings bytes are copied into the
    // request whole.
    FLASHCACHE_CREATE_REQ req = {szSSDPath, szDevBelow, {0, 0}, kib, {}};
    memcpy(req.settings, pConfig->settings, sizeof req.settings);
    // The new device's name is written into szOut, bounded by kVSpaceDevLen; any negative answer
    // of the library becomes -1.
    return create(&req, szOut, kVSpaceDevLen) < 0 ? -1 : 0;
}

}  // namespace

int FlashCache_Create(VSPACE_CREATE_ARGS* pArgs, char* szOut)
{
    VSPACE_REQUIRE_ARGS(pArgs != nullptr && pArgs->szDevBelow != nullptr && pArgs->pSpace != nullptr &&
                        szOut != nullptr);
    const auto* config = static_cast<const FLASHCACHE_CONFIG*>(pArgs->pConfig);
    // A space with no cache configuration gets no cache device: 0 is returned without writing
    // szOut.
    if (config == nullptr) {
        TENV_LOG_DEBUG("No configuration specified [%s]", "FlashCache_Create");
        return 0;
    }
    Lib lib;
    auto create = FCACHE_FN(lib, FlashCacheCreate);
    auto set = FCACHE_FN(lib, FlashCacheConfigSet);
    auto remove = FCACHE_FN(lib, FlashCacheDelete);
    if (create == nullptr || set == nullptr || remove == nullptr) {
        return -1;
    }
    // The device is made before the configuration is stored, so a failed make leaves no
    // configuration behind.
    if (MakeDevice(create, config->szSSDPath, config, pArgs->szDevBelow, szOut) != 0) {
        return -1;
    }
    if (set(config) < 0) {
        TLIBC_LOG_ERR("failed to remove cache config %s", config->szCachedPath);
        // Without its configuration the cache would be an orphan under the
        // layers the framework now puts back on the device below.
        if (remove(szOut, nullptr) < 0) {
            TLIBC_LOG_ERR("failed to remove flashcache %s [0x%04X %s:%d]", szOut, TLIBCErrGet(), TLIBCErrGetFile(),
                          TLIBCErrGetLine());
        }
        // szOut is cleared whether or not the removal above succeeded.
        szOut[0] = '\0';
        return -1;
    }
    return 0;
}

namespace vspace::fcache {

int Delete(VSPACE_DELETE_ARGS* pArgs)
{
    VSPACE_REQUIRE_ARGS(pArgs != nullptr && pArgs->szDev != nullptr && pArgs->pSpace != nullptr);
    Lib lib;
    auto statGet = FCACHE_FN(lib, FlashCacheStatGet);
    auto statFree = FCACHE_FN(lib, FlashCacheStatFree);
    auto remove = FCACHE_FN(lib, FlashCacheDelete);
    auto configDelete = FCACHE_FN(lib, FlashCacheConfigDelete);
    auto configGet = FCACHE_FN(lib, FlashCacheConfigGet);
    auto configFree = FCACHE_FN(lib, FlashCacheConfigFree);
    if (statGet == nullptr || statFree == nullptr || remove == nullptr || configDelete == nullptr ||
        configGet == nullptr || configFree == nullptr) {
        return -1;
    }
    Stats stats(statFree);
    const FLASHCACHE_QUERY byDev = QueryStat(pArgs->szDev);
    const int n = statGet(&byDev, stats.addr());
    // Zero caches found counts as failure too: the statistics are needed for the SSD path read
    // below.
    if (n <= 0 || stats.get() == nullptr) {
        TLIBC_LOG_ERR("failed to get statistic of flashcache [%s], ret=%d [0x%04X %s:%d]", pArgs->szDev, n,
                      TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    // The SSD below a cache that still runs holds what it caches: it stays,
    // with its configuration, until the cache is gone.
    if (remove(pArgs->szDev, stats.get()) < 0) {
        TLIBC_LOG_ERR("failed to remove flashcache [%s] [0x%04X %s:%d]", pArgs->szDev, TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    // md numbers move between boots, so the statistics may name a space
    // that is no SSD cache any more, or another cache's SSD: only the SSD
    // cache the space's configuration names (by its UUID) goes with the
    // layer. Without a configuration to tell, the SSD stays for the
    // clean-up.
    const std::string ssd = stats.get()->szSSDPath != nullptr ? stats.get()->szSSDPath : "";
    // The configuration is found by the space's reference, not by the device name, so its SSD UUID
    // belongs to this space.
    const FLASHCACHE_QUERY byRef = QueryByReference(pArgs->pSpace->szReference);
    Configs configs(configFree);
    // ssdUUID points into the list that configs owns and is only used while configs is alive.
    const char* ssdUUID = configGet(&byRef, configs.addr()) >= 1 && configs.get() != nullptr &&
                                  configs.get()->szSSDUUID != nullptr && configs.get()->szSSDUUID[0] != '\0'
                              ? configs.get()->szSSDUUID
                              : nullptr;
    // The SSD space is left when the statistics give no SSD path or no configuration names a UUID;
    // a result of 1 from SpaceDeleteOfType is logged the same way.
    if (ssd.empty() || ssdUUID == nullptr ||
        storage_space::SpaceDeleteOfType(ssd.c_str(), SPACE_TYPE_SSD_CACHE, ssdUUID) == 1) {
        TLIBC_LOG_ERR("space [%s] is no SSD cache, left as it is", ssd.c_str());
    }
    // The cache is gone either way: a configuration left behind is the
    // clean-up's to remove.
    if (configDelete(&byRef) < 0) {
        TLIBC_LOG_ERR("failed to remove cache config of %s", pArgs->pSpace->szReference);
    }
    // Once the cache device is removed the result is 0, whatever became of the SSD space or the
    // configuration.
    return 0;
}

int Load(VSPACE_CREATE_ARGS* pArgs, char* szOut)
{
    VSPACE_REQUIRE_ARGS(pArgs != nullptr && pArgs->szDevBelow != nullptr && pArgs->pSpace != nullptr &&
                        pArgs->pConfig != nullptr && szOut != nullptr);
    const auto* config = static_cast<const FLASHCACHE_CONFIG*>(pArgs->pConfig);
    SPACE_INFO* raw = nullptr;
    const int n = TENVSpaceInfoEnumByType(SPACE_TYPE_SSD_CACHE, &raw);
    SpaceList ssds(raw, TENVSpaceInfoListFree);
    // A failed enumeration and an empty one both set TENV_ERR_VSPACE_STEP.
    if (n <= 0) {
        TLIBC_ERR_SET(TENV_ERR_VSPACE_STEP);
        TLIBC_LOG_ERR("No SSD Cache found, [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    const SPACE_INFO* ssd = nullptr;
    // The loop stops at the first SSD-cache space whose UUID matches by SameId; each UUID string
    // is freed whether it matched or not.
    for (const SPACE_INFO* s = ssds.get(); s != nullptr && ssd == nullptr; s = s->next) {
        char* uuid = TENVSpaceUUIDGet(s);
        if (uuid != nullptr && config->szSSDUUID != nullptr && storage_ident::SameId(uuid, config->szSSDUUID)) {
            ssd = s;
        }
        free(uuid);
    }
    if (ssd == nullptr) {
        TLIBC_ERR_SET(TENV_ERR_VSPACE_STEP);
        TLIBC_LOG_ERR("No SSD Cache space found, UUID: %s[0x%04X %s:%d]",
                      config->szSSDUUID != nullptr ? config->szSSDUUID : "", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    Lib lib;
    auto create = FCACHE_FN(lib, FlashCacheCreate);
    if (create == nullptr) {
        return -1;
    }
    // Unlike Create, Load uses the path where the SSD is found now rather than the configuration's
    // szSSDPath, and stores no configuration.
    return MakeDevice(create, ssd->szPath, config, pArgs->szDevBelow, szOut);
}

int Unload(VSPACE_DELETE_ARGS* pArgs)
{
    VSPACE_REQUIRE_ARGS(pArgs != nullptr && pArgs->szDev != nullptr);
    Lib lib;
    auto remove = FCACHE_FN(lib, FlashCacheDelete);
    if (remove == nullptr) {
        return -1;
    }
    // No statistics are passed, and the SSD space and configuration are left in place.
    if (remove(pArgs->szDev, nullptr) < 0) {
        TLIBC_LOG_ERR("failed to remove flashcache %s [0x%04X %s:%d]", pArgs->szDev, TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    return 0;
}

int Status(VSPACE_DELETE_ARGS* pArgs, int* pAlive)
{
    VSPACE_REQUIRE_ARGS(pArgs != nullptr && pArgs->szDev != nullptr && pArgs->pSpace != nullptr && pAlive != nullptr);
    Lib lib;
    auto statGet = FCACHE_FN(lib, FlashCacheStatGet);
    auto statFree = FCACHE_FN(lib, FlashCacheStatFree);
    if (statGet == nullptr || statFree == nullptr) {
        return -1;
    }
    Stats stats(statFree);
    const FLASHCACHE_QUERY byDev = QueryStat(pArgs->szDev);
    const int n = statGet(&byDev, stats.addr());
    if (n < 0) {
        TLIBC_LOG_ERR("failed to get statistic of flashcache %s", pArgs->szDev);
        return -1;
    }
    // No cache on the device is -1 rather than *pAlive = 0, so *pAlive is only ever set to 1.
    if (n == 0) {
        TLIBC_LOG_ERR("no flashcache found for space [%s]", pArgs->pSpace->szPath);
        return -1;
    }
    *pAlive = 1;
    return 0;
}

// Nothing is done at startup, whatever the argument.
int Startup(int) { return 0; }

int Allowed(const VSPACE_ALLOW_ARGS* pArgs)
{
    // Only volume and iSCSI spaces can take the cache layer.
    if (pArgs == nullptr || (pArgs->spaceType != SPACE_TYPE_VOLUME && pArgs->spaceType != SPACE_TYPE_ISCSI)) {
        return 0;
    }
    // A space being made is allowed whatever the action; otherwise create, load and change need a
    // configuration and every other action is allowed.
    if (pArgs->creating != 0) {
        return 1;
    }
    switch (pArgs->action) {
    case VSPACE_ACTION_CREATE:
    case VSPACE_ACTION_LOAD:
    case VSPACE_ACTION_CHANGE:
        return pArgs->configured != 0 ? 1 : 0;
    default:
        return 1;
    }
}

// Supported only when the configuration key support_ssd_cache is yes.
int Supported(void) { return TLIBCConfKeyIsYes("support_ssd_cache"); }

int ConfigSearch(VSPACE_CONFIG_ARGS* pArgs, void** ppFound)
{
    if (pArgs == nullptr || pArgs->pSpace == nullptr || ppFound == nullptr) {
        return 0;
    }
    Lib lib;
    auto search = FCACHE_FN(lib, FlashCacheConfSearch);
    if (search == nullptr) {
        return 0;
    }
    const FLASHCACHE_QUERY byRef = QueryByReference(pArgs->pSpace->szReference);
    FLASHCACHE_CONFIG* found = nullptr;
    // Only an answer of 1 with a non-null match counts; *ppFound is left untouched on every 0
    // return.
    if (search(&byRef, static_cast<FLASHCACHE_CONFIG*>(pArgs->pConfigList), &found) != 1 || found == nullptr) {
        return 0;
    }
    *ppFound = found;
    return 1;
}

void* ConfigList(void)
{
    Lib lib;
    auto get = FCACHE_FN(lib, FlashCacheConfigGet);
    if (get == nullptr) {
        return nullptr;
    }
    FLASHCACHE_CONFIG* list = nullptr;
    // A null query asks for every configuration; the list returned is the caller's to pass to
    // ConfigFree.
    if (get(nullptr, &list) < 0) {
        TLIBC_LOG_ERR("Failed to get cache config");
        return nullptr;
    }
    return list;
}

void ConfigFree(void* pList)
{
    if (pList == nullptr) {
        return;
    }
    Lib lib;
    // When the library lacks the free function, the list is not released.
    if (auto release = FCACHE_FN(lib, FlashCacheConfigFree)) {
        release(static_cast<FLASHCACHE_CONFIG*>(pList));
    }
}

}  // namespace vspace::fcache
