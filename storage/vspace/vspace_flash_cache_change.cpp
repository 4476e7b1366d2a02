#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/err.h"
#include "dev_ident.h"
#include "qvx/copy_text.h"
#include "storage/space.h"
#include "storage/space_block.h"
#include "vspace_flash_cache.h"
#include "vspace_layers.h"

namespace {

using SpaceList = std::unique_ptr<SPACE_INFO, decltype(&TENVSpaceInfoListFree)>;
using Block = std::unique_ptr<TENV_BLOCK, decltype(&TENVSpaceBlockFree)>;

enum : long {
    kChangeReference = 1,
    kChangeUUID = 2,
};

const char* Shown(const char* s) { return s != nullptr ? s : "NULL"; }

// The configuration of the space: the one that caches its path, else, when
// its UUID changes, the one filed under the old UUID. Another space's
// configuration is never the one changed.
FLASHCACHE_CONFIG* ConfigOfSpace(FLASHCACHE_CONFIG* pList, const char* szPath, const char* szOldUUID)
{
    for (FLASHCACHE_CONFIG* c = pList; c != nullptr; c = c->next) {
        if (c->szCachedPath != nullptr && strcmp(c->szCachedPath, szPath) == 0) {
            return c;
        }
    }
    for (FLASHCACHE_CONFIG* c = pList; c != nullptr && szOldUUID != nullptr; c = c->next) {
        if (c->szCachedUUID != nullptr && storage_ident::SameId(c->szCachedUUID, szOldUUID)) {
            return c;
        }
    }
    return nullptr;
}

// The SSD-cache space serving the space names the cached array by its UUID
// in its space block. Only the disks whose block names the SSD-cache space
// get the new one: a member's path may be another disk's by now. Failures
// are only logged: the configuration still follows the new UUID.
void RewriteSSDBlock(const char* szSpacePath, const char* szNewUUID)
{
    SPACE_SSD_CACHE_SELECTOR sel = {nullptr, szSpacePath, nullptr};
    SPACE_INFO* raw = nullptr;
    if (TENVSpaceSSDCacheInfoGet(&sel, &raw) != 0) {
        TLIBC_LOG_ERR("failed to get SSD Space by space path [%s]", szSpacePath);
        return;
    }
    SpaceList ssd(raw, TENVSpaceInfoListFree);
    Block block(TENVSpaceBlockAlloc(), TENVSpaceBlockFree);
    if (!block) {
        TLIBC_LOG_ERR("failed to alloc SSD tenvblock for space path [%s]", szSpacePath);
        return;
    }
    if (TENVSpaceBlockGet(ssd.get(), block.get()) != 1) {
        TLIBC_LOG_ERR("failed to get SSD tenvblock of SSD space path [%s]", ssd->szPath);
        return;
    }
    // Each disk's own block, as it names the SSD-cache space, takes the new
    // UUID.
    if (storage_space::SpaceBlockChange(
            ssd.get(), [szNewUUID](TENV_BLOCK* b) { qvx::CopyText(b->szReference, szNewUUID); }) != 0) {
        TLIBC_LOG_ERR("failed to set SSD tenvblock of SSD space path [%s]", ssd->szPath);
    }
}

// Replaces a text of the library's with a heap copy of ours; false when no
// memory.
bool Replace(char** pField, const char* szText)
{
    char* copy = strdup(szText);
    if (copy == nullptr) {
        return false;
    }
    free(*pField);
    *pField = copy;
    return true;
}

}  // namespace

namespace vspace::fcache {

// words: flags, old UUID, new UUID, new reference path.
int Change(VSPACE_CHANGE_ARGS* pArgs)
{
    VSPACE_REQUIRE_ARGS(pArgs != nullptr && pArgs->words[0] != 0 && pArgs->pSpace != nullptr &&
                        pArgs->pSpace->szPath[0] != '\0');
    const long flags = pArgs->words[0];
    const auto* oldUUID = reinterpret_cast<const char*>(pArgs->words[1]);
    const auto* newUUID = reinterpret_cast<const char*>(pArgs->words[2]);
    const auto* newRef = reinterpret_cast<const char*>(pArgs->words[3]);
    const char* space = pArgs->pSpace->szPath;
    if ((flags & (kChangeReference | kChangeUUID)) == 0) {
        return 0;
    }
    if ((flags & kChangeReference) != 0 && newRef == nullptr) {
        TLIBC_LOG_ERR("bad parameters, please provide szNewReferencePath");
        return -1;
    }
    // An empty UUID names no array: the old one would select configurations
    // filed under none, the new one would leave the SSD naming none.
    if ((flags & kChangeUUID) != 0 &&
        (oldUUID == nullptr || newUUID == nullptr || oldUUID[0] == '\0' || newUUID[0] == '\0')) {
        TLIBC_LOG_ERR("bad parameters, please provide RAID UUID (old: %s, new: %s)", Shown(oldUUID), Shown(newUUID));
        return -1;
    }
    Lib lib;
    auto get = FCACHE_FN(lib, FlashCacheConfigGet);
    auto set = FCACHE_FN(lib, FlashCacheConfigSet);
    auto configDelete = FCACHE_FN(lib, FlashCacheConfigDelete);
    auto release = FCACHE_FN(lib, FlashCacheConfigFree);
    if (get == nullptr || set == nullptr || configDelete == nullptr || release == nullptr) {
        return -1;
    }
    Configs configs(release);
    if (get(nullptr, configs.addr()) < 0) {
        TLIBC_LOG_ERR("Failed to get cache config");
        return -1;
    }
    FLASHCACHE_CONFIG* config = ConfigOfSpace(configs.get(), space, (flags & kChangeUUID) != 0 ? oldUUID : nullptr);
    if (config == nullptr) {
        return 0;  // no cache in front of this space
    }
    if ((flags & kChangeReference) != 0 && !Replace(&config->szCachedRef, newRef)) {
        return -1;
    }
    bool uuidChanged = false;
    if ((flags & kChangeUUID) != 0) {
        RewriteSSDBlock(space, newUUID);
        if (config->szCachedUUID == nullptr || strcmp(config->szCachedUUID, newUUID) != 0) {
            if (!Replace(&config->szCachedUUID, newUUID)) {
                return -1;
            }
            uuidChanged = true;
        }
    }
    if (set(config) < 0) {
        TLIBC_LOG_ERR("failed to remove cache config %s", Shown(config->szCachedPath));
        return -1;
    }
    if (uuidChanged) {
        const FLASHCACHE_QUERY byOld = QueryByCached(oldUUID);
        if (configDelete(&byOld) < 0) {
            TLIBC_LOG_ERR("failed to remove cache config by space UUID [%s]", oldUUID);
        }
    }
    return 0;
}

}  // namespace vspace::fcache
