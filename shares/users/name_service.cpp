/*
 * Fills a user record from the system's account lookups: first the passwd entry, by name or by
 * uid, then the shadow entry of that name, each through Lookup's growing buffer. A missing passwd
 * entry or a failed passwd lookup is an error. Shadow data only adds password, expiry and lock
 * state when it is found.
 */
#include <cerrno>
#include <ctime>
#include <pwd.h>
#include <shadow.h>
#include <vector>

#include "core/err.h"
#include "users_internal.h"

namespace qvx::shares {

namespace {

constexpr size_t kFirstBuffer = 4096;
// Doubling stops here: starting at 4096 bytes, 17 tries end at 4096 × 2^16 = 256 MiB before Lookup
// gives -2.
constexpr int kMaxDoublings = 16;

// Runs a reentrant lookup with a buffer that doubles on ERANGE. 0 found,
// 1 no entry, -1 an error (errno-like result in *err), -2 too many doublings.
template <class Fn>
int Lookup(std::vector<char>& buf, Fn fn, int* err)
{
    buf.assign(kFirstBuffer, '\0');
    for (int n = 0;; n++) {
        bool found = false;
        const int r = fn(buf.data(), buf.size(), &found);
        if (r == 0) {
            return found ? 0 : 1;
        }
        if (r != ERANGE) {
            *err = r;
            return -1;
        }
        if (n == kMaxDoublings) {
            return -2;
        }
        buf.assign(buf.size() * 2, '\0');
    }
}

}  // namespace

int NameServiceUserGet(const char* szName, const unsigned* pUid, TENV_USER** ppUser)
{
    struct passwd pw {};
    std::vector<char> pwBuf;
    int err = 0;
    const int r = Lookup(
        pwBuf,
        [&](char* b, size_t n, bool* found) {
            struct passwd* res = nullptr;
            // With szName null the uid in *pUid is used, so pUid must then be non-null.
            const int e = szName != nullptr ? getpwnam_r(szName, &pw, b, n, &res) : getpwuid_r(*pUid, &pw, b, n, &res);
            *found = res != nullptr;
            return e;
        },
        &err);
    if (r == -2) {
        if (szName != nullptr) {
            TLIBC_LOG_ERR("getpwnam_r failed. [%s]. Too many buffer needed.", szName);
        } else {
            TLIBC_LOG_ERR("getpwuid_r failed. [%u]. Too many buffer needed.", *pUid);
        }
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    if (r == 1) {
        return TLIBC_ERR_SET(TENV_ERR_NO_USER), -1;
    }
    if (r < 0) {
        // errno is set so %m prints the lookup's own error.
        errno = err;
        TLIBC_LOG_ERR("getpw%s_r failed. errno=%d/%m", szName != nullptr ? "nam" : "uid", err);
        return TLIBC_ERR_SET(TLIBC_ERR_CHILD), -1;
    }

    struct spwd sp {};
    std::vector<char> spBuf;
    const int s = Lookup(
        spBuf,
        [&](char* b, size_t n, bool* found) {
            struct spwd* res = nullptr;
            const int e = getspnam_r(pw.pw_name, &sp, b, n, &res);
            *found = res != nullptr;
            // No shadow entry is reported by some sources as ENOENT.
            return e == ENOENT ? 0 : e;
        },
        &err);
    if (s == -2) {
        TLIBC_LOG_ERR("getspnam_r failed. [%s]. Too many buffer needed.", pw.pw_name);
    }
    // Without a shadow entry, or when its lookup fails, the record gets no password, expiry -1 and
    // unlocked.
    const char* passwd = nullptr;
    int expire = -1;
    int locked = 0;
    if (s == 0) {
        passwd = sp.sp_pwdp;
        expire = static_cast<int>(sp.sp_expire);
        const long today = static_cast<long>(time(nullptr) / 86400);
        // Locked while fewer than sp_min days have passed since the last change: for a change on
        // day 19000 with minimum 7, on day 19003 the gap is 3 < 7, so 1.
        locked = (today - sp.sp_lstchg < sp.sp_min) ? 1 : 0;
    }
    return TENVUserAlloc(ppUser, pw.pw_name, passwd, pw.pw_uid, pw.pw_gid, pw.pw_gecos, pw.pw_dir, pw.pw_shell, expire,
                         locked, nullptr);
}

}  // namespace qvx::shares
