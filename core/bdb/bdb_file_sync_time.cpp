/*
 * Records a file's modification time under a key built from its path, and reports whether the
 * file's current time differs from the recorded one by more than a tolerance.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "bdb/bdb_internal.h"
#include "core/err.h"

// "#TENV@SYNC@TIME@" and the path, stored with its NUL, at most 256 bytes.
static constexpr size_t kMaxKeyBytes = 256;

static bool FileKey(const char* file, std::string* key)
{
    *key = "#TENV@SYNC@TIME@";
    *key += file;
    // The prefix is 16 bytes, so a path of up to 239 bytes fits; a 240-byte path gives 257 bytes
    // with the NUL and is refused.
    return key->size() + 1 <= kMaxKeyBytes;
}

int TLIBCBdbFileSyncTimeSet(TLIBBDB* db, const char* file)
{
    TLIBC_CHECK_ARG(nullptr != db && nullptr != file, -1);
    std::string key;
    if (!FileKey(file, &key)) {
        return TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL), -1;
    }
    struct stat st {};
    if (stat(file, &st) != 0 || st.st_nlink == 0) {
        return TLIBC_ERR_SET(TLIBC_ERR_STAT), -1;
    }
    return qvx::bdb::IntSet(db, key.c_str(), static_cast<int>(key.size() + 1), static_cast<int32_t>(st.st_mtime));
}

int TLIBCBdbFileSyncTimeGet(TLIBBDB* db, const char* file, int* out)
{
    TLIBC_CHECK_ARG(nullptr != db && nullptr != file && nullptr != out, -1);
    std::string key;
    if (!FileKey(file, &key)) {
        return TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL), -1;
    }
    return qvx::bdb::IntGet(db, key.c_str(), static_cast<int>(key.size() + 1), out);
}

int TLIBCBdbFileIsChanged(TLIBBDB* db, const char* file, int tolerance)
{
    TLIBC_CHECK_ARG(nullptr != db && nullptr != file, -1);
    // A file that cannot be stat'ed counts as time 0.
    struct stat st {};
    if (stat(file, &st) != 0) {
        st.st_mtime = 0;
    }
    int recorded = 0;
    if (TLIBCBdbFileSyncTimeGet(db, file, &recorded) != 0) {
        // A missing or unreadable recorded time counts as changed.
        return 1;
    }
    // Both times are cut to 32 bits, as stored; e.g. recorded 1000, now 1003 and tolerance 2 give
    // a difference of 3, so 1 is returned.
    const int64_t diff = static_cast<int64_t>(static_cast<int32_t>(st.st_mtime)) - recorded;
    return (diff < 0 ? -diff : diff) > tolerance ? 1 : 0;
}
