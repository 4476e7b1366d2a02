// Growing an open stream's entry table.
#include <cstdlib>
#include <cstring>

#include "core/err.h"
#include "shares/ea.h"

int EASAllocEntry(TENV_EAS* pEAS, int count)
{
    TLIBC_CHECK_ARG(nullptr != pEAS, -1);
    TLIBC_CHECK_ARG(count >= 0, -1);
    // A count of 0 grows the table by five entries.
    if (count == 0) {
        count = 5;
    }
    size_t cap = static_cast<size_t>(pEAS->capacity) + static_cast<size_t>(count);
    auto* p = static_cast<TENV_EAS_ENTRY*>(realloc(pEAS->pEntries, cap * sizeof(TENV_EAS_ENTRY)));
    // On failure pEntries and capacity are left as they were.
    if (p == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return -1;
    }
    // Only the added slots are zeroed: capacity 5 with count 5 gives 10 entries, slots 5 to 9
    // cleared.
    memset(p + pEAS->capacity, 0, static_cast<size_t>(count) * sizeof(TENV_EAS_ENTRY));
    pEAS->pEntries = p;
    pEAS->capacity = static_cast<int>(cap);
    return 0;
}
