#include <cstring>
#include <string>
#include <string_view>

#include "core/err.h"
#include "qvx/line_value.h"
#include "vspace_internal.h"

// Adds one item; false when its value cannot stand in the line: a comma
// would start an item of its own (a forged layer device that a deletion then
// takes down), a line end a line of its own.
static bool AddItem(std::string* entry, const char* name, const TLIBSZHASH* hash)
{
    const std::string_view value = vspace::ValueOf(hash, name);
    if (value.empty()) {
        return true;
    }
    if (value.find(',') != std::string_view::npos || qvx::HasLineEnd(value)) {
        TLIBC_LOG_ERR("bad value of [%s]: [%.*s]", name, static_cast<int>(value.size()), value.data());
        return false;
    }
    if (!entry->empty()) {
        entry->push_back(',');
    }
    entry->append(name).append(":").append(value);
    return true;
}

char* TENVVSpaceLayerEntryToStr(const TLIBSZHASH* pHash)
{
    TLIBC_CHECK_ARG(pHash != nullptr, nullptr);
    if (pHash->nItem == 0) {
        return nullptr;
    }
    std::string entry;
    bool ok = AddItem(&entry, kVSpaceItemSpace, pHash);
    for (const VSpaceLayerName& row : kVSpaceLayerOrder) {
        ok = ok && AddItem(&entry, row.szName, pHash);
    }
    if (!ok || !AddItem(&entry, kVSpaceItemReference, pHash)) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), nullptr;
    }
    char* out = strdup(entry.c_str());
    if (out == nullptr) {
        TLIBC_LOG_ERR("failed to malloc, err=%m");
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
    }
    return out;
}
