#include <cstring>

#include "conf/conf_internal.h"
#include "core/conf.h"
#include "core/err.h"
#include "core/str.h"

int TLIBCFileLineKeyMatch(char* szLine, const char* szKey)
{
    if (szLine == nullptr || szKey == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), 0;
    }
    if (qvx::conf::IsComment(szLine)) {
        return 0;
    }
    char* cursor = szLine;
    char* key = TLIBCStrSepNonEmpty(&cursor, "=");
    if (key == nullptr) {
        return 0;
    }
    TLIBCStrTrimSpace(key, nullptr);
    return strcmp(key, szKey) == 0 ? 1 : 0;
}

namespace qvx::conf {

KeyMatcher::KeyMatcher(std::string_view key) : key_(key)
{
    // A key that begins with a blank, a quote or '=' is left to the full rule.
    quick_ = !key.empty() && !IsBlank(key[0]) && key[0] != '"' && key[0] != '=';
}

}  // namespace qvx::conf
