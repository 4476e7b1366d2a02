#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "core/err.h"
#include "qvx/raii.h"
#include "share_internal.h"

namespace qvx::shares {

namespace {

// The account caches one build cleans every section's lists against,
// opened once for the whole file and only as current as their sources now
// stand: lists cleaned against an old copy would lose the names made since.
struct Accounts {
    TENV_GROUP_DB* groups = nullptr;
    TENV_USER_DB* users = nullptr;
    ~Accounts()
    {
        TENVUserDBClose(users);
        TENVGroupDBClose(groups);
    }
    bool Open()
    {
        if (users == nullptr) {
            groups = static_cast<TENV_GROUP_DB*>(DbSetOpen(kGroupDbSet, true));
            users = groups != nullptr ? static_cast<TENV_USER_DB*>(DbSetOpen(kUserDbSet, true)) : nullptr;
        }
        return users != nullptr;
    }
};

// What storing one section came to.
enum class Stored {
    kYes,
    kLeftOut,  // its own text makes no record: only this section goes
    kFailed,   // anything else: the cache would stand incomplete
};

Stored StoreShare(TENV_SHARE_DB* db, TLIBSZHASH* hash, const char* section, Accounts* acc)
{
    if (!ShareSectionStorable(section, hash)) {
        if (hash->nItem != 0) {
            TLIBC_LOG_ERR("ShareAllocFromConf [%s] failed. tenverr=0x%04X", section, TLIBCErrGet());
        }
        return Stored::kLeftOut;
    }
    if (!acc->Open()) {
        TLIBC_LOG_ERR("ShareAllocFromConf [%s] failed. tenverr=0x%04X", section, TLIBC_ERR_OPEN);
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return Stored::kFailed;
    }
    Malloced<TENV_SHARE> share(ShareAllocFromConfWith(section, hash, acc->groups, acc->users));
    if (!share) {
        TLIBC_LOG_ERR("ShareAllocFromConf [%s] failed. tenverr=0x%04X", section, TLIBCErrGet());
        return Stored::kFailed;
    }
    if (TENVShareDBSet(db, nullptr, share.get()) != 0) {
        TLIBC_LOG_ERR("TENVShareDBSet failed. tenverr=0x%04X", TLIBCErrGet());
        // A second section of a name the first one took keeps the first.
        return TLIBCErrGet() == TENV_ERR_SHARE_EXISTS ? Stored::kLeftOut : Stored::kFailed;
    }
    return Stored::kYes;
}

Stored SetOne(TENV_SHARE_DB* db, TLIBSZLIST* list, TLIBSZHASH* hash, const char* section, int secType, Accounts* acc)
{
    if (secType == 0) {
        return StoreShare(db, hash, section, acc);
    }
    if (secType == 1) {
        if (list->nItem == 0) {
            return Stored::kLeftOut;
        }
        if (TLIBCListDBSet(db->pDb, section, list) != 0) {
            TLIBC_LOG_ERR("TLIBCListDBSet [%s] failed. tenverr=0x%04X", section, TLIBCErrGet());
            return Stored::kFailed;
        }
        return Stored::kYes;
    }
    TLIBC_LOG_ERR("section type is unexpected! iSecType=%d", secType);
    TLIBC_ERR_SET(TLIBC_ERR_NO_SECTION);
    return Stored::kFailed;
}

}  // namespace

}  // namespace qvx::shares

int ShareDBSetOne(TENV_SHARE_DB* pDb, TLIBSZLIST* pList, TLIBSZHASH* pHash, const char* szSection, int secType)
{
    TLIBC_CHECK_ARG(nullptr != pDb && nullptr != pList && nullptr != pHash && nullptr != szSection, -1);
    qvx::shares::Accounts acc;
    return qvx::shares::SetOne(pDb, pList, pHash, szSection, secType, &acc) == qvx::shares::Stored::kYes ? 0 : -1;
}

// A section whose own text makes no record is left out alone; one that
// cannot be stored for any other reason (an account cache that cannot be
// opened or built, a failed write of the database, no memory) fails the
// whole build, so that a cache lacking it is never taken for the whole of
// smb.conf, which the next share write would then be written from.
int TENVShareDBBuild(FILE* fpConf, TENV_SHARE_DB* pDb)
{
    TLIBC_CHECK_ARG(nullptr != fpConf && nullptr != pDb, -1);
    qvx::shares::Accounts acc;
    const int walked = qvx::shares::ForEachConfSection(
        fpConf, true, [&](const char* section, int secType, TLIBSZLIST* list, TLIBSZHASH* hash) {
            const qvx::shares::Stored stored = qvx::shares::SetOne(pDb, list, hash, section, secType, &acc);
            if (stored == qvx::shares::Stored::kFailed) {
                TLIBC_LOG_ERR("ShareDBSetOne() failed! tenverr=0x%04X", TLIBCErrGet());
                return -1;
            }
            return 0;
        });
    if (walked != 0) {
        return -1;
    }
    struct stat st {};
    if (fstat(fileno(fpConf), &st) != 0) {
        TLIBC_LOG_ERR("fstat() failed!! errno=%d/%m", errno);
        return TLIBC_ERR_SET(TLIBC_ERR_STAT), -1;
    }
    if (TLIBCBdbConfSyncTimeSet(pDb->pDb, static_cast<int>(st.st_mtime)) != 0) {
        TLIBC_LOG_ERR("TLIBCBdbConfSyncTimeSet() failed!! tenverr=0x%04X", TLIBCErrGet());
        return -1;
    }
    return 0;
}
