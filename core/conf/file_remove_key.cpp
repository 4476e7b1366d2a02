#include "conf/conf_internal.h"
#include "core/conf.h"
#include "core/err.h"

int TLIBCFileRemoveKey(const char* szFile, const char* szKey)
{
    TLIBC_CHECK_ARG(szFile != nullptr && szKey != nullptr, -1);
    qvx::conf::Rewrite rw;
    if (rw.Open(szFile, false) != 0) {
        return -1;
    }
    // A file without the key costs one read: callers remove keys that are
    // long gone at every boot, and the copy would be made and thrown away.
    const qvx::conf::KeyMatcher match(szKey);
    qvx::conf::LineSource& lines = rw.in();
    bool found = false;
    while (!found && lines.Next()) {
        found = match.IsKeyLine(lines.view());
    }
    if (lines.Failed()) {
        return rw.Commit(TLIBC_ERR_WRITE);
    }
    if (!found) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND), 0;
    }
    if (!lines.Rewind()) {
        return TLIBC_ERR_SET(TLIBC_ERR_READ), -1;
    }
    if (rw.Begin() != 0) {
        return -1;
    }
    int removed = 0;
    lines.CopyTo(&rw.out());
    while (lines.Next()) {
        if (match.IsKeyLine(lines.view())) {
            lines.Drop();
            removed++;
        }
    }
    lines.CopyRest();
    return rw.Commit(TLIBC_ERR_WRITE) == 0 ? removed : -1;
}
