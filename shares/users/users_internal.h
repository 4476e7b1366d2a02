// What the user and group caches share: one engine that opens, checks,
// rebuilds and renames a whole set of database files, described by a table
// per cache, and the steps both builds run.
//
// Files: db_set.cpp (the engine), build_steps.cpp (shared build steps),
// name_service.cpp (records from the name service); the public functions each
// in a file of their own call into these and never the other way round.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qvx/euid.h"
#include "qvx/line_reader.h"
#include "qvx/line_value.h"
#include "shares/user.h"

namespace qvx::shares {

// A set of database files: the handle is a struct of TLIBBDB pointers only.
struct DbSetSpec {
    const char* livePrefix;
    const char* what;  // "user" or "group", for the log lines
    size_t cbHandle;
    int nFile;
    struct File {
        const char* suffix;
        size_t slot;  // offset of the file's pointer in the handle
        int dup;
        mode_t mode;
    } files[6];  // in the open order
    // Check order: position i stats files[i] and reads the deprecated mark
    // of files[deprecatedOf[i]].
    int deprecatedOf[6];
    int renameOrder[6];
    // Sources whose times decide staleness, with the file holding the time.
    struct Source {
        const char* path;
        size_t slot;
    } sources[5];
    int nSource;
    int (*build)(void* handle);
    bool switchEuid;
    const char* tmpStem;  // a rebuild's set is tmpStem + "." + pid; NULL: livePrefix + ".tmp"
    const char* apiName;  // "TENVUserDB" ..., for the log lines
};

extern const DbSetSpec kUserDbSet;
extern const DbSetSpec kGroupDbSet;

void DbSetClose(const DbSetSpec& spec, void* handle);
int DbSetFilesOpen(const DbSetSpec& spec, void** ppHandle, const char* prefix);
int DbSetOpenFile(const DbSetSpec& spec, void** ppHandle, const char* prefix);
// The live set into *ppHandle, rebuilt first when a file is missing: 0
// opened, 1 rebuilt and opened, -1.
int DbSetOpenLive(const DbSetSpec& spec, void** ppHandle);
// The live set, rebuilt first when it is missing or stale. A stale set whose
// rebuild fails is handed out as it is, unless current is set: then NULL.
void* DbSetOpen(const DbSetSpec& spec, bool current = false);
int DbSetCheckAndRebuild(const DbSetSpec& spec, void** ppHandle);
int DbSetRebuild(const DbSetSpec& spec);

// The lines of an account file or list, line feed cut and a CR before it
// too: a file written with CR LF line ends would otherwise hand its CR to
// the last field (a group's last member, a shadow line's last number).
class LineReader : public qvx::LineReader {
public:
    using qvx::LineReader::LineReader;
    bool Next()
    {
        if (!qvx::LineReader::Next()) {
            return false;
        }
        CutCr(line());
        return true;
    }
};

// Switches the effective uid to 0 when it is not, and back when it ends,
// with the user databases' own messages.
class EuidRoot {
public:
    EuidRoot();
    ~EuidRoot();
    EuidRoot(const EuidRoot&) = delete;
    EuidRoot& operator=(const EuidRoot&) = delete;
    bool ok() const { return ok_; }

private:
    qvx::EuidRoot root_;
    bool ok_ = true;
};

// Whether an upper-cased key is one of the caches' own bookkeeping records
// ("#CURRENT_UID", "#CURRENT_GID", or beginning "#TENV@" or "#QVX@").
bool BookkeepingKey(std::string_view key);

// The upper-cased name into key (a buffer of cbKey bytes); false, logged,
// when it fails, does not fit (never cut) or spells a bookkeeping record: the
// line it came from is skipped.
bool UpperKey(const char* name, char* key, int cbKey);

// The builds' one store step: value under key (both with their NUL) unless
// an earlier line took the key. Two names that upper-case alike ("admin"
// and "admın" with a dotless i) are two accounts that would share one key:
// the first line keeps it, and a later one is skipped and logged with what
// it is and its name, never put in the first one's place. 1 stored, 0
// skipped, -1 failed (logged, the code set).
int StoreFirst(TLIBBDB* table, const char* key, const char* value, const char* what, const char* name);

// Whether the account stored under key in owner is named name, byte for
// byte: a line of another name that merely shares the key belongs to no
// account of the cache. -1 when owner cannot be read (logged).
int OwnedBy(TLIBBDB* owner, const char* key, std::string_view name);

// Each line not starting with "#", line feed cut, under its upper-cased
// first field (the text before szSep); cbKey is the key buffer's size. The
// first line of a key keeps it (StoreFirst). With an owner table, a line
// joins the account stored there under the same key only when its name is
// that account's name byte for byte; any other line is skipped and logged.
int LineBuild(TLIBBDB* pTable, const char* szFile, const char* szSep, int cbKey, const char* what,
              TLIBBDB* pOwner = nullptr);

// "#CURRENT_UID" / "#CURRENT_GID": the number of the index marker of szFile
// when within [lo, hi], else the largest id key of pId.
int CurrentIdBuild(TLIBBDB* pId, const char* szFile, const char* marker, unsigned lo, unsigned hi, const char* key);

// Names of a domain or LDAP list (the text before each line's last ":") into
// pName, each as the name followed by valueSuffix; the list's time recorded.
// A name whose key a local account (or an earlier name) took is skipped
// and logged (StoreFirst).
int ListBuild(TLIBBDB* pName, const char* szList, const char* valueSuffix, int cbKey, const char* nothingMsg);

// Domain builds run only when file sharing is on with domain security.
bool DomainSecurityOn();
// LDAP builds run only when "ldapbinded" reads "yes".
bool LdapBound();

// Reports a failed domain or LDAP step to the event log.
void ReportListBuildFailure();

// Parses an unsigned decimal the way the caches take ids: false for a
// conversion error or for 0 from a text that does not start with "0".
bool ParseId(const char* text, unsigned* out);
// A "/etc/passwd" or "/etc/group" line: its name (first field), the text of
// its id (third field) and where the fourth field starts; false for a
// comment or a line with fewer than four fields.
bool SplitAccountLine(char* line, std::string* name, std::string* idText, char** rest);

// A user from the name service (getpwnam_r / getpwuid_r, then getspnam_r).
int NameServiceUserGet(const char* szName, const unsigned* pUid, TENV_USER** ppUser);

}  // namespace qvx::shares
