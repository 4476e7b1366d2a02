#include "core/err.h"
#include "szlist_internal.h"

int TLIBCSzListSort(TLIBSZLIST* list, int mode)
{
    TLIBC_CHECK_ARG(list != nullptr, -1);
    int target = SzListModeOf(mode);
    // A list kept in the other order must be sorted again: its searches and
    // insertions bisect in the recorded order.
    if (target != 0 && target != list->sortMode) {
        TLIBISzListCompact(list);
        if (qvx::list::SortItems(list, target) < 0) {
            return -1;
        }
    }
    list->sortMode = target;
    return 0;
}
