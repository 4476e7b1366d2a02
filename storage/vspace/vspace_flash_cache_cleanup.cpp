#include <cstdlib>
#include <memory>
#include <string>

#include "core/err.h"
#include "storage/space.h"
#include "storage/space_delete.h"
#include "storage/vspace_layer.h"
#include "storage_log.h"
#include "vspace_flash_cache.h"
#include "vspace_layers.h"

namespace {

using vspace::fcache::Lib;
using SpaceList = std::unique_ptr<SPACE_INFO, decltype(&TENVSpaceInfoListFree)>;

constexpr uint32_t kCachedTypes = SPACE_TYPE_VOLUME | SPACE_TYPE_ISCSI;

const char* Text(const char* s) { return s != nullptr ? s : ""; }

struct Fns {
    FnFlashCacheConfigGet get;
    FnFlashCacheConfigSet set;
    FnFlashCacheConfigDelete remove;
    FnFlashCacheConfigFree release;
};

// Each configuration follows its two spaces; a failed delete or write ends
// the walk (false). *pChanged when one was deleted or rewritten.
bool FollowSpaces(const Fns& fn, SPACE_INFO* pSpaces, FLASHCACHE_CONFIG* pConfigs, bool* pChanged)
{
    for (FLASHCACHE_CONFIG* c = pConfigs; c != nullptr; c = c->next) {
        SPACE_INFO* ssd = nullptr;
        SPACE_INFO* cached = nullptr;
        const int ssdFound =
            VSPACEIFlashCacheSpaceFind(pSpaces, SPACE_TYPE_SSD_CACHE, Text(c->szSSDPath), Text(c->szSSDUUID), &ssd);
        int cachedFound = -1;
        FLASHCACHE_QUERY query = {};
        if (ssdFound == 1) {
            TENV_LOG_INFO("[INFO] SSD RAID [%s][%s] not found, remove flashcache config", Text(c->szSSDPath),
                          Text(c->szSSDUUID));
            query = vspace::fcache::QueryBySSD(c->szSSDUUID);
        } else if (ssdFound >= 0) {
            cachedFound = VSPACEIFlashCacheSpaceFind(pSpaces, kCachedTypes, Text(c->szCachedPath),
                                                     Text(c->szCachedUUID), &cached);
            if (cachedFound == 1) {
                TENV_LOG_INFO("[INFO] Space [%s][%s] not found, remove flashcache config", Text(c->szCachedPath),
                              Text(c->szCachedUUID));
                query = vspace::fcache::QueryByCached(c->szCachedUUID);
            }
        }
        if (query.kind != 0) {
            if (fn.remove(&query) < 0) {
                TLIBC_LOG_ERR("Failed to remove flashcache config of [%s]", Text(c->szCachedPath));
                return false;
            }
            *pChanged = true;
            continue;
        }
        // A space that moved: a copy of the configuration names it where it
        // is now. A space that could not be told apart from a gone one
        // (ssdFound or cachedFound -1) keeps its configuration as it is.
        if (ssdFound != 2 && cachedFound != 2) {
            continue;
        }
        FLASHCACHE_CONFIG copy = *c;
        copy.next = nullptr;
        if (ssdFound == 2) {
            copy.szSSDPath = ssd->szPath;
        }
        if (cachedFound == 2) {
            copy.szCachedPath = cached->szPath;
            copy.szCachedRef = cached->szReference;
        }
        if (fn.set(&copy) < 0) {
            TLIBC_LOG_ERR("failed to remove cache config %s", Text(copy.szCachedPath));
            return false;
        }
        *pChanged = true;
    }
    return true;
}

// An SSD-cache space that no configuration names is deleted, but
// only when the library answered that none does.
void DeleteUnusedSSDs(const Fns& fn, SPACE_INFO* pSpaces, bool* pChanged)
{
    bool any = false;
    for (SPACE_INFO* s = pSpaces; s != nullptr; s = s->next) {
        if (s->type != SPACE_TYPE_SSD_CACHE) {
            continue;
        }
        any = true;
        char* uuid = TENVSpaceUUIDGet(s);
        // An empty UUID would ask the library about no SSD at all, and its
        // "none" would delete an SSD that may serve a cache.
        if (uuid == nullptr || uuid[0] == '\0') {
            free(uuid);
            TLIBC_LOG_ERR("Failed to get UUID for space [%s], [0x%04X %s:%d]", s->szPath, TLIBCErrGet(),
                          TLIBCErrGetFile(), TLIBCErrGetLine());
            return;
        }
        const std::string ssdUUID = uuid;
        free(uuid);
        vspace::fcache::Configs found(fn.release);
        const FLASHCACHE_QUERY query = vspace::fcache::QueryBySSD(ssdUUID.c_str());
        const int n = fn.get(&query, found.addr());
        if (n >= 1) {
            continue;
        }
        TENV_LOG_INFO("[INFO] No found space [%s] in flashcache config, ret: [%d]", s->szPath, n);
        if (n < 0) {
            continue;  // the library could not tell: the SSD may still serve a cache
        }
        // The deletion finds the space by its path again: only the SSD asked
        // about (its UUID) goes, never one that has the path by now.
        const std::string path = s->szPath;
        if (storage_space::SpaceDeleteOfType(path.c_str(), SPACE_TYPE_SSD_CACHE, ssdUUID.c_str()) == 0) {
            TENV_LOG_INFO("[INFO] Delete ssd cache space [%s] ", path.c_str());
            *pChanged = true;
        } else {
            TLIBC_LOG_ERR("Failed to delete ssd cache space [%s] ", path.c_str());
        }
    }
    if (!any) {
        TENV_LOG_INFO("[INFO] No SSD Cache space, skip it. ");
    }
}

}  // namespace

namespace vspace::fcache {

int Cleanup(void)
{
    SPACE_INFO* raw = nullptr;
    const int count = TENVSpaceInfoEnumByType(kCachedTypes | SPACE_TYPE_SSD_CACHE, &raw);
    SpaceList spaces(raw, TENVSpaceInfoListFree);
    if (count < 0) {
        TLIBC_LOG_ERR("Failed to enum space for ssdcache [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return 1;
    }
    Lib lib;
    const Fns fn = {FCACHE_FN(lib, FlashCacheConfigGet), FCACHE_FN(lib, FlashCacheConfigSet),
                    FCACHE_FN(lib, FlashCacheConfigDelete), FCACHE_FN(lib, FlashCacheConfigFree)};
    if (fn.get == nullptr || fn.set == nullptr || fn.remove == nullptr || fn.release == nullptr) {
        return 1;
    }
    Configs configs(fn.release);
    const int n = fn.get(nullptr, configs.addr());
    if (n < 0) {
        // Without the configurations no SSD can be told unused: nothing goes.
        TLIBC_LOG_ERR("Failed to enum all flashcache config, [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return 0;
    }
    bool changed = false;
    if (n == 0 || configs.get() == nullptr) {
        TENV_LOG_INFO("[INFO] No config, skip it");
    } else if (count == 0) {
        if (fn.remove(nullptr) < 0) {
            TLIBC_LOG_ERR("Failed to remove flashcache config of [%s]", "all");
        } else {
            changed = true;
        }
    } else {
        FollowSpaces(fn, spaces.get(), configs.get(), &changed);
    }
    DeleteUnusedSSDs(fn, spaces.get(), &changed);
    return changed ? 0 : 1;
}

}  // namespace vspace::fcache
