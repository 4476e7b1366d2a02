#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "core/err.h"
#include "qvx/line_value.h"
#include "qvx/raii.h"
#include "qvx/replace_file.h"
#include "qvx/source_proof.h"
#include "share_internal.h"

using qvx::ReadsBack;

namespace {

const char* YesNo(bool on) { return on ? "yes" : "no"; }

// "nobody,<list>,nobody", or "nobody,nobody" for an empty list.
void NobodyList(std::string& out, const char* key, const char* list)
{
    out += '\t';
    out += key;
    out += "=nobody,";
    out += list;
    if (list[0] != '\0') {
        out += ',';
    }
    out += "nobody\n";
}

bool ReservedSectionDump(std::string& out, const void* value, size_t cb)
{
    qvx::SzList list(TLIBCListDBUnpack(value, static_cast<int>(cb)));
    if (!list || list.get()->nItem == 0) {
        return false;
    }
    out += '[';
    out += TLIBCSzListGet(list.get(), 0);
    out += "]\n";
    for (int i = 1; i < list.get()->nItem; i++) {
        out += '\t';
        out += ReadsBack(TLIBCSzListGet(list.get(), i));
        out += '\n';
    }
    return true;
}

bool GeneralSectionDump(std::string& out, const void* value, size_t cb, TENV_SHARE** ppShare)
{
    if (TENVShareDBUnPack(value, cb, ppShare) != 0) {
        TLIBC_LOG_ERR("TENVShareDBUnPack() failed!! tenverr=0x%04X", TLIBCErrGet());
        return false;
    }
    const TENV_SHARE* s = *ppShare;
    std::string valid = s->szROList;
    if (s->szROList[0] != '\0' && s->szRWList[0] != '\0') {
        valid += ',';
    }
    valid += s->szRWList;
    if (RemoveSameUsers(valid.data()) < 0) {
        TLIBC_LOG_ERR("RemoveSameUsers() failed! tenverr=0x%04X, szUserList=[%s]", TLIBCErrGet(), valid.c_str());
        return false;
    }
    valid.resize(strlen(valid.c_str()));
    char guestOk[4];
    char writeable[4];
    if (ShareFTypeSetToConf(s->fType, guestOk, sizeof(guestOk), writeable, sizeof(writeable)) != 0) {
        TLIBC_LOG_ERR("ShareFTypeSetToConf() failed! tenverror=0x%04X, session[%s], fType=%d", TLIBCErrGet(), s->szName,
                      s->fType);
        return false;
    }
    out += '[';
    out += s->szName;
    out += "]\n";
    if ((s->flags & TENV_SHARE_FLAG_BLOCKED) != 0) {
        // Everyone is kept out while the data moves; the own list waits aside.
        NobodyList(out, "forbidden", s->szDenyList);
        out += "\tinvalid users=nobody,@users,nobody\n";
    } else {
        NobodyList(out, "invalid users", s->szDenyList);
    }
    NobodyList(out, "valid users", valid.c_str());
    out += "\tcomment=\"";
    out += s->szComment;
    out += "\"\n\tpath=";
    out += ReadsBack(s->szPath);
    out += "\n\tguest ok=";
    out += guestOk;
    out += '\n';
    const unsigned enc = s->flags & TENV_SHARE_ENC_MASK;
    if (enc == TENV_SHARE_ENC_LOCKED || enc == TENV_SHARE_ENC_UNLOCKED) {
        if (enc == TENV_SHARE_ENC_LOCKED) {
            out += "\tbrowseable=no\n\tencryption=";
            out += s->browseable != 0 ? "show" : "no";
        } else {
            out += "\tbrowseable=";
            out += YesNo(s->browseable != 0);
            out += "\n\tencryption=";
            out += s->browseable != 0 ? "yes" : "hide";
        }
        out += '\n';
        if ((s->flags & TENV_SHARE_FLAG_AUTODECRYPT) != 0) {
            out += "\tautodecrypt=yes\n";
        }
        out += s->lenEncKey == 16 ? "\tlenEncKey=16\n" : "\tlenEncKey=32\n";
    } else {
        out += "\tbrowseable=";
        out += YesNo(s->browseable != 0);
        out += '\n';
    }
    const struct {
        const char* key;
        bool on;
    } keys[] = {
        {"fileindex", (s->flags & TENV_SHARE_FLAG_FILEINDEX) != 0},
        {"mediaindex", (s->flags & TENV_SHARE_FLAG_MEDIAINDEX) != 0},
        {"edit tenvacl", (s->flags & TENV_SHARE_FLAG_ACL) != 0},
        {"enable recycle bin", (s->flags & TENV_SHARE_FLAG_RECYCLE) != 0},
        {"recycle bin admin only", (s->flags & TENV_SHARE_FLAG_RECYCLE_ADMIN) != 0},
        {"hide unreadable", (s->flags & TENV_SHARE_FLAG_HIDE_UNREADABLE) != 0},
        {"ftp disable list", (s->ftpFlags & TENV_SHARE_FTP_NO_LIST) != 0},
        {"ftp disable modify", (s->ftpFlags & TENV_SHARE_FTP_NO_MODIFY) != 0},
        {"ftp disable download", (s->ftpFlags & TENV_SHARE_FTP_NO_DOWNLOAD) != 0},
    };
    for (const auto& k : keys) {
        out += '\t';
        out += k.key;
        out += '=';
        out += YesNo(k.on);
        out += '\n';
    }
    NobodyList(out, "read list", s->szROList);
    NobodyList(out, "write list", s->szRWList);
    out += "\twriteable=";
    out += writeable;
    out += '\n';
    return true;
}

// Writes every section of the cache in its key order (the reserved
// sections, under '#', come first).
bool DumpAll(TENV_SHARE_DB* db, qvx::FileSink& sink)
{
    if (TLIBCBdbCursorSetType(db->pDb, TLIBC_BDB_CURSOR_FIRST) != 0) {
        return false;
    }
    void* key = nullptr;
    size_t cbKey = 0;
    void* data = nullptr;
    size_t cbData = 0;
    TENV_SHARE* share = nullptr;
    std::string section;
    bool ok = true;
    while (ok) {
        if (TLIBCBdbCursorGet(db->pDb, 0, &key, &cbKey, &data, &cbData) != 0) {
            ok = TLIBCErrGet() == TLIBC_ERR_DB_END;
            break;
        }
        TLIBCBdbCursorSetType(db->pDb, TLIBC_BDB_CURSOR_NEXT);
        const char* k = static_cast<const char*>(key);
        section.clear();
        if (cbKey > 0 && k[0] == '#') {
            const std::string name(k + 1, strnlen(k + 1, cbKey - 1));
            if (TENVShareSectionTypeGet(name.c_str()) != 1) {
                continue;
            }
            if (!ReservedSectionDump(section, data, cbData)) {
                TLIBC_LOG_ERR("ReservedSectionDump() failed! key=%s, tenverr=0x%04X", name.c_str(), TLIBCErrGet());
                ok = false;
                break;
            }
        } else if (!GeneralSectionDump(section, data, cbData, &share)) {
            TLIBC_LOG_ERR("GeneralSectionDump() failed!! key=%.*s, tenverr=0x%04X", static_cast<int>(cbKey), k,
                          TLIBCErrGet());
            ok = false;
            break;
        }
        sink.Write(section);
    }
    TENVShareFree(share);
    TLIBCBdbFree(key);
    TLIBCBdbFree(data);
    return ok;
}

// Whether writing smb.conf from the cache keeps every section the file holds
// now: each is in the cache, or is a share section this writer took out of
// it (deleted or renamed away through this handle), or one whose own text
// makes no record (no cache ever holds it). A cache built without some
// sections and taken for whole would otherwise delete them for good.
bool KeepsEverySection(TENV_SHARE_DB* db)
{
    qvx::File fp(fopen(TENV_SHARE_CONF, "re"));
    if (!fp) {
        if (errno == ENOENT) {
            return true;
        }
        TLIBC_LOG_ERR("fopen(%s) failed. errno=%d/%m", TENV_SHARE_CONF, errno);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), false;
    }
    const int walked = qvx::shares::ForEachConfSection(
        fp.get(), false, [db](const char* section, int secType, TLIBSZLIST*, TLIBSZHASH* hash) {
            if (secType == 0 && !qvx::shares::ShareSectionStorable(section, hash)) {
                return 0;
            }
            char upper[qvx::shares::kShareKeySize];
            if (qvx::shares::ShareKey(section, upper) < 0) {
                return secType == 0 ? 0 : -1;
            }
            if (secType == 0 && qvx::shares::KeyTakenOut(db, upper)) {
                return 0;
            }
            // A reserved section is kept under '#' and its upper-cased name.
            const std::string key = (secType == 1 ? "#" : "") + std::string(upper);
            if (TENVShareDBCheckExists(db, key.c_str(), static_cast<int>(key.size()) + 1, nullptr, 0) == 1) {
                return 0;
            }
            TLIBC_LOG_ERR("smb.conf holds [%s], which the share database lacks", section);
            TLIBC_ERR_SET(TENV_ERR_SHARE_DB_PARTIAL);
            return -1;
        });
    return walked == 0;
}

}  // namespace

