// Shared folders: the share record, the share database (a cache under /tmp
// of "/usr/tenv/etc/smb.conf", rebuilt when stale, replaced by rename and
// marked deprecated once replaced), the configuration file and the share map
// of USB and eSATA shares, lookup and enumeration.
#pragma once

#include <cstddef>
#include <cstdio>

#include "core/bdb.h"
#include "core/szhash.h"
#include "core/szlist.h"
#include "shares/err.h"

// One share in one heap block: this header, then the strings. A fresh record
// packs its strings from the block's end backwards in field order (the name
// last); an empty string points at the block's last byte (the name's NUL).
struct TENV_SHARE {
    char* szName;
    char* szComment;
    char* szPath;
    char* szDenyList;  // comma list of user names and "@" + group names
    char* szRWList;
    char* szROList;
    int fType;       // guest access: TENV_SHARE_GUEST_*
    int browseable;  // 1 listed, 0 hidden
    int ftpFlags;    // TENV_SHARE_FTP_*
    unsigned flags;  // TENV_SHARE_FLAG_*
    int cbAlloc;     // capacity of the whole block
    int cbSize;      // bytes used by header and strings
    int lenEncKey;   // 16 or 32
};

// The open share database.
struct TENV_SHARE_DB {
    TLIBBDB* pDb;
};

// Guest access kinds (fType).
enum : int {
    TENV_SHARE_GUEST_RO = 1,
    TENV_SHARE_GUEST_RW = 2,
    TENV_SHARE_GUEST_NONE = 4,
};

// FTP restrictions (ftpFlags).
enum : int {
    TENV_SHARE_FTP_NO_LIST = 1,
    TENV_SHARE_FTP_NO_MODIFY = 2,
    TENV_SHARE_FTP_NO_DOWNLOAD = 4,
};

// Share flag bits; the two low bits are the encryption state.
enum : unsigned {
    TENV_SHARE_ENC_MASK = 0x3,
    TENV_SHARE_ENC_UNLOCKED = 0x2,
    TENV_SHARE_ENC_LOCKED = 0x3,
    TENV_SHARE_FLAG_AUTODECRYPT = 0x4,
    TENV_SHARE_FLAG_BLOCKED = 0x8,
    TENV_SHARE_FLAG_SERVICE = 0x10,
    TENV_SHARE_FLAG_MEDIAINDEX = 0x20,
    TENV_SHARE_FLAG_FILEINDEX = 0x40,
    TENV_SHARE_FLAG_ACL = 0x80,
    TENV_SHARE_FLAG_RECYCLE = 0x100,
    TENV_SHARE_FLAG_RECYCLE_ADMIN = 0x200,
    TENV_SHARE_FLAG_HIDE_UNREADABLE = 0x400,
};

// Kinds of TENVShareEnum; any combination.
enum : int {
    TENV_SHARE_ENUM_INTERNAL = 0x1,
    TENV_SHARE_ENUM_USB = 0x2,
    TENV_SHARE_ENUM_SATA = 0x4,
    TENV_SHARE_ENUM_LOCKED = 0x100,
    TENV_SHARE_ENUM_UNLOCKED = 0x200,
    TENV_SHARE_ENUM_ALL = 0x307,
};

// Attributes of the lookups by attribute.
enum : int {
    TENV_SHARE_ATTR_PATH = 1,
};

#define TENV_SHARE_CONF "/usr/tenv/etc/smb.conf"
#define TENV_SHARE_DB_FILE "/tmp/.db.tenvshare.3211"
#define TENV_SHARE_MAP "/usr/tenv/etc/share_right.map"

// The packed value's fixed part: a zero word and thirteen header words.
#define TENV_SHARE_PACK_HEADER 56

// ---- The share record ------------------------------------------------------------

// A new record from a template whose strings are the caller's (absent or
// empty strings are not stored). NULL with 0x0D00 (missing name or path, a
// negative number, a CR or LF in a string), 0x1200 (bad name), 0x9A00 (path
// not absolute) or 0x0200.
TENV_SHARE* TENVShareAlloc(const TENV_SHARE* pTemplate);
// The share of that name (any case) into *ppShare (a record of an earlier
// call is reused and grown); 0 or -1 (0x1400 when there is none).
int TENVShareGet(const char* szName, TENV_SHARE** ppShare);
void TENVShareFree(TENV_SHARE* pShare);
// 1 when the name is a valid share name, else 0.
int BlTLIBIsShareName(const char* szName);
// The flags a new share of that name starts with.
unsigned TENVShareDefaultFlagsGet(const char* szName);
// 1 reserved section ("global", "home", "printers"), 0 share, -1 (0x0D00).
int TENVShareSectionTypeGet(const char* szSection);
// The state of a flags word for the plug-in events: "normal", "encrypt",
// "decrypt" or "other" into buf (at least 32 bytes); 0 or -1 (0x0D00).
int TENVShareStatusTextGet(unsigned flags, char* szBuf, int cbBuf);

// ---- Deleting shares and the recycle bin -------------------------------------------

struct TLIBMRESULT;

