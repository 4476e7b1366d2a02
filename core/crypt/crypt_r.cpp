/*
 * Calls crypt_r from a library that is loaded only when first needed.
 */
#include "qvx/crypt_r.h"

#include <cerrno>

#include "qvx/lazy_library.h"

namespace qvx {

char* CryptR(const char* phrase, const char* setting, struct crypt_data* data)
{
    using Fn = char*(const char*, const char*, struct crypt_data*);
    // The lookup runs once per process, on the first call.
    static Fn* const cryptR = LoadLibraryFunction<Fn>("libcrypt.so.1", "crypt_r", "crypt");
    if (cryptR == nullptr) {
        // When the function cannot be found, callers get a null result with errno set to ENOSYS.
        errno = ENOSYS;
        return nullptr;
    }
    return cryptR(phrase, setting, data);
}

}  // namespace qvx
