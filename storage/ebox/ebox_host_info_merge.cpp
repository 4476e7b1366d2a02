// Port multipliers to units: each head (EMID "0") becomes a unit; the chained
// port multipliers join the unit on the same eSATA link, in EMID order, adding
// their disks and chip handles to it.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/conf.h"
#include "core/err.h"
#include "core/str.h"
#include "ebox_internal.h"
#include "qvx/raii.h"
#include "root_file.h"

namespace {

EBOX_HOST_INFO* CopyRecord(const EBOX_HOST_INFO* rec)
{
    auto* n = static_cast<EBOX_HOST_INFO*>(calloc(1, sizeof(EBOX_HOST_INFO)));
    if (n != nullptr) {
        memcpy(n->szVendorId, rec->szVendorId, sizeof n->szVendorId);
        memcpy(n->szDeviceId, rec->szDeviceId, sizeof n->szDeviceId);
        memcpy(n->szHostPath, rec->szHostPath, sizeof n->szHostPath);
        n->hostNo = rec->hostNo;
        n->unitNo = 1;
        n->bDeepSleep = rec->bDeepSleep;
    }
    return n;
}

// Appends a chip's "tenv_device_list" to a list.
bool AppendDisks(EBOX_HANDLE* chip, TLIBSZLIST** ppList)
{
    char text[EBOX_DEVLIST_MAX];
    return qvx::ebox::DeviceListGet(chip, text, sizeof text) && TLIBCStrTok(text, ",", ppList) >= 0;
}

// The 1-based position of the first sequence entry that starts the disk's
// name ("sdg" of "/dev/sdga"), 0 when none does. An empty entry names no
// unit: it keeps its place but never matches.
int UnitNumber(const TLIBSZLIST* seq, const char* szDisk)
{
    const char* name = strlen(szDisk) >= 5 ? szDisk + 5 : "";
    for (int i = 0; i < seq->nItem; ++i) {
        const char* entry = TLIBCSzListGet(seq, i);
        if (entry[0] != '\0' && strncmp(name, entry, strlen(entry)) == 0) {
            return i + 1;
        }
    }
    return 0;
}

EBOX_HOST_INFO* MakeUnit(const EBOX_HOST_INFO* rec, const TLIBSZLIST* seq)
{
    EBOX_HOST_INFO* u = CopyRecord(rec);
    bool ok = u != nullptr && TENVEBoxUnitHandleGet(u->szHostPath, &u->handle, u->hostNo) &&
              TENVEBoxHandleGet(u->szHostPath, u->handle.pNext, u->hostNo) &&
              (u->pDevList = TLIBCSzListAlloc(512)) != nullptr && AppendDisks(u->handle.pNext, &u->pDevList);
    if (!ok) {
        TLIBC_LOG_ERR("failed to merge host %u", static_cast<unsigned>(rec->hostNo));
        TENVEBoxHostInfoListFree(u);
        return nullptr;
    }
    if (seq != nullptr) {
        if (u->pDevList->nItem == 0) {
            TENVEBoxHostInfoListFree(u);
            return nullptr;
        }
        u->unitNo = UnitNumber(seq, TLIBCSzListGet(u->pDevList, 0));
    }
    return u;
}

bool SameKey(EBOX_HANDLE* a, EBOX_HANDLE* b, const char* szKey)
{
    char va[EBOX_ID_MAX], vb[EBOX_ID_MAX];
    return a != nullptr && b != nullptr && EBOXIInfoKeyGet(a, szKey, va, sizeof va) &&
           EBOXIInfoKeyGet(b, szKey, vb, sizeof vb) && strcmp(va, vb) == 0;
}

// The unit a chained chip hangs on: the same eSATA host, else the same port.
EBOX_HOST_INFO* FindUnit(EBOX_HOST_INFO* units, EBOX_HANDLE* chip)
{
    for (const char* key : {"sata_host", "port_no"}) {
        for (EBOX_HOST_INFO* u = units; u != nullptr; u = u->pNext) {
            if (SameKey(u->handle.pNext, chip, key)) {
                return u;
            }
        }
    }
    return nullptr;
}

void Chain(EBOX_HOST_INFO* units, const EBOX_HOST_INFO* rec)
{
    qvx::Malloced<EBOX_HANDLE> chip(static_cast<EBOX_HANDLE*>(calloc(1, sizeof(EBOX_HANDLE))));
    if (!chip || !TENVEBoxHandleGet(rec->szHostPath, chip.get(), rec->hostNo)) {
        TLIBC_LOG_ERR("failed to merge host %u", static_cast<unsigned>(rec->hostNo));
        return;
    }
    EBOX_HOST_INFO* u = FindUnit(units, chip.get());
    if (u == nullptr || !AppendDisks(chip.get(), &u->pDevList)) {
        return;
    }
    EBOX_HANDLE* last = u->handle.pNext;
    while (last->pNext != nullptr) {
        last = last->pNext;
    }
    last->pNext = chip.release();
}

}  // namespace

EBOX_HOST_INFO* TENVEBoxHostInfoMerge(EBOX_HOST_INFO* pList)
{
    char seqText[128];
    // Read only as root's own file (a file in /tmp anyone may plant).
    bool sequenced = storage_file::ReadByName(EBOX_SEQ_FILE, [&](const char* szName) {
                         return TLIBCFileGetKeyValue(szName, "eunitseq", seqText, sizeof seqText, 0);
                     }) > 0;
    qvx::SzList seq(sequenced ? TLIBCSzListAlloc(4) : nullptr);
    if (sequenced) {
        if (!seq) {
            TLIBC_LOG_ERR("no mem space available.");
            return nullptr;
        }
        if (TLIBCStrSep(seqText, ",", seq.addr()) < 0) {
            TLIBC_LOG_ERR("failed to parse host sequence.");
            return nullptr;
        }
    }

    EBOX_HOST_INFO* units = nullptr;
    EBOX_HOST_INFO** tail = &units;
    // The chained port multipliers by EMID (kept in unitNo meanwhile), a later
    // one after those of equal EMID.
    EBOX_HOST_INFO* chained = nullptr;
    for (EBOX_HOST_INFO* rec = pList; rec != nullptr; rec = rec->pNext) {
        char emid[EBOX_ID_MAX];
        if (!TENVEBoxHostInfoDeviceEmidGet(&rec->handle, emid, sizeof emid)) {
            TLIBC_LOG_ERR("Failed to get EMID of %s", rec->szHostPath);
            continue;
        }
        if (strcmp(emid, "0") == 0) {
            if (EBOX_HOST_INFO* u = MakeUnit(rec, seq.get())) {
                *tail = u;
                tail = &u->pNext;
            }
            continue;
        }
        EBOX_HOST_INFO* c = CopyRecord(rec);
        if (c == nullptr || !TENVEBoxHandleGet(c->szHostPath, &c->handle, c->hostNo)) {
            TLIBC_LOG_ERR("failed to merge host %u", static_cast<unsigned>(rec->hostNo));
            TENVEBoxHostInfoListFree(c);
            continue;
        }
        c->unitNo = atoi(emid);
        EBOX_HOST_INFO** at = &chained;
        while (*at != nullptr && (*at)->unitNo <= c->unitNo) {
            at = &(*at)->pNext;
        }
        c->pNext = *at;
        *at = c;
    }

    for (EBOX_HOST_INFO* c = chained; units != nullptr && c != nullptr; c = c->pNext) {
        Chain(units, c);
    }
    TENVEBoxHostInfoListFree(chained);
    return units;
}
