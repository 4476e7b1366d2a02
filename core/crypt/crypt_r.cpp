#include "qvx/crypt_r.h"

#include <cerrno>
#include <string>

#include "core/err.h"
#include "qvx/lazy_library.h"

namespace qvx {

char* CryptR(const char* phrase, const char* setting, struct crypt_data* data)
{
    using Fn = char*(const char*, const char*, struct crypt_data*);
    // Tried once: the library does not appear while the program runs.
    static Fn* const cryptR = []() -> Fn* {
        std::string why;
        void* lib = LoadLibrary("libcrypt.so.1", &why);
        Fn* fn = nullptr;
        if (lib == nullptr || !LoadFunction(lib, "crypt_r", &fn, &why)) {
            TLIBC_LOG_ERR("crypt is not available: %s", why.c_str());
            return nullptr;
        }
        return fn;
    }();
    if (cryptR == nullptr) {
        errno = ENOSYS;
        return nullptr;
    }
    return cryptR(phrase, setting, data);
}

}  // namespace qvx
