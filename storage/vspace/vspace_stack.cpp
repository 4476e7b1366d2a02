/*
 * Works the layer table, a row array ended by a row of type 0 and ordered from the lowest layer
 * up, against a space's hash, in which each layer's item holds its device or is empty. UnloadAbove
 * takes down the layers over a type from the top down and gives the device the type sits on or
 * has. ReloadAbove loads them back from the bottom up, each on the device the one below produced,
 * and stores the new devices in the hash. FillDevices and WriteOrRemoveLine pass the result on to
 * the space and the status file.
 */
#include <cstdio>

#include "core/err.h"
#include "storage/err.h"
#include "vspace_internal.h"
#include "vspace_stack.h"

namespace vspace {

const VSPACE_IMPLEMENT* RowOf(const VSPACE_IMPLEMENT* table, int type, int* pIndex)
{
    // Linear search up to the ending row; the first row of the type wins, and pIndex is left alone
    // when none matches.
    for (int i = 0; table[i].type != 0; i++) {
        if (table[i].type == type) {
            if (pIndex != nullptr) {
                *pIndex = i;
            }
            return &table[i];
        }
    }
    return nullptr;
}

int RowCount(const VSPACE_IMPLEMENT* table)
{
    int n = 0;
    while (table[n].type != 0) {
        n++;
    }
    return n;
}

// The nearest lower layer with a device, else the hash's space item, else the space's path; with
// rows 0 and 1 empty and index 2, the space item.
std::string DeviceBelow(const VSPACE_IMPLEMENT* table, int index, const TLIBSZHASH* hash, const SPACE_INFO* pSpace)
{
    for (int i = index - 1; i >= 0; i--) {
        const char* dev = ValueOf(hash, table[i].szName);
        if (*dev != '\0') {
            return dev;
        }
    }
    const char* space = ValueOf(hash, kVSpaceItemSpace);
    return *space != '\0' ? space : pSpace->szPath;
}

int UnloadAbove(const VSPACE_IMPLEMENT* table, SPACE_INFO* pSpace, const char* szUUID, const TLIBSZHASH* hash, int type,
                At at, std::string* pDev)
{
    int index = 0;
    if (RowOf(table, type, &index) == nullptr) {
        TLIBC_LOG_ERR("Not found implementation of %d", type);
        TLIBC_ERR_SET(TENV_ERR_VSPACE_NO_ROW);
        return -1;
    }
    // From the last row down to just above the type, so each layer goes before the one it sits on;
    // rows without a device are skipped.
    for (int i = RowCount(table) - 1; i > index; i--) {
        const VSPACE_IMPLEMENT& row = table[i];
        const char* dev = ValueOf(hash, row.szName);
        if (*dev == '\0') {
            continue;
        }
        VSPACE_DELETE_ARGS args = {dev, pSpace};
        int ret = row.pfnUnload != nullptr ? row.pfnUnload(&args) : kVSpaceNoOperation;
        // The first failure stops the loop with the layers above already unloaded and pDev
        // untouched.
        if (ret < 0) {
            TLIBC_LOG_ERR("Failed to unload layer [%s] on [%s/%s]", row.szName, pSpace->szPath, szUUID);
            return -1;
        }
    }
    // kBelow gives the device the type is stacked on; otherwise the type's own device, or the
    // space's path when it has none.
    if (at == At::kBelow) {
        *pDev = DeviceBelow(table, index, hash, pSpace);
    } else {
        const char* own = ValueOf(hash, table[index].szName);
        *pDev = *own != '\0' ? own : pSpace->szPath;
    }
    return 0;
}

// The list goes back through ppList for ConfigFree even when nothing matches; config stays null
// unless the search reports a find.
void* ConfigOf(const VSPACE_IMPLEMENT* row, SPACE_INFO* pSpace, void** ppList, int* pFound)
{
    *ppList = row->pfnConfigList != nullptr ? row->pfnConfigList() : nullptr;
    *pFound = 0;
    void* config = nullptr;
    if (*ppList != nullptr && row->pfnConfigSearch != nullptr) {
        VSPACE_CONFIG_ARGS args = {pSpace, *ppList};
        *pFound = row->pfnConfigSearch(&args, &config);
        if (*pFound == 0) {
            config = nullptr;
        }
    }
    return config;
}

void ConfigFree(const VSPACE_IMPLEMENT* row, void* pList)
{
    if (pList != nullptr && row->pfnConfigFree != nullptr) {
        row->pfnConfigFree(pList);
    }
}

int ReloadAbove(const VSPACE_IMPLEMENT* table, SPACE_INFO* pSpace, TLIBSZHASH** ppHash, int type, std::string dev,
                char* szBuf, int cbBuf)
{
    int index = 0;
    if (RowOf(table, type, &index) == nullptr) {
        TLIBC_ERR_SET(TENV_ERR_VSPACE_NO_ROW);
        return -1;
    }
    int ret = 0;
    // Only layers that had a device are loaded again; each loads on dev, and its output becomes
    // dev for the next one up.
    for (int i = index + 1; table[i].type != 0; i++) {
        const VSPACE_IMPLEMENT& row = table[i];
        if (*ValueOf(*ppHash, row.szName) == '\0') {
            continue;
        }
        void* list = nullptr;
        int found = 0;
        void* config = ConfigOf(&row, pSpace, &list, &found);
        // A missing config is only logged: the layer still loads with a null config.
        if (list != nullptr && found == 0) {
            TLIBC_LOG_ERR("Failed to find config of [%s] on space [%s]", row.szName, pSpace->szPath);
        }
        char out[kVSpaceDevLen] = {};
        VSPACE_CREATE_ARGS args = {dev.c_str(), pSpace, config};
        int loaded = row.pfnLoad != nullptr ? row.pfnLoad(&args, out) : kVSpaceNoOperation;
        // The list is freed right after the load, so config does not outlive this pass.
        ConfigFree(&row, list);
        if (loaded < 0) {
            TLIBC_LOG_ERR("Failed to load [%s] on [%s]", row.szName, dev.c_str());
            ret = -1;
            break;
        }
        // dev moves on before the hash update, so on a hash failure the buffer still gets the
        // newest device.
        dev = out;
        if (TLIBCSzHashSetValue(ppHash, row.szName, out) < 0) {
            ret = -1;
            break;
        }
    }
    // The buffer gets the highest device reached, also after a failure.
    CopyDev(dev, szBuf, cbBuf);
    return ret;
}

int FillDevices(SPACE_INFO* pSpace, const TLIBSZHASH* hash)
{
    const char* top = "";
    // The last row in order with a device becomes the top; with none, the top is empty.
    for (const VSpaceLayerName& row : kVSpaceLayerOrder) {
        const char* dev = ValueOf(hash, row.szName);
        if (*dev != '\0') {
            top = dev;
        }
    }
    const char* origin = ValueOf(hash, LayerByType(VSPACE_TYPE_SNAPSHOT_ORG)->szName);
    if (!CopyOut(top, pSpace->szTopDev, sizeof pSpace->szTopDev) ||
        !CopyOut(origin, pSpace->szOriginDev, sizeof pSpace->szOriginDev)) {
        // Both fields are cleared together when either copy fails, so the space never keeps one
        // without the other.
        pSpace->szTopDev[0] = '\0';
        pSpace->szOriginDev[0] = '\0';
        return -1;
    }
    return 0;
}

int WriteOrRemoveLine(const char* szUUID, TLIBSZHASH* hash)
{
    // A space with its own key sets its line, which TENVVSpaceLayerSet removes when no layer has a
    // device.
    if (*szUUID != '\0') {
        return TENVVSpaceLayerSet(szUUID, hash);
    }
    // No key of its own: the line the space was found by, if any. Never the
    // whole file, which a missing key would remove.
    const char* key = ValueOf(hash, kVSpaceItemUUID);
    return *key != '\0' ? TENVVSpaceLayerDelete(key, 1) : 0;
}

void CopyDev(const std::string& text, char* szBuf, int cbBuf)
{
    // A null or empty buffer is ignored; snprintf cuts longer text to fit.
    if (szBuf != nullptr && cbBuf > 0) {
        snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", text.c_str());
    }
}

}  // namespace vspace
