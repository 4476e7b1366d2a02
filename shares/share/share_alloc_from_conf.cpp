/*
 * Builds a share record from one smb.conf share section that has been read into a key/value hash.
 * ShareAllocFromConfWith cleans the deny, write and read lists against the group and user
 * databases. It then derives the guest type, browse setting, encryption state and feature flags
 * from the section's values. Finally it hands a template of borrowed strings to TENVShareAlloc,
 * which copies them. ShareAllocFromConf opens both account databases, calls it, and closes them
 * again.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/err.h"
#include "qvx/raii.h"
#include "share_internal.h"

namespace qvx::shares {

namespace {

// Only the exact value "yes" counts; a missing key or any other spelling, "Yes" included, reads as
// off.
bool Yes(const TLIBSZHASH* hash, const char* key)
{
    const char* v = TLIBCSzHashGetValue(hash, key);
    return v != nullptr && strcmp(v, "yes") == 0;
}

struct FlagKey {
    const char* key;
    unsigned bit;
};

// Each key whose value is "yes" adds its bit to the share's flags.
constexpr FlagKey kFlagKeys[] = {
    {"fileindex", TENV_SHARE_FLAG_FILEINDEX},
    {"mediaindex", TENV_SHARE_FLAG_MEDIAINDEX},
    {"edit tenvacl", TENV_SHARE_FLAG_ACL},
    {"enable recycle bin", TENV_SHARE_FLAG_RECYCLE},
    {"recycle bin admin only", TENV_SHARE_FLAG_RECYCLE_ADMIN},
    {"hide unreadable", TENV_SHARE_FLAG_HIDE_UNREADABLE},
};

// "encryption": the state bits and the browse flag of an encrypted share.
struct Encryption {
    const char* value;
    unsigned state;
    int browseable;
};

// The "encryption" value is matched exactly against these entries; a value with no match adds no
// state bits and leaves browseable as it was.
constexpr Encryption kEncryption[] = {
    {"yes", TENV_SHARE_ENC_UNLOCKED, 1},
    {"hide", TENV_SHARE_ENC_UNLOCKED, 0},
    {"show", TENV_SHARE_ENC_LOCKED, 1},
    {"no", TENV_SHARE_ENC_LOCKED, 0},
};

}  // namespace

TENV_SHARE* ShareAllocFromConfWith(const char* szSection, const TLIBSZHASH* pHash, TENV_GROUP_DB* pGroupDb,
                                   TENV_USER_DB* pUserDb)
{
    TLIBC_CHECK_ARG(nullptr != szSection && nullptr != pHash && nullptr != pUserDb, nullptr);
    // When both keys are present, "forbidden" wins over "invalid users".
    const char* deny = TLIBCSzHashGetValue(pHash, "forbidden");
    if (deny == nullptr) {
        deny = TLIBCSzHashGetValue(pHash, "invalid users");
    }
    const char* raw[3] = {deny, TLIBCSzHashGetValue(pHash, "write list"), TLIBCSzHashGetValue(pHash, "read list")};
    // Each list maps to a guest type by its index. The first list in the order deny, write, read
    // whose cleaned text holds "@users" decides the type; for example, "@users" in both the write
    // and read lists gives TENV_SHARE_GUEST_RW.
    constexpr int kTypeOf[3] = {TENV_SHARE_GUEST_NONE, TENV_SHARE_GUEST_RW, TENV_SHARE_GUEST_RO};
    Malloced<char> clean[3];
    int fType = 0;
    for (int i = 0; i < 3; i++) {
        char* out = nullptr;
        int cb = 0;
        if (raw[i] != nullptr) {
            // If cleaning fails for any reason other than lack of memory, the list is stored as
            // absent.
            if (TENVUserGetValidUserList2(raw[i], &out, &cb, pGroupDb, pUserDb) != 0) {
                TLIBC_LOG_ERR("TENVUserGetValidUserList2 error. sz[%d]=[%s]", i, raw[i]);
                free(out);
                out = nullptr;
                // A list that only memory kept from its names is no empty
                // list: the record would drop them from smb.conf.
                if (TLIBCErrGet() == TLIBC_ERR_NOMEM) {
                    return nullptr;
                }
            }
        }
        // clean owns the cleaned buffers until the function returns, which is after TENVShareAlloc
        // has copied them into the record.
        clean[i].reset(out);
        if (fType == 0 && out != nullptr && strstr(out, "@users") != nullptr) {
            fType = kTypeOf[i];
        }
    }
    // When no list names "@users", "guest ok" and "writeable" decide the type; a combination that
    // ShareFTypeGetFromConf rejects falls back to read-only.
    if (fType == 0) {
        const char* guestOk = TLIBCSzHashGetValue(pHash, "guest ok");
        const char* writeable = TLIBCSzHashGetValue(pHash, "writeable");
        if (ShareFTypeGetFromConf(guestOk, writeable, &fType) != 0) {
            fType = TENV_SHARE_GUEST_RO;
            TLIBC_LOG_ERR("errno=%d unknown error!! guest ok = %s, writeable = %s", errno,
                          guestOk != nullptr ? guestOk : "NULL", writeable != nullptr ? writeable : "NULL");
        }
    }
    const char* browse = TLIBCSzHashGetValue(pHash, "browseable");
    TENV_SHARE t{};
    // The share is browseable unless the value is exactly "no".
    t.browseable = browse != nullptr && strcmp(browse, "no") == 0 ? 0 : 1;
    t.flags = TENVShareDefaultFlagsGet(szSection);
    // 32 stays the key length for service sections and for sections without "encryption".
    t.lenEncKey = 32;
    const char* enc = TLIBCSzHashGetValue(pHash, "encryption");
    // Sections flagged as services ignore "encryption", "autodecrypt" and "lenEncKey".
    if ((t.flags & TENV_SHARE_FLAG_SERVICE) == 0 && enc != nullptr) {
        for (const Encryption& e : kEncryption) {
            if (strcmp(enc, e.value) == 0) {
                t.flags |= e.state;
                t.browseable = e.browseable;
                break;
            }
        }
        if (Yes(pHash, "autodecrypt")) {
            t.flags |= TENV_SHARE_FLAG_AUTODECRYPT;
        }
        const char* len = TLIBCSzHashGetValue(pHash, "lenEncKey");
        // Only the exact value "16" selects a 16-byte key; anything else gives 32.
        t.lenEncKey = len != nullptr && strcmp(len, "16") == 0 ? 16 : 32;
    }
    for (const FlagKey& f : kFlagKeys) {
        if (Yes(pHash, f.key)) {
            t.flags |= f.bit;
        }
    }
    t.ftpFlags = (Yes(pHash, "ftp disable list") ? TENV_SHARE_FTP_NO_LIST : 0) |
                 (Yes(pHash, "ftp disable modify") ? TENV_SHARE_FTP_NO_MODIFY : 0) |
                 (Yes(pHash, "ftp disable download") ? TENV_SHARE_FTP_NO_DOWNLOAD : 0);
    t.fType = fType;
    // The casts only borrow the section's strings; TENVShareAlloc copies each one into the new
    // record.
    t.szName = const_cast<char*>(szSection);
    t.szComment = const_cast<char*>(TLIBCSzHashGetValue(pHash, "comment"));
    t.szPath = const_cast<char*>(TLIBCSzHashGetValue(pHash, "path"));
    t.szDenyList = clean[0].get();
    t.szRWList = clean[1].get();
    t.szROList = clean[2].get();
    return TENVShareAlloc(&t);
}

}  // namespace qvx::shares

// The user database is opened only after the group database opens; failing to open either sets
// TLIBC_ERR_OPEN and returns null.
TENV_SHARE* ShareAllocFromConf(const char* szSection, const TLIBSZHASH* pHash)
{
    TLIBC_CHECK_ARG(nullptr != szSection && nullptr != pHash, nullptr);
    TENV_GROUP_DB* groups = TENVGroupDBOpen();
    TENV_USER_DB* users = groups != nullptr ? TENVUserDBOpen() : nullptr;
    TENV_SHARE* share = nullptr;
    if (users == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
    } else {
        share = qvx::shares::ShareAllocFromConfWith(szSection, pHash, groups, users);
    }
    TENVUserDBClose(users);
    TENVGroupDBClose(groups);
    return share;
}
