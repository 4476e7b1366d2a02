/*
 * Splits strings on any of a set of delimiter bytes with strsep. The cursor form skips empty
 * fields in place. The list forms split a private copy and push each field onto an existing
 * TLIBSZLIST, keeping or dropping empty fields.
 */
#include <cstdlib>
#include <cstring>

#include "core/err.h"
#include "qvx/raii.h"
#include "core/str.h"

char* TLIBCStrSepNonEmpty(char** cursor, const char* delims)
{
    if (cursor == nullptr || delims == nullptr) {
        return nullptr;
    }
    char* tok;
    // Empty tokens come from adjacent delimiters or from one at either end: "a,,b" yields "a",
    // then "b".
    while ((tok = strsep(cursor, delims)) != nullptr) {
        if (tok[0] != '\0') {
            return tok;
        }
    }
    return nullptr;
}

static int Split(const char* text, const char* delims, TLIBSZLIST** list, bool keepEmpty)
{
    // *list must already exist, because fields are appended to it.
    TLIBC_CHECK_ARG(text != nullptr && delims != nullptr && list != nullptr && *list != nullptr, -1);
    qvx::Malloced<char> copy(strdup(text));
    if (!copy) {
        TLIBC_LOG_ERR("strdup failed");
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return -1;
    }
    int n = 0;
    char* cursor = copy.get();
    char* tok;
    while ((tok = strsep(&cursor, delims)) != nullptr) {
        if (tok[0] == '\0' && !keepEmpty) {
            continue;
        }
        if (TLIBCSzListPush(list, tok) < 0) {
            // Fields pushed before a failure stay in the list.
            return -1;
        }
        ++n;
    }
    // Returns the number pushed: for "a,,b", TLIBCStrSep gives 3 and TLIBCStrTok gives 2.
    return n;
}

int TLIBCStrSep(const char* text, const char* delims, TLIBSZLIST** list) { return Split(text, delims, list, true); }

int TLIBCStrTok(const char* text, const char* delims, TLIBSZLIST** list) { return Split(text, delims, list, false); }
