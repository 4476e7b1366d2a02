#include <cstdlib>

#include "core/err.h"
#include "crypt/scrambler.h"

namespace qvx {

std::unique_ptr<char, FreeDeleter> CryptSzScratch(size_t len, size_t outSize, size_t need)
{
    if (outSize < need) {
        TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL);
        return nullptr;
    }
    std::unique_ptr<char, FreeDeleter> scratch(static_cast<char*>(calloc(len + 1, 1)));
    if (!scratch) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
    }
    return scratch;
}

}  // namespace qvx
