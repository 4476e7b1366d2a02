#include <syslog.h>

#include <string>

#include "core/err.h"
#include "qvx/lazy_library.h"
#include "unicode_internal.h"

// ICU's headers rename every function with the version suffix
// ("ucol_open" is "ucol_open_72"); the string of the expanded name is the
// symbol to look up.
#define QVX_ICU_NAME2(fn) #fn
#define QVX_ICU_NAME(fn) QVX_ICU_NAME2(fn)

namespace qvx::unicode {

namespace {

bool LoadAll(Icu* icu, std::string* why)
{
    void* uc = LoadLibrary("libicuuc.so." U_ICU_VERSION_SHORT, why);
    void* i18n = uc != nullptr ? LoadLibrary("libicui18n.so." U_ICU_VERSION_SHORT, why) : nullptr;
    return i18n != nullptr && LoadFunction(uc, QVX_ICU_NAME(u_errorName), &icu->errorName, why) &&
           LoadFunction(uc, QVX_ICU_NAME(u_strFromUTF8), &icu->strFromUTF8, why) &&
           LoadFunction(uc, QVX_ICU_NAME(u_strToUTF8), &icu->strToUTF8, why) &&
           LoadFunction(uc, QVX_ICU_NAME(u_strToUpper), &icu->strToUpper, why) &&
           LoadFunction(uc, QVX_ICU_NAME(u_strToLower), &icu->strToLower, why) &&
           LoadFunction(uc, QVX_ICU_NAME(u_countChar32), &icu->countChar32, why) &&
           LoadFunction(i18n, QVX_ICU_NAME(ucol_open), &icu->colOpen, why) &&
           LoadFunction(i18n, QVX_ICU_NAME(ucol_strcoll), &icu->colStrcoll, why);
}

}  // namespace

const Icu* LoadIcu()
{
    // Tried once, even when threads collate side by side: the libraries do
    // not appear while the program runs.
    static const Icu* const loaded = []() -> const Icu* {
        static Icu icu;
        std::string why;
        if (LoadAll(&icu, &why)) {
            return &icu;
        }
        TLIBC_LOG_ERR("ICU %s is not available: %s", U_ICU_VERSION_SHORT, why.c_str());
        return nullptr;
    }();
    if (loaded == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
    }
    return loaded;
}

}  // namespace qvx::unicode
