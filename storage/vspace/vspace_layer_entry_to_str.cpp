#include <cstring>
#include <string>

#include "core/err.h"
#include "vspace_internal.h"

static void AddItem(std::string* entry, const char* name, const TLIBSZHASH* hash)
{
    const char* value = vspace::ValueOf(hash, name);
    if (*value == '\0') {
        return;
    }
    if (!entry->empty()) {
        entry->push_back(',');
    }
    entry->append(name).append(":").append(value);
}

char* TENVVSpaceLayerEntryToStr(const TLIBSZHASH* pHash)
{
    TLIBC_CHECK_ARG(pHash != nullptr, nullptr);
    if (pHash->nItem == 0) {
        return nullptr;
    }
    std::string entry;
    AddItem(&entry, kVSpaceItemSpace, pHash);
    for (const VSpaceLayerName& row : kVSpaceLayerOrder) {
        AddItem(&entry, row.szName, pHash);
    }
    AddItem(&entry, kVSpaceItemReference, pHash);
    char* out = strdup(entry.c_str());
    if (out == nullptr) {
        TLIBC_LOG_ERR("failed to malloc, err=%m");
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
    }
    return out;
}
