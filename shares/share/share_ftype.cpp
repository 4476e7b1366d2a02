/*
 * Converts between a guest-access kind and smb.conf's "guest ok"/"writeable" string pair using one
 * three-row table. Reading needs both strings to match a row exactly; writing takes the first row
 * whose bit is set in fType.
 */
#include <cstdio>
#include <cstring>

#include "core/err.h"
#include "shares/share.h"

namespace {

struct Pair {
    int fType;
    const char* guestOk;
    const char* writeable;
};

constexpr Pair kPairs[] = {
    {TENV_SHARE_GUEST_NONE, "no", "no"},
    {TENV_SHARE_GUEST_RW, "yes", "yes"},
    {TENV_SHARE_GUEST_RO, "yes", "no"},
};

}  // namespace

int ShareFTypeGetFromConf(const char* szGuestOk, const char* szWriteable, int* pfType)
{
    TLIBC_CHECK_ARG(nullptr != pfType, -1);
    // Null strings and different letter case ("Yes") match no row and end in the operation error.
    for (const Pair& p : kPairs) {
        if (szGuestOk != nullptr && szWriteable != nullptr && strcmp(szGuestOk, p.guestOk) == 0 &&
            strcmp(szWriteable, p.writeable) == 0) {
            *pfType = p.fType;
            return 0;
        }
    }
    return TLIBC_ERR_SET(TLIBC_ERR_OPERATION), -1;
}

int ShareFTypeSetToConf(int fType, char* szGuestOk, int cbGuestOk, char* szWriteable, int cbWriteable)
{
    TLIBC_CHECK_ARG(0 < fType && nullptr != szGuestOk && nullptr != szWriteable, -1);
    // Four bytes hold "yes" with its NUL, the longest value in the table.
    TLIBC_CHECK_ARG(4 <= cbGuestOk && 4 <= cbWriteable, -1);
    // The bits are tested from the most closed kind on.
    for (const Pair& p : kPairs) {
        // With several bits set, the earlier row wins: RW|RO writes "yes"/"yes". A positive fType
        // with no table bit gives NO_GUEST_KIND.
        if ((fType & p.fType) != 0) {
            snprintf(szGuestOk, static_cast<size_t>(cbGuestOk), "%s", p.guestOk);
            snprintf(szWriteable, static_cast<size_t>(cbWriteable), "%s", p.writeable);
            return 0;
        }
    }
    return TLIBC_ERR_SET(TENV_ERR_NO_GUEST_KIND), -1;
}
