/*
 * Enumerates the port multipliers under the SCSI host folder and hands back the units they form.
 * Each "host*" entry, taken in alphabetical order, becomes a record with its chip handle, ids,
 * disk list and deep-sleep flag, and hosts that fail any step are skipped. The records are then
 * merged into units. When merging yields none, the raw records go back with count 0; otherwise the
 * records are freed and the unit count is returned.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>

#include "core/err.h"
#include "core/str.h"
#include "ebox_internal.h"
#include "qvx/raii.h"

namespace {

int IsHostEntry(const struct dirent* e) { return strncmp(e->d_name, "host", 4) == 0; }

// Copies a key read through a 128-byte buffer into a 32-byte field.
bool ReadId(EBOX_HANDLE* h, int (*get)(EBOX_HANDLE*, char*, int), char* szOut)
{
    char buf[EBOX_DEVLIST_MAX];
    if (get == nullptr || !get(h, buf, sizeof buf)) {
        return false;
    }
    // Takes at most EBOX_ID_MAX - 1 bytes so the field stays terminated; a longer id is cut, not
    // refused.
    size_t n = strnlen(buf, EBOX_ID_MAX - 1);
    memcpy(szOut, buf, n);
    szOut[n] = '\0';
    return true;
}

// One port multiplier with its chip handle, ids, disks and deep-sleep flag;
// NULL when the host has none or a step fails.
EBOX_HOST_INFO* ReadHost(const char* szName)
{
    auto* rec = static_cast<EBOX_HOST_INFO*>(calloc(1, sizeof(EBOX_HOST_INFO)));
    if (rec == nullptr) {
        return nullptr;
    }
    // The host number follows the 4-byte "host" prefix: "host7" gives 7.
    rec->hostNo = atoi(szName + 4);
    rec->unitNo = 1;
    int n = snprintf(rec->szHostPath, sizeof rec->szHostPath, "%s%s/", EBOX_SCSI_HOST_DIR, szName);
    EBOX_HANDLE* h = &rec->handle;
    char list[EBOX_DEVLIST_MAX];
    // Any failing step frees the partial record, with whatever disk list it already got, and drops
    // the host.
    bool ok = n > 0 && n < EBOX_PATH_MAX && TENVEBoxHandleGet(rec->szHostPath, h, rec->hostNo) &&
              ReadId(h, h->VendorIdGet, rec->szVendorId) && ReadId(h, h->DeviceIdGet, rec->szDeviceId) &&
              h->DeviceListGet != nullptr && h->DeviceListGet(h, list, sizeof list) &&
              (rec->pDevList = TLIBCSzListAlloc(512)) != nullptr && TLIBCStrTok(list, ",", &rec->pDevList) >= 0;
    if (!ok) {
        TENVEBoxHostInfoListFree(rec);
        return nullptr;
    }
    char deep[EBOX_ID_MAX];
    // A missing key reads as no deep-sleep support, not as a failure.
    rec->bDeepSleep = EBOXIInfoKeyGet(h, "deepsleep_support", deep, sizeof deep) && strcmp(deep, "yes") == 0;
    return rec;
}

}  // namespace

int TENVEBoxHostInfoEnum(EBOX_HOST_INFO** ppList)
{
    TLIBC_CHECK_ARG(ppList != nullptr, -1);
    struct dirent** raw = nullptr;
    int count = scandir(EBOX_SCSI_HOST_DIR, &raw, IsHostEntry, alphasort);
    if (count < 0) {
        return -1;
    }
    // scandir allocates both the array and each entry, so each needs its own wrapper.
    qvx::Malloced<struct dirent*> names(raw);
    EBOX_HOST_INFO* head = nullptr;
    EBOX_HOST_INFO** tail = &head;
    for (int i = 0; i < count; ++i) {
        qvx::Malloced<struct dirent> name(names.get()[i]);
        if (EBOX_HOST_INFO* rec = ReadHost(name->d_name)) {
            *tail = rec;
            tail = &rec->pNext;
        }
    }

    EBOX_HOST_INFO* units = TENVEBoxHostInfoMerge(head);
    if (units == nullptr) {
        // Nothing merged: the caller gets the port multipliers as listed.
        *ppList = head;
        return 0;
    }
    TENVEBoxHostInfoListFree(head);
    *ppList = units;
    int n = 0;
    for (EBOX_HOST_INFO* u = units; u != nullptr; u = u->pNext) {
        ++n;
    }
    return n;
}
