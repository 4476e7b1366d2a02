#include <regex.h>

#include <cstdio>

#include "core/err.h"
#include "qvx/file_lock.h"
#include "qvx/rewrite.h"
#include "updater/config.h"

namespace {

// A basic regular expression, as grep reads its pattern.
class Pattern {
public:
    explicit Pattern(const char* text) : ok_(regcomp(&re_, text, REG_NOSUB) == 0) {}
    ~Pattern()
    {
        if (ok_) {
            regfree(&re_);
        }
    }
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;
    bool ok() const { return ok_; }
    // Whether the line, less its newline, holds a match. The newline is cut
    // for the match only: the copy of the file takes the line as it was.
    bool In(qvx::conf::LineSource& lines) const
    {
        char* line = lines.CString();
        char* nl = lines.size() > 0 && line[lines.size() - 1] == '\n' ? line + lines.size() - 1 : nullptr;
        if (nl != nullptr) {
            *nl = '\0';
        }
        const bool match = regexec(&re_, line, 0, nullptr, 0) == 0;
        if (nl != nullptr) {
            *nl = '\n';
        }
        return match;
    }

private:
    regex_t re_{};
    bool ok_;
};

}  // namespace

// Drops the lines of "/etc/crontab" that match pattern, as "grep -v" would,
// but in this process: this step runs at every boot, where two child
// programs cost more than the rest of the event together. A crontab with no
// such line is left as it is (nothing written to flash); one that cannot be
// read to its end, or is missing, is not touched.
static void RemoveCrontabLines(const char* pattern, const char* readFailed, const char* writeFailed)
{
    static const char kCrontab[] = "/etc/crontab";
    Pattern re(pattern);
    qvx::FileLockHold lock(qvx::kCrontabLock, qvx::kCrontabLockSeconds);
    qvx::conf::Rewrite rw;
    if (!re.ok() || !lock.ok() || rw.Open(kCrontab, false) != 0) {
        TLIBC_LOG_ERR("%s", readFailed);
        return;
    }
    qvx::conf::LineSource& lines = rw.in();
    bool found = false;
    while (!found && lines.Next()) {
        found = re.In(lines);
    }
    if (lines.Failed()) {
        TLIBC_LOG_ERR("%s", readFailed);
        return;
    }
    if (!found) {
        return;
    }
    if (!lines.Rewind() || rw.Begin() != 0) {
        TLIBC_LOG_ERR("%s", writeFailed);
        return;
    }
    lines.CopyTo(&rw.out());
    while (lines.Next()) {
        if (re.In(lines)) {
            lines.Drop();
        }
    }
    lines.CopyRest();
    if (lines.Failed()) {
        TLIBC_LOG_ERR("%s", readFailed);
        return;
    }
    if (rw.Commit(0) != 0) {
        TLIBC_LOG_ERR("%s", writeFailed);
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
