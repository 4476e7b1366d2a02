/*
 * Fills the user and group cache tables from their text sources. Lines are read, names upper-cased
 * into keys, and each key is stored once, the first line winning. LineBuild takes separator-split
 * account lines, optionally only those whose name owns the key in another table. ListBuild takes
 * name lists and records the list's sync time and proof. CurrentIdBuild stores the current id as a
 * 4-byte little-endian value. Keys the cache keeps for its own records are never taken from a
 * source.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/conf.h"
#include "core/err.h"
#include "core/unicode.h"
#include "qvx/le.h"
#include "qvx/raii.h"
#include "qvx/run.h"
#include "qvx/source_proof.h"
#include "shares/win.h"
#include "users_internal.h"

namespace qvx::shares {

// Matches the two current-id counters and any key under the "#TENV@" or "#QVX@" prefixes, the set
// stamp "#QVX@SET@STAMP" among them.
bool BookkeepingKey(std::string_view key)
{
    return key == "#CURRENT_UID" || key == "#CURRENT_GID" || key.starts_with("#TENV@") || key.starts_with("#QVX@");
}

bool UpperKey(const char* name, char* key, int cbKey)
{
    const int len = TLIBCUnicodeUTF8StrUpper(name, key, cbKey);
    // A length outside 0..cbKey-1 is taken as a name that could not be converted or did not fit,
    // and the line is skipped rather than stored cut short.
    if (len < 0 || len >= cbKey) {
        TLIBC_LOG_ERR("TLIBCUnicodeUTF8StrUpper failed [%s]", name);
        return false;
    }
    // Stored, it would stand in for the cache's own record of that name.
    if (BookkeepingKey(key)) {
        TLIBC_LOG_ERR("[%s] spells a record of the cache's own, skipped", name);
        return false;
    }
    return true;
}

// Stores value under key only when the key is absent. Returns 1 when stored, 0 when an earlier
// line holds the key, and -1 on a read or write error. The key's length counts its terminator.
int StoreFirst(TLIBBDB* table, const char* key, const char* value, const char* what, const char* name)
{
    const int cbKey = static_cast<int>(strlen(key) + 1);
    void* data = nullptr;
    size_t cb = 0;
    const int got = TLIBCBdbGet(table, key, cbKey, &data, &cb);
    TLIBCBdbFree(data);
    if (got == 0) {
        TLIBC_LOG_ERR("%s [%s] skipped: its key [%s] is taken by an earlier line", what, name, key);
        return 0;
    }
    // Only not-found lets the store go on; any other read error fails.
    if (TLIBCErrGet() != TLIBC_ERR_NOT_FOUND) {
        TLIBC_LOG_ERR("TLIBCBdbGet() failed! tenverr=0x%04X", TLIBCErrGet());
        return -1;
    }
    if (TLIBCBdbSet(table, key, cbKey, value, strlen(value) + 1) != 0) {
        TLIBC_LOG_ERR("TLIBCBdbSet() failed! tenverr=0x%04X", TLIBCErrGet());
        return -1;
    }
    return 1;
}

// Whether the account stored under key in owner is named name, byte for
// byte: a shadow, misc or Samba line of another name that merely shares
// the key belongs to no account of the cache. -1 when owner cannot be read.
int OwnedBy(TLIBBDB* owner, const char* key, std::string_view name)
{
    void* data = nullptr;
    size_t cb = 0;
    const int got = TLIBCBdbGet(owner, key, static_cast<int>(strlen(key) + 1), &data, &cb);
    // The name is the text before the first ':' of the stored line, cut at its first NUL within cb
    // bytes; after a failed get the view is empty.
    const std::string_view line(static_cast<const char*>(data),
                                got == 0 ? strnlen(static_cast<const char*>(data), cb) : 0);
    const bool same = got == 0 && line.substr(0, line.find(':')) == name;
    TLIBCBdbFree(data);
    // A missing key is a plain 0, not an error.
    if (got != 0 && TLIBCErrGet() != TLIBC_ERR_NOT_FOUND) {
        TLIBC_LOG_ERR("TLIBCBdbGet() failed! tenverr=0x%04X", TLIBCErrGet());
        return -1;
    }
    return same ? 1 : 0;
}

// Splits at the first three colons: name is the first field, idText the third, and rest points
// past the third colon into line. For example, "ann:x:1001:100:..." gives "ann", "1001", and rest
// at "100:...". Comment lines and lines with fewer than three colons fail.
bool SplitAccountLine(char* line, std::string* name, std::string* idText, char** rest)
{
    if (line[0] == '#') {
        return false;
    }
    char* c1 = strchr(line, ':');
    char* c2 = c1 != nullptr ? strchr(c1 + 1, ':') : nullptr;
    char* c3 = c2 != nullptr ? strchr(c2 + 1, ':') : nullptr;
    if (c3 == nullptr) {
        return false;
    }
    name->assign(line, c1);
    idText->assign(c2 + 1, c3);
    *rest = c3 + 1;
    return true;
}

bool ParseId(const char* text, unsigned* out)
{
    errno = 0;
    char* end = nullptr;
    const unsigned long v = strtoul(text, &end, 10);
    // Rejects errors, text with no digits, values above 32 bits, and a zero whose text does not
    // start with '0'. Text after the digits is allowed: "1001x" gives 1001, while " 0" fails.
    if (errno != 0 || end == text || v > 0xFFFFFFFFUL || (v == 0 && text[0] != '0')) {
        return false;
    }
    *out = static_cast<unsigned>(v);
    return true;
}

// Each non-comment line is keyed by the upper-cased text before its first szSep and stored whole.
// Lines with no separator or an unusable name are logged and skipped; only a failing owner lookup,
// store or read returns -1.
int LineBuild(TLIBBDB* pTable, const char* szFile, const char* szSep, int cbKey, const char* what, TLIBBDB* pOwner)
{
    TLIBC_CHECK_ARG(nullptr != pTable && nullptr != szFile && nullptr != szSep && '\0' != szSep[0], -1);
    File fp(fopen(szFile, "re"));
    if (!fp) {
        TLIBC_LOG_ERR("fopen(%s) failed. errno=%s", szFile, strerror(errno));
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    std::string key(static_cast<size_t>(cbKey), '\0');
    LineReader lines(fp.get());
    while (lines.Next()) {
        char* line = lines.line();
        if (line[0] == '#') {
            continue;
        }
        char* sep = strstr(line, szSep);
        if (sep == nullptr) {
            TLIBC_LOG_ERR("%s format error, %s name = %s", szFile, what, line);
            continue;
        }
        const std::string name(line, sep);
        if (!UpperKey(name.c_str(), key.data(), cbKey)) {
            continue;
        }
        // With pOwner, a line is stored only when that table holds an account of exactly this name
        // under the key.
        if (pOwner != nullptr) {
            const int owned = OwnedBy(pOwner, key.c_str(), name);
            if (owned < 0) {
                return -1;
            }
            if (owned == 0) {
                TLIBC_LOG_ERR("%s line [%s] skipped: no %s of that exact name", szFile, name.c_str(), what);
                continue;
            }
        }
        if (StoreFirst(pTable, key.c_str(), line, szFile, name.c_str()) < 0) {
            return -1;
        }
    }
    // ferror tells a read error apart from a plain end of file.
    if (ferror(fp.get())) {
        TLIBC_LOG_ERR("Fail to read the end of the file. errno=%d/%m", errno);
        return TLIBC_ERR_SET(TLIBC_ERR_READ), -1;
    }
    return 0;
}

// The id comes from a "#$<marker>$<digits>$" mark in szFile when it lies in lo..hi. For example,
// marker M, line "...#$M$1005$", lo 1000 and hi 2000 give 1005. Otherwise the id comes from the
// last key of pId.
int CurrentIdBuild(TLIBBDB* pId, const char* szFile, const char* marker, unsigned lo, unsigned hi, const char* key)
{
    const std::string mark = std::string("#$") + marker + "$";
    long long index = -1;
    // A file that cannot be opened leaves index at -1, so the cache's last key is used.
    if (File fp(fopen(szFile, "re")); fp) {
        LineReader lines(fp.get());
        while (index < 0 && lines.Next()) {
            const char* hash = strchr(lines.line(), '#');
            if (hash == nullptr || strncmp(hash, mark.c_str(), mark.size()) != 0) {
                continue;
            }
            const char* digits = hash + mark.size();
            char* end = nullptr;
            errno = 0;
            const unsigned long long v = strtoull(digits, &end, 10);
            // A leading sign or space after the mark is rejected; values above 32 bits are clamped
            // to 0xFFFFFFFF, which passes only if hi reaches it.
            if (end != digits && *end == '$' && errno == 0 && digits[0] >= '0' && digits[0] <= '9') {
                index = static_cast<long long>(v > 0xFFFFFFFFULL ? 0xFFFFFFFFULL : v);
            }
        }
    }
    unsigned id = 0;
    if (index >= lo && index <= hi) {
        id = static_cast<unsigned>(index);
    } else {
        // The largest id in the cache: the last key that is not bookkeeping.
        if (TLIBCBdbCursorSetType(pId, TLIBC_BDB_CURSOR_LAST) != 0) {
            return TLIBC_ERR_SET(TLIBC_ERR_OPERATION), -1;
        }
        void* k = nullptr;
        size_t cbK = 0;
        void* v = nullptr;
        size_t cbV = 0;
        const int r = TLIBCBdbCursorGet(pId, 1, &k, &cbK, &v, &cbV);
        std::string text;
        if (r == 0) {
            text.assign(static_cast<const char*>(k), strnlen(static_cast<const char*>(k), cbK));
        }
        TLIBCBdbFree(k);
        TLIBCBdbFree(v);
        if (r != 0) {
            return TLIBC_ERR_SET(TLIBC_ERR_DB_READ), -1;
        }
        // A last key that is not a plain decimal id fails with a format error.
        if (!ParseId(text.c_str(), &id)) {
            return TLIBC_ERR_SET(TLIBC_ERR_BAD_FORMAT), -1;
        }
    }
    unsigned char value[4];
    // Stored as 4 little-endian bytes: 1005 becomes ED 03 00 00.
    le::Put32(value, id);
    if (TLIBCBdbSet(pId, key, static_cast<int>(strlen(key)), value, sizeof(value)) != 0) {
        return TLIBC_ERR_SET(TLIBC_ERR_DB_WRITE), -1;
    }
    return 0;
}

// The text before a line's last ':' is the name, keyed upper-cased and stored with valueSuffix
// appended; lines without ':' are skipped.
int ListBuild(TLIBBDB* pName, const char* szList, const char* valueSuffix, int cbKey, const char* nothingMsg)
{
    TLIBC_CHECK_ARG(nullptr != pName, -1);
    File fp(fopen(szList, "re"));
    if (!fp) {
        TLIBC_LOG_ERR("fopen(%s) failed. errno=%s", szList, strerror(errno));
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    // The list as it is read, to the nanosecond: see db_domain_rebuild.
    bdb::SourceProof proof{};
    // The proof is taken from the open descriptor before any line is read. If it cannot be taken,
    // none is recorded and the build still succeeds.
    const bool taken = bdb::SourceProofTake(szList, fileno(fp.get()), &proof);
    std::string key(static_cast<size_t>(cbKey), '\0');
    bool any = false;
    LineReader lines(fp.get());
    while (lines.Next()) {
        char* last = strrchr(lines.line(), ':');
        if (last == nullptr) {
            continue;
        }
        *last = '\0';
        const char* name = lines.line();
        // Any line with a ':' counts, even one whose name is skipped, so nothingMsg is logged only
        // for a list with no such line.
        any = true;
        if (!UpperKey(name, key.data(), cbKey)) {
            continue;
        }
        const std::string value = std::string(name) + valueSuffix;
        if (StoreFirst(pName, key.c_str(), value.c_str(), szList, name) < 0) {
            return -1;
        }
    }
    if (!any) {
        TLIBC_LOG_ERR("%s", nothingMsg);
    }
    // The sync time is recorded even when nothing was stored.
    if (TLIBCBdbFileSyncTimeSet(pName, szList) != 0) {
        return -1;
    }
    return taken ? bdb::SourceProofSet(pName, szList, proof) : 0;
}

// True only when the query succeeds and both flags are set.
bool DomainSecurityOn()
{
    char realm[256];
    int bDomain = 0;
    int bSamba = 0;
    return WINIQuery1(realm, sizeof(realm), &bDomain, &bSamba) == 0 && bSamba != 0 && bDomain != 0;
}

bool LdapBound() { return TLIBCFileCheckKeyValue("/etc/tenvinfo.conf", "ldapbinded", "yes", 0) == 1; }

// The shell command's status is not looked at.
void ReportListBuildFailure() { ShellStatus("/usr/tenv/bin/tenvlogset1 sys err 0x1180050A"); }

}  // namespace qvx::shares
