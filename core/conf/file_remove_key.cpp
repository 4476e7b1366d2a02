#include "conf/conf_internal.h"
#include "core/conf.h"
#include "core/err.h"

int TLIBCFileRemoveKey(const char* szFile, const char* szKey)
{
    TLIBC_CHECK_ARG(szFile != nullptr && szKey != nullptr, -1);
    qvx::conf::Rewrite rw;
    if (rw.Open(szFile, false) != 0 || rw.Begin() != 0) {
        return -1;
    }
    const qvx::conf::KeyMatcher match(szKey);
    int removed = 0;
    qvx::conf::LineSource& lines = rw.in();
    lines.CopyTo(&rw.out());
    while (lines.Next()) {
        if (match.IsKeyLine(lines.view())) {
            lines.Drop();
            removed++;
        }
    }
    lines.CopyRest();
    if (removed == 0 && !lines.Failed()) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND), 0;
    }
    return rw.Commit(TLIBC_ERR_WRITE) == 0 ? removed : -1;
}
