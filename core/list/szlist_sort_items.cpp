#include <algorithm>
#include <new>
#include <vector>

#include "core/err.h"
#include "szlist_internal.h"

namespace qvx::list {

int SortItems(TLIBSZLIST* list, int mode)
{
    const char* base = SzListBase(list);
    uint32_t* first = list->item;
    uint32_t* last = list->item + list->nItem;
    if (mode == 0x1) {
        std::stable_sort(first, last,
                         [base](uint32_t a, uint32_t b) { return TLIBISzListCmp(base + a, base + b) < 0; });
        return 0;
    }
    // The collator can fail on text that is not UTF-8; the comparison must
    // still be a consistent order for the sort, so such pairs fall back to
    // byte order, and the sort is then undone.
    try {
        std::vector<uint32_t> work(first, last);
        bool failed = false;
        std::stable_sort(work.begin(), work.end(), [base, &failed](uint32_t a, uint32_t b) {
            int c = TLIBISzListCaseCmp(base + a, base + b);
            if (c == -2) {
                failed = true;
                return TLIBISzListCmp(base + a, base + b) < 0;
            }
            return c < 0;
        });
        if (failed) {
            return -1;
        }
        std::copy(work.begin(), work.end(), first);
        return 0;
    } catch (const std::bad_alloc&) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return -1;
    }
}

}  // namespace qvx::list
