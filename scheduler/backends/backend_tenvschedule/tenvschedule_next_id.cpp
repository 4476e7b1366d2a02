#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/conf.h"
#include "core/err.h"
#include "core/file.h"
#include "qvx/raii.h"
#include "qvx/sections.h"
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
    if (qvx::sched::StoreReadReady() != 0) {
        return -1;
    }
    // Every section's id is taken, also one whose task cannot be loaded: a
    // new task must never be written over a stored one.
    qvx::SzList names(512);
    if (!names) {
        return -1;
    }
    qvx::Fd run;
    const qvx::Opened found = qvx::sched::StoreRunOpen(&run);
    if (found == qvx::Opened::kFailed) {
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    if (found == qvx::Opened::kOk &&
        qvx::ForEachSection(run.get(), TENV_SCHED_STORE_RUN, [&names](const char* szName, const TLIBSZHASH*) {
            return TLIBCSzListPush(names.addr(), szName) < 0 ? -1 : 0;
        }) != 0) {
        return -1;
    }
    const int num = names.get()->nItem;
    qvx::Malloced<long> ids(static_cast<long*>(malloc(sizeof(long) * static_cast<size_t>(num > 0 ? num : 1))));
    if (!ids) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        TLIBC_LOG_ERR("Alloc id slot failed. num:[%d] [0x%04X %s:%d]", num, TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    long* id = ids.get();
    int n = 0;
    for (int i = 0; i < num; ++i) {
        // Only a section named as the store names a task ("%ld") holds an
        // id a new task could take: one of 1 and more that fits the task's
        // id field.
        const char* name = TLIBCSzListGet(names.get(), i);
        char* end = nullptr;
        errno = 0;
        const long v = strtol(name, &end, 10);
        char again[32];
        snprintf(again, sizeof again, "%ld", v);
        if (errno == 0 && end != name && *end == '\0' && strcmp(again, name) == 0 && v >= 1 && v <= INT32_MAX) {
            id[n++] = v;
        }
    }
    if (n == 0) {
        *pID = 1;
        return 0;
    }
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
