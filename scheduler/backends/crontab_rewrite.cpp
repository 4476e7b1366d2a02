/*
 * Rewrites the crontab through a conf::Rewrite. Existing lines are copied to the output, and lines
 * the drop callback matches are removed. The put callback then appends new lines, and the result
 * is committed. A missing crontab is started empty only when makeMissing is set; otherwise the
 * call fails with the stat error.
 */
#include "backends_internal.h"
#include "core/err.h"
#include "services/crontab.h"

namespace qvx::sched {

int CrontabRewrite(bool makeMissing, const std::function<bool(std::string_view)>& drop,
                   const std::function<bool(conf::Writer&)>& put)
{
    conf::Rewrite rw;
    if (rw.Open(TENV_CRONTAB) != 0) {
        if (!rw.Absent()) {
            return -1;
        }
        if (!makeMissing) {
            return TLIBC_ERR_SET(TLIBC_ERR_STAT), -1;
        }
    }
    if (rw.Begin() != 0) {
        return -1;
    }
    conf::LineSource& in = rw.in();
    conf::Writer& out = rw.out();
    bool lastHasNewline = true;
    if (!rw.Absent()) {
        in.CopyTo(&out);
        while (in.Next()) {
            const std::string_view line = in.view();
            if (drop(line)) {
                in.Drop();
                continue;
            }
            // Only kept lines set this flag, so a dropped last line does not decide whether a
            // newline is added.
            lastHasNewline = line.back() == '\n';
        }
        in.CopyRest();
        if (in.Failed()) {
            return rw.Commit(TLIBC_ERR_READ);
        }
    }
    // A last line without its newline would take the first new line in.
    if (!lastHasNewline) {
        out.Put('\n');
    }
    if (!put(out)) {
        return -1;
    }
    return rw.Commit(TLIBC_ERR_READ);
}

}  // namespace qvx::sched
