/*
 * Checks outSize against need before allocating len+1 zeroed bytes. Either failure sets its error
 * code and returns an empty holder.
 */
#include <cstdlib>

#include "core/err.h"
#include "crypt/scrambler.h"

namespace qvx {

Malloced<char> CryptSzScratch(size_t len, size_t outSize, size_t need)
{
    if (outSize < need) {
        TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL);
        return nullptr;
    }
    Malloced<char> scratch(static_cast<char*>(calloc(len + 1, 1)));
    if (!scratch) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
    }
    return scratch;
}

}  // namespace qvx
