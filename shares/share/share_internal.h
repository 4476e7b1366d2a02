// What the share functions share: the database engine's description of the
// share cache, the key of a name, the reader's hold on "lock_smb", and the
// record-from-keys step with the account caches opened once by its caller.
//
// Files: share_db_open.cpp (the cache as a set of one file for the engine
// of the account caches), share_lock.cpp (the shared lock),
// share_conf_sections.cpp (smb.conf's sections as the cache takes them),
// share_db_taken_out.cpp (the keys a writer took out), the public functions
// each in a file of their own; none calls back into a caller.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "../users/users_internal.h"
#include "shares/share.h"

namespace qvx::shares {

extern const DbSetSpec kShareDbSet;

// The live cache as TENVShareDBOpen opens it; with current set, only when it
// is current for smb.conf as it now stands (a stale cache whose rebuild fails
// gives NULL): a writer rewrites smb.conf from it, and an older copy would
// take back what changed since.
TENV_SHARE_DB* ShareDbOpen(bool current);

// Makes the cache no longer current for smb.conf as it stands, so that the
// next open builds it anew: for a cache that holds changes smb.conf did not
// take. Failures are logged; the error state stays as it was.
void ShareDbMarkStale(TENV_SHARE_DB* db);

// The key buffer of a share name (upper-cased, with its NUL).
constexpr int kShareKeySize = 492;

// The upper-cased name into key; its length with the NUL, or -1 (logged).
int ShareKey(const char* name, char (&key)[kShareKeySize]);

// The smb.conf section of a share name as a fixed buffer (495 bytes).
constexpr int kSectionNameSize = 495;

// Holds "lock_smb" shared for a reader of the share database: ok() false
// with 0x0400 when it cannot be taken; the release on destruction sets
// 0x0500 on failure and marks failed().
class ShareReadLock {
public:
    ShareReadLock();
    ~ShareReadLock();
    ShareReadLock(const ShareReadLock&) = delete;
    ShareReadLock& operator=(const ShareReadLock&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

// Runs fn on the live share database under "lock_smb" held shared (0x0400
// when the lock cannot be taken, 0x0900 when the database cannot be
// opened); fn's result, or -1.
int WithShareDb(const std::function<int(TENV_SHARE_DB*)>& fn);

// Hands each section of smb.conf to fn as the share cache takes it: its
// name, its type (1 reserved, 0 share) and, for a reserved section, its
// trimmed lines behind the name in list, for a share section its key/value
// pairs in hash. A section that comes again (its name in any letter case)
// goes once, under its first name, with the later text after (over) its own,
// as the file-sharing daemon reads it. A section whose name cannot be parsed,
// and in a share section a comment or a line without a key, are left out
// (logged when logLeftOut is set). 0 at the end of the file; -1 when fn returns non-zero,
// or (logged, the code set) when the file cannot be read or memory runs out.
using ConfSectionFn = std::function<int(const char* section, int secType, TLIBSZLIST* list, TLIBSZHASH* hash)>;
int ForEachConfSection(FILE* fp, bool logLeftOut, const ConfSectionFn& fn);

// Whether a share section's own text makes a record of the cache: keys at
// all, a valid name, a path that begins with '/', and no line end in the
// path, the comment or a list. False with the code of what it lacks (none for a
// section without keys): the cache leaves such a section out.
bool ShareSectionStorable(const char* section, const TLIBSZHASH* hash);

// The share keys a writer took out of the cache through its handle (deleted
// or renamed away), which the dump may leave out of smb.conf; forgotten
// when the handle is opened or closed.
void NoteKeyTakenOut(const TENV_SHARE_DB* db, const char* key);
bool KeyTakenOut(const TENV_SHARE_DB* db, const char* key);
void ForgetKeysTakenOut(const TENV_SHARE_DB* db);

// ShareAllocFromConf with the account caches already open.
TENV_SHARE* ShareAllocFromConfWith(const char* szSection, const TLIBSZHASH* pHash, TENV_GROUP_DB* pGroupDb,
                                   TENV_USER_DB* pUserDb);

}  // namespace qvx::shares
