#include <cstdio>
#include <cstring>
#include <memory>

#include "core/err.h"
#include "storage/pool_meta.h"
#include "storage/space_delete.h"

namespace {

// prefix and value into the buffer; false when it does not fit.
bool Put(char* szBuf, int cbBuf, const char* prefix, const char* value)
{
    int n = snprintf(szBuf, static_cast<size_t>(cbBuf), "%s%s", prefix, value);
    if (n < 0 || n >= cbBuf) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), false;
    }
    return true;
}

bool Taken(const LVM_VG_INFO* vg, const char* name)
{
    for (const LVM_LV_INFO* lv = vg->pLVList; lv != nullptr; lv = lv->next) {
        if (strcmp(lv->szName, name) == 0) {
            return true;
        }
    }
    return false;
}

// The first "iscsi_%d" of 0 to 999 that is no logical volume of the pool yet.
int FreeLunName(const char* szPoolPath, char* szBuf, int cbBuf)
{
    SPACE_INFO* raw = nullptr;
    int found = TENVSpaceInfoGet(szPoolPath, &raw);
    std::unique_ptr<SPACE_INFO, decltype(&TENVSpaceInfoListFree)> list(raw, TENVSpaceInfoListFree);
    if (found < 0) {
        TLIBC_LOG_ERR("Failed to get space info: space path='%s'", szPoolPath);
        return -1;
    }
    const LVM_VG_INFO* vg = found > 0 ? list->pVGInfo : nullptr;
    if (vg == nullptr) {
        TLIBC_LOG_ERR("No vg info: is it VG? '%s'", szPoolPath);
        return -1;
    }
    for (int i = 0; i < 1000; ++i) {
        char name[32];
        snprintf(name, sizeof(name), "iscsi_%d", i);
        if (!Taken(vg, name)) {
            return Put(szBuf, cbBuf, "", name) ? 0 : -1;
        }
    }
    TLIBC_LOG_ERR("failed to get new lv name for %s", szPoolPath);
    return -1;
}

}  // namespace

int TENVSpacePoolLVNameGet(const SPACE_POOL_LV_NAME_INPUT* pInput, char* szBuf, int cbBuf)
{
    if (pInput == nullptr || pInput->szReference == nullptr || szBuf == nullptr || cbBuf <= 0) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    const char* ref = pInput->szReference;
    if (strncmp(ref, "/volume", 7) == 0) {
        return Put(szBuf, cbBuf, "volume_", ref + 7) ? 0 : -1;
    }
    if (strcmp(ref, "lv") == 0) {
        return Put(szBuf, cbBuf, "", "lv") ? 0 : -1;
    }
    if (pInput->szPoolPath == nullptr) {
        TLIBC_LOG_ERR("bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    SpacePoolMetaSelector byValue{.szKey = nullptr, .szValue = ref};
    if (TENVSpacePoolMetaGet(pInput->szPoolPath, &byValue, szBuf, cbBuf) == 1) {
        return 0;
    }
    if (pInput->szName != nullptr && pInput->szName[0] != '\0') {
        return Put(szBuf, cbBuf, "", pInput->szName) ? 0 : -1;
    }
    return FreeLunName(pInput->szPoolPath, szBuf, cbBuf);
}
