#include <cstdio>
#include <string_view>

#include "core/err.h"
#include "qvx/rewrite.h"
#include "qvx/run.h"
#include "updater/config.h"

// Keeps the lines of "/etc/crontab" that grep does not match. grep writes
// into a private copy beside the crontab, which replaces it only when grep
// read the whole file: status 0, or 1 when every line matched. A missing
// crontab, a grep error or a signal leave the crontab as it was.
static void RemoveCrontabLines(const char* pattern, const char* grepFailed, const char* moveFailed)
{
    static const char kCrontab[] = "/etc/crontab";
    qvx::conf::Rewrite rw;
    if (rw.Open(kCrontab, false) != 0 || rw.Begin() != 0) {
        TLIBC_LOG_ERR("%s", grepFailed);
        return;
    }
    qvx::conf::Writer& out = rw.out();
    qvx::RunOptions opt;
    opt.onLine = [&out](std::string_view line) {
        out.Write(line);
        out.Put('\n');
    };
    qvx::RunResult r = qvx::Run(qvx::Program({"/bin/grep", "-v", pattern, kCrontab}), opt);
    if (r.ExitCode() != 0 && r.ExitCode() != 1) {
        TLIBC_LOG_ERR("%s", grepFailed);
        return;
    }
    if (rw.Commit(TLIBC_ERR_READ) != 0) {
        TLIBC_LOG_ERR("%s", moveFailed);
    }
}

int UpdateCrondConf(void)
{
    RemoveCrontabLines("vacuumdb", "Failed to remove vacuumdb from crontab.",
                       "Failed to remove vacuumdb from crontab.");
    RemoveCrontabLines("/bin/rm -f /var/log/\\*.html", "Failed to remove \"rm -f /var/log/\\*.html\" from crontab.",
                       "Failed to remove \"rm -f /var/log/*.html\" from crontab.");
    TLIBC_LOG_ERR("%s", "UpdateCrondConf");
    return 0;
}
