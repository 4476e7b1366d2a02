#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "core/conf.h"
#include "core/err.h"
#include "core/str.h"
#include "qvx/raii.h"
#include "share_internal.h"

namespace qvx::shares {

namespace {

// The account caches one build cleans every section's lists against,
// opened once for the whole file.
struct Accounts {
    TENV_GROUP_DB* groups = nullptr;
    TENV_USER_DB* users = nullptr;
    ~Accounts()
    {
        TENVUserDBClose(users);
        TENVGroupDBClose(groups);
    }
};

int SetOne(TENV_SHARE_DB* db, TLIBSZLIST* list, TLIBSZHASH* hash, const char* section, int secType, Accounts* acc)
{
    if (secType == 0) {
        if (hash->nItem == 0) {
            return -1;
        }
        if (acc->users == nullptr) {
            acc->groups = TENVGroupDBOpen();
            acc->users = acc->groups != nullptr ? TENVUserDBOpen() : nullptr;
            if (acc->users == nullptr) {
                TLIBC_LOG_ERR("ShareAllocFromConf [%s] failed. tenverr=0x%04X", section, TLIBC_ERR_OPEN);
                return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
            }
        }
        Malloced<TENV_SHARE> share(ShareAllocFromConfWith(section, hash, acc->groups, acc->users));
        if (!share) {
            TLIBC_LOG_ERR("ShareAllocFromConf [%s] failed. tenverr=0x%04X", section, TLIBCErrGet());
            return -1;
        }
        if (TENVShareDBSet(db, nullptr, share.get()) != 0) {
            TLIBC_LOG_ERR("TENVShareDBSet failed. tenverr=0x%04X", TLIBCErrGet());
            return -1;
        }
        return 0;
    }
    if (secType == 1) {
        if (list->nItem == 0) {
            return -1;
        }
        if (TLIBCListDBSet(db->pDb, section, list) != 0) {
            TLIBC_LOG_ERR("TLIBCListDBSet [%s] failed. tenverr=0x%04X", section, TLIBCErrGet());
            return -1;
        }
        return 0;
    }
    TLIBC_LOG_ERR("section type is unexpected! iSecType=%d", secType);
    return TLIBC_ERR_SET(TLIBC_ERR_NO_SECTION), -1;
}

}  // namespace

}  // namespace qvx::shares

int ShareDBSetOne(TENV_SHARE_DB* pDb, TLIBSZLIST* pList, TLIBSZHASH* pHash, const char* szSection, int secType)
{
    TLIBC_CHECK_ARG(nullptr != pDb && nullptr != pList && nullptr != pHash && nullptr != szSection, -1);
    qvx::shares::Accounts acc;
    return qvx::shares::SetOne(pDb, pList, pHash, szSection, secType, &acc);
}

int TENVShareDBBuild(FILE* fpConf, TENV_SHARE_DB* pDb)
{
    using qvx::shares::kSectionNameSize;
    TLIBC_CHECK_ARG(nullptr != fpConf && nullptr != pDb, -1);
    qvx::SzList list(512);
    qvx::SzHash hash(1024);
    if (!list || !hash) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    qvx::shares::Accounts acc;
    char section[kSectionNameSize] = "";
    int secType = -1;  // -1: no section, or one being skipped
    auto storePending = [&] {
        if (secType >= 0 && qvx::shares::SetOne(pDb, list.get(), hash.get(), section, secType, &acc) != 0) {
            TLIBC_LOG_ERR("ShareDBSetOne() failed! tenverr=0x%04X", TLIBCErrGet());
        }
        TLIBCSzListRemoveAll(list.get());
        TLIBCSzHashRemoveAll(hash.get());
    };
    qvx::SzList pair(512);
    if (!pair) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    qvx::shares::LineReader reader(fpConf);
    while (reader.Next()) {
        char* line = reader.line();
        if (TLIBCFileIsSectionLine(line, static_cast<int>(strlen(line))) == 1) {
            storePending();
            secType = -1;
            if (TENVShareParseSectionName(line, section, sizeof(section)) != 0) {
                TLIBC_LOG_ERR("Failed to parse section name[%s], tenverr=0x%04X", line, TLIBCErrGet());
                continue;
            }
            secType = TENVShareSectionTypeGet(section);
            if (secType == 1 && TLIBCSzListPush(list.addr(), section) < 0) {
                TLIBC_LOG_ERR("TLIBCSzListPush [%s] failed!! tenverr=0x%04X", section, TLIBCErrGet());
                secType = -1;
            }
            continue;
        }
        if (secType < 0) {
            continue;
        }
        TLIBCStrTrimSpace(line, nullptr);
        if (secType == 1) {
            if (TLIBCSzListPush(list.addr(), line) < 0) {
                TLIBC_LOG_ERR("Failed to set section data. section[%s], tenverr=0x%04X", section, TLIBCErrGet());
                TLIBCSzListRemoveAll(list.get());
                secType = -1;
            }
            continue;
        }
        if (line[0] == '\0') {
            continue;
        }
        // A comment or a line without a key is left out with a log line; a
        // failed section would drop the share from the database, and the
        // next write of smb.conf would then delete it.
        const char* eq = strchr(line, '=');
        if (line[0] == '#' || line[0] == ';' || eq == nullptr || eq == line) {
            TLIBC_LOG_ERR("Skip a line that is no key. section[%s], line[%s]", section, line);
            continue;
        }
        TLIBCSzListRemoveAll(pair.get());
        if (TLIBCStrSepPair(line, pair.addr()) != 0 ||
            TLIBCSzHashSetValue(hash.addr(), TLIBCSzListGet(pair.get(), 0), TLIBCSzListGet(pair.get(), 1)) < 0) {
            TLIBC_LOG_ERR("Failed to set section data. section[%s], tenverr=0x%04X", section, TLIBCErrGet());
            TLIBCSzHashRemoveAll(hash.get());
            secType = -1;
        }
    }
    storePending();
    if (ferror(fpConf) != 0) {
        TLIBC_LOG_ERR("Fail to read the end of the file. errno=%d/%m", errno);
        return TLIBC_ERR_SET(TLIBC_ERR_READ), -1;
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
