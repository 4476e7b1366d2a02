// The one check of the keys every editor writes.
#include "conf/conf_internal.h"
#include "core/err.h"

namespace qvx::conf {

bool IsPlainKey(std::string_view key)
{
    if (key.empty() || !ReadsBackBare(key) || key.find_first_of("=\r\n") != std::string_view::npos ||
        key.front() == '#' || key.front() == ';' || key.front() == '[') {
        return false;
    }
    // Blanks alone: the trim leaves TAB, LF, CR and SPACE only, any other
    // white space makes a key no one can see either.
    return key.find_first_not_of(" \t\n\v\f\r") != std::string_view::npos;
}

int RefuseUnwritable(const TLIBSZHASH* pairs, bool emptyKeysSkipped)
{
    int rc = ForEachPair(pairs, [emptyKeysSkipped](const char* k, const char* v) {
        if ((k[0] == '\0' && emptyKeysSkipped) || IsPlainKey(k)) {
            return HasLineBreak(v) ? 1 : 0;
        }
        return 1;
    });
    if (rc > 0) {
        TLIBC_LOG_ERR("a key is no plain key, or a value holds a line break");
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
    }
    return rc == 0 ? 0 : -1;
}

}  // namespace qvx::conf
