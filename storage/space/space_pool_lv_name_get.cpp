#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/err.h"
#include "core/szhash.h"
#include "qvx/raii.h"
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

// The number of a LUN slot's key "iscsi_<n>", or -1 for any other key.
long LunSlotNumber(const char* key)
{
    constexpr size_t kPrefix = sizeof "iscsi_" - 1;
    if (strncmp(key, "iscsi_", kPrefix) != 0 || key[kPrefix] == '\0' || strlen(key + kPrefix) > 9 ||
        strspn(key + kPrefix, "0123456789") != strlen(key + kPrefix)) {
        return -1;
    }
    return strtol(key + kPrefix, nullptr, 10);
}

// The LUN slot of the pool's metadata that holds the reference (the lowest
// number when several do): 1 with its key, 0 when none, -1. Only a LUN slot
// answers: a volume's slot holds a description a web user typed, which may
// spell a LUN's reference.
int LunSlotOf(const char* szPoolPath, const char* szReference, char* szBuf, int cbBuf)
{
    qvx::SzHash meta(1024);
    qvx::SzList keys(512);
    if (!meta || !keys || TENVSpacePoolMetaEnum(szPoolPath, meta.addr()) != 0 ||
        TLIBCSzHashEnumKey(meta.get(), keys.addr()) < 0) {
        return -1;
    }
    const char* best = nullptr;
    long bestNumber = -1;
    for (int i = 0; i < keys.get()->nItem; ++i) {
        const char* key = TLIBCSzListGet(keys.get(), i);
        const long n = LunSlotNumber(key);
        const char* value = TLIBCSzHashGetValue(meta.get(), key);
        if (n >= 0 && value != nullptr && strcmp(value, szReference) == 0 && (best == nullptr || n < bestNumber)) {
            best = key;
            bestNumber = n;
        }
    }
    if (best == nullptr) {
        return 0;
    }
    return Put(szBuf, cbBuf, "", best) ? 1 : -1;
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
    if (LunSlotOf(pInput->szPoolPath, ref, szBuf, cbBuf) == 1) {
        return 0;
    }
    if (pInput->szName != nullptr && pInput->szName[0] != '\0') {
        return Put(szBuf, cbBuf, "", pInput->szName) ? 0 : -1;
    }
    return FreeLunName(pInput->szPoolPath, szBuf, cbBuf);
}