// Deletes the named shares in one pass: the database key, smb.conf and every
// reference to each; with bCleanData 1 the folders go too, moved into their
// volume's "@tmp" at once and removed there by a detached "/bin/rm -rf".
// Each item's code lands in *ppMResult (resized): 0 deleted, 0x0D00 no name,
// the lookup's code, 0x2C00 the mounts below it stayed, the move's code, or
// 0x2A00 not processed. 0 when a share was deleted and no plug-in failed,
// else -1; a count of 0 returns 0.
int TENVShareDelete(const char* const* pszNames, int nNames, int bCleanData, TLIBMRESULT** ppMResult);
// The recycle bin of one share (flag 0x100) on (bOn 1) or off; the name
// "home" (any case) is the switch of every user's home folder. 0 or -1.
int TENVShareRecycleStatusSet(const char* szName, int bOn);
// Turns the old switch for every share ("cifs_recycle_bin_enabled") into the
// per-share flags; the switch stays until every share took it. 0 or -1.
int TENVShareRecycleBinUpgrade(void);

// ---- The share database ----------------------------------------------------------

TENV_SHARE_DB* TENVShareDBOpen(void);
// 1 built (a temporary file), 0 opened, -1.
int TENVShareDBOpenFile(TENV_SHARE_DB** ppDb, const char* szPath);
// 0 fresh, 1 rebuilt or replaced and reopened, -1.
int TENVShareDBCheckAndRebuild(TENV_SHARE_DB** ppDb);
int TENVShareDBRebuild(void);
void TENVShareDBClose(TENV_SHARE_DB* pDb);
int TENVShareDBGet(TENV_SHARE_DB* pDb, const char* szName, TENV_SHARE** ppShare);
// With szOldName that key goes first; without, an existing name is 0x1300.
int TENVShareDBSet(TENV_SHARE_DB* pDb, const char* szOldName, const TENV_SHARE* pShare);
int TENVShareDBDelete(TENV_SHARE_DB* pDb, const char* szName);
// 1 when the key exists (its value copied as a string when szOut is given),
// else 0 (0x1400; 0x4000 when the value does not fit szOut).
int TENVShareDBCheckExists(TENV_SHARE_DB* pDb, const char* szKey, int cbKey, char* szOut, int cbOut);
// The packed value (heap; its length is TENV_SHARE_PACK_HEADER plus the
// string bytes, also in its word 11); free with free().
void* TENVShareDBPack(const TENV_SHARE* pShare);
// A packed value of cbPacked bytes into *ppShare (grown as needed); a value
// that is not well formed gives 0x4000 and leaves *ppShare as it was.
int TENVShareDBUnPack(const void* pPacked, size_t cbPacked, TENV_SHARE** ppShare);

// ---- The configuration file ------------------------------------------------------

int TENVShareDBBuild(FILE* fpConf, TENV_SHARE_DB* pDb);
int ShareDBSetOne(TENV_SHARE_DB* pDb, TLIBSZLIST* pList, TLIBSZHASH* pHash, const char* szSection, int secType);
TENV_SHARE* ShareAllocFromConf(const char* szSection, const TLIBSZHASH* pHash);
// fType from "guest ok" and "writeable"; 0 or -1 (0x8000 for another pair).
int ShareFTypeGetFromConf(const char* szGuestOk, const char* szWriteable, int* pfType);
// "yes"/"no" for both keys; 0 or -1 (0x0D00, 0xB600).
int ShareFTypeSetToConf(int fType, char* szGuestOk, int cbGuestOk, char* szWriteable, int cbWriteable);
// Rewrites smb.conf from the database (under "lock_smb" held exclusively).
int TENVShareDBDump(TENV_SHARE_DB* pDb);
// Drops repeated names of a comma list in place; 0 empty, 1 rewritten, -1.
int RemoveSameUsers(char* szUserList);
int TENVShareParseSectionName(const char* szLine, char* szBuf, int cbBuf);

// ---- The share map ---------------------------------------------------------------

// Class bits of a share name; -1 for NULL.
int SHAREINameClassGet(const char* szName);
int TENVShareMapNeeded(const char* szName, int* pClass);
int TENVShareMapSet(const char* szName, const TENV_SHARE* pShare, const char* szGuid);
// 1 built, 2 built though a share of that name exists (0x1300), 0 no entry, -1.
int TENVShareMapGet(const char* szName, TENV_SHARE** ppShare);

// ---- Lookup and enumeration ------------------------------------------------------

struct TENV_SHARE_ENUM_OPS {
    int (*start)(void* arg);                            // optional; non-zero fails
    int (*filter)(const TENV_SHARE* pShare, int type);  // 0 keeps the share
    int (*finish)(void);                                // optional, with start
};

int TENVShareEnum(TLIBSZLIST** ppList, int type);
int TENVShareDBEnumInternal(TENV_SHARE_DB* pDb, TLIBSZLIST** ppList, const TENV_SHARE_ENUM_OPS* pOps, void* startArg,
                            int type);
// The next share of a walk (the cursor kind set by the caller); -1 at the
// end (0xB500) or on error.
int TENVShareDBCursorGet(TENV_SHARE_DB* pDb, TENV_SHARE** ppShare);
int TENVShareDBGetByAttrStr(TENV_SHARE_DB* pDb, const char* szValue, int attr, TENV_SHARE** ppShare);
int TENVShareGetByAttrStr(const char* szValue, int attr, TENV_SHARE** ppShare);
int TENVShareIsShareRecycle(const char* szPath);
int TENVShareVolPathGet(const char* szSharePath, char* szBuf, int cbBuf);

namespace qvx::shares {

// Whether two share names are one share: the share database keys them alike,
// byte for byte. Every "same share" or "name taken" check goes by this, never
// by a collator, which calls names equal that the database keeps apart (NFC
// and NFD spellings, a character it ignores). A name that cannot be keyed is
// no share's name and matches nothing; nothing is logged for it.
bool SameShare(const char* szA, const char* szB);

}  // namespace qvx::shares
