#include <cstdlib>

#include "core/err.h"
#include "qvx/raii.h"
#include "tenvschedule_internal.h"

int tenvschedule_id_compare(const void* a, const void* b)
{
    const long x = *static_cast<const long*>(a);
    const long y = *static_cast<const long*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

int tenvschedule_next_id(long* pID)
{
    TLIBC_CHECK_ARG(NULL != pID, -1);
    TENV_SCHED_TASK* list = nullptr;
    const int num = tenvschedule_list(&list, nullptr);
    if (num < 0) {
        return -1;
    }
    if (num == 0) {
        *pID = 1;
        return 0;
    }
    qvx::Malloced<long> ids(static_cast<long*>(malloc(sizeof(long) * static_cast<size_t>(num))));
    if (!ids) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        TLIBC_LOG_ERR("Alloc id slot failed. num:[%d] [0x%04X %s:%d]", num, TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        TENVSchedTaskListFree(&list);
        return -1;
    }
    int n = 0;
    for (const TENV_SCHED_TASK* t = list; t != nullptr; t = t->next) {
        ids.get()[n++] = t->id;
    }
    TENVSchedTaskListFree(&list);
    long* id = ids.get();
    qsort(id, static_cast<size_t>(n), sizeof(long), tenvschedule_id_compare);
    // The lowest free id: 1 before the smallest, else the first gap, else after the largest.
    if (id[0] >= 2) {
        *pID = 1;
        return 0;
    }
    for (int i = 0; i + 1 < n; ++i) {
        if (id[i + 1] > id[i] + 1) {
            *pID = id[i] + 1;
            return 0;
        }
    }
    *pID = id[n - 1] + 1;
    return 0;
}
