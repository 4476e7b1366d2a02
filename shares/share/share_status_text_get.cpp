/*
 * Writes a status word for share flags. It is "normal" when the low four bits are clear, "encrypt"
 * or "decrypt" when the unlocked bit is set (chosen by whether the encryption field equals the
 * locked value), and "other" otherwise.
 */
#include <cstdio>

#include "core/err.h"
#include "shares/share.h"

int TENVShareStatusTextGet(unsigned flags, char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(nullptr != szBuf && 32 <= cbBuf, -1);
    const char* text = "other";
    if ((flags & 0xF) == 0) {
        text = "normal";
    } else if ((flags & TENV_SHARE_ENC_UNLOCKED) != 0) {
        text = (flags & TENV_SHARE_ENC_MASK) == TENV_SHARE_ENC_LOCKED ? "encrypt" : "decrypt";
    }
    snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", text);
    return 0;
}
