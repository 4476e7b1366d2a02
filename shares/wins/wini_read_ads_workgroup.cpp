/*
 * Reads the domain's NetBIOS name back from the workgroup file, which WINIWorkgroup writes as one
 * "Workgroup: NAME" line. The name is the text after the first blank of the first line, without
 * its line end, copied into szBuf whole or not at all.
 */
#include <cstring>
#include <string_view>
#include <syslog.h>

#include "core/err.h"
#include "qvx/raii.h"
#include "shares/win.h"
#include "wins_internal.h"

int WINIReadADSWorkgroup(char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(szBuf != nullptr && cbBuf > 0, -1);
    memset(szBuf, 0, static_cast<size_t>(cbBuf));
    qvx::File fp(fopen(TENV_WIN_WORKGROUP_FILE, "re"));
    if (!fp) {
        syslog(LOG_ERR, "can't open workgroup file (2)\n");
        return TLIBC_ERR_SET(TLIBC_ERR_OPERATION), -1;
    }
    char line[1024] = {};
    // fgets takes at most 1023 bytes, so a longer line is cut here and has no line end to remove.
    if (fgets(line, sizeof(line), fp.get()) == nullptr || line[0] == '\0') {
        syslog(LOG_ERR, "%s(%d) can't get workgroup information\n", __func__, __LINE__);
        return TLIBC_ERR_SET(TLIBC_ERR_OPERATION), -1;
    }
    // The first blank ends the label: "Workgroup: CORP\n" gives "CORP", and any later blanks stay
    // in the name.
    const char* blank = strchr(line, ' ');
    if (blank == nullptr) {
        syslog(LOG_ERR, "%s(%d) get workgroup fail\n", __func__, __LINE__);
        return TLIBC_ERR_SET(TLIBC_ERR_OPERATION), -1;
    }
    std::string_view name(blank + 1);
    // The line end goes, where there is one: a last line without it keeps
    // its last letter.
    if (!name.empty() && name.back() == '\n') {
        name.remove_suffix(1);
    }
    // A line that ends right after its blank gives an empty name, which is refused.
    if (name.empty()) {
        syslog(LOG_ERR, "can't get workgroup name from file (1)\n");
        return TLIBC_ERR_SET(TLIBC_ERR_OPERATION), -1;
    }
    return qvx::shares::CopyValue(name, szBuf, cbBuf, "workgroup name");
}