int TENVShareDBDump(TENV_SHARE_DB* pDb)
{
    TLIBC_CHECK_ARG(nullptr != pDb && nullptr != pDb->pDb, -1);
    if (!KeepsEverySection(pDb)) {
        // Not the whole of smb.conf: smb.conf stays as it is, and the cache is
        // no longer taken as current, so that the next open builds it anew.
        qvx::shares::ShareDbMarkStale(pDb);
        return -1;
    }
    // The new file is written beside the live one with its mode, synced,
    // and renamed over it: a power cut leaves the old file or the new one.
    if (qvx::ReplaceFile(TENV_SHARE_CONF, [pDb](qvx::FileSink& sink) { return DumpAll(pDb, sink); }) != 0) {
        return -1;
    }
    struct stat st {};
    if (stat(TENV_SHARE_CONF, &st) != 0) {
        TLIBC_LOG_ERR("stat() [%s] failed, errno=%d/%m", TENV_SHARE_CONF, errno);
        TLIBC_ERR_SET(TLIBC_ERR_STAT);
        TLIBC_LOG_ERR("ShareDbConfSyncTimeSet() failed! tenverr=0x%04X", TLIBCErrGet());
        return -1;
    }
    if (TLIBCBdbConfSyncTimeSet(pDb->pDb, static_cast<int>(st.st_mtime)) != 0) {
        TLIBC_LOG_ERR("TLIBCBdbConfSyncTimeSet() failed!! tenverr=0x%04X", TLIBCErrGet());
        TLIBC_LOG_ERR("ShareDbConfSyncTimeSet() failed! tenverr=0x%04X", TLIBCErrGet());
        return -1;
    }
    // Written from this very database under the exclusive lock: it proves
    // the database current as the file now stands, so readers do not build
    // it again.
    const qvx::bdb::SourceProof written{st, true};
    if (qvx::bdb::SourceProofSet(pDb->pDb, TENV_SHARE_CONF, written) != 0) {
        TLIBC_LOG_ERR("ShareDbConfSyncTimeSet() failed! tenverr=0x%04X", TLIBCErrGet());
        return -1;
    }
    return 0;
}
