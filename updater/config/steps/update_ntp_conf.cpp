#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/file_lock.h"
#include "qvx/line_value.h"
#include "qvx/rewrite.h"
#include "qvx/store_lock.h"
#include "services/crontab.h"
#include "services/time.h"
#include "step_log.h"
#include "updater/config.h"

namespace {

constexpr const char* kPool = "/etc/ntp.conf.pool";
constexpr const char* kNtpdate = "/usr/sbin/ntpdate";

// The one server line to keep: the preferred one, else the first server made
// preferred, else the local clock. False when a line could not be read whole.
// A file written with CR LF line ends gives its lines with the CR: cut, so
// that the chosen line is the server line itself.
bool ChoosePreferred(char (&chosen)[128])
{
    int rc = TLIBCFileGetLine(TENV_NTP_CONF, "prefer", chosen, sizeof(chosen), 0);
    if (rc < 0) {
        STEP_LOG_ERR_STATE("Failed to get prefer line in /etc/ntp.conf.");
        return false;
    }
    if (rc > 0) {
        qvx::CutCr(chosen);
        return true;
    }
    char server[128] = "";
    rc = TLIBCFileGetLine(TENV_NTP_CONF, "server", server, sizeof(server), 0);
    if (rc < 0) {
        STEP_LOG_ERR_STATE("Failed to get server line in /etc/ntp.conf.");
        return false;
    }
    if (rc == 0) {
        snprintf(chosen, sizeof(chosen), "%s", "server 127.127.1.0 prefer");
        return true;
    }
    qvx::CutCr(server);
    // A cut line would name another server: keep the file as it is instead.
    if (snprintf(chosen, sizeof(chosen), "%s prefer", server) >= static_cast<int>(sizeof(chosen))) {
        TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL);
        STEP_LOG_ERR_STATE("Failed to get server line in /etc/ntp.conf.");
        return false;
    }
    return true;
}

// Every server line but the chosen one goes, in one rewrite, so that the
// servers are never gone without the chosen one in their place. The chosen
// line stays where it stands (another source marked "prefer", such as a
// peer, is no line to write it over: that would lose the peer, and a second
// run would move the server); a line made for it follows the others. A line
// that could not be written is refused before anything changes.
void KeepOnlyChosen(const char* chosen)
{
    if (qvx::HasLineEnd(chosen)) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        STEP_LOG_ERR_STATE("Failed to insert prefer server in /etc/ntp.conf.");
        return;
    }
    qvx::conf::Rewrite rw;
    if (rw.Open(TENV_NTP_CONF) != 0 || rw.Begin() != 0) {
        STEP_LOG_ERR_STATE("Failed to remove server line in /etc/ntp.conf.");
        return;
    }
    qvx::conf::LineSource& lines = rw.in();
    qvx::conf::Writer& out = rw.out();
    lines.CopyTo(&out);
    bool placed = false;
    bool lastHasNewline = true;
    const std::string_view want(chosen);
    while (lines.Next()) {
        char* line = lines.CString();
        std::string_view text(line, lines.size());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.remove_suffix(1);
        }
        if (!placed && text == want) {
            lines.Drop();
            out.Write(chosen, strlen(chosen));
            out.Put('\n');
            placed = true;
            continue;
        }
        if (TLIBCFileLineMatch(line, "server", 0) == 1) {
            lines.Drop();
            continue;
        }
        lastHasNewline = line[lines.size() - 1] == '\n';
    }
    lines.CopyRest();
    if (!placed) {
        if (!lastHasNewline) {
            out.Put('\n');
        }
        out.Write(chosen, strlen(chosen));
        out.Put('\n');
    }
    if (rw.Commit(TLIBC_ERR_READ) != 0) {
        STEP_LOG_ERR_STATE("Failed to remove server line in /etc/ntp.conf.");
    }
}

// Every ntpdate line goes: the crontab update takes one line a call, and a
// crontab edited by hand or by an older system may hold more, each of which
// cron would go on running. The lines go under the crontab's lock, which
// the update joins.
void RemoveNtpdateLines()
{
    qvx::FileLockHold lock(qvx::kCrontabLock, qvx::kCrontabLockSeconds);
    int rc = lock.ok() ? 1 : -1;
    while (rc > 0) {
        rc = TLIBCFileSetLine(TENV_CRONTAB, kNtpdate, nullptr, 0);
    }
    if (rc < 0 || TENVCrontabUpdate(kNtpdate, nullptr, 0) < 0) {
        STEP_LOG_ERR_STATE("Failed to remove ntpdate in /etc/crontab.");
    }
}

}  // namespace

int UpdateNtpConf(void)
{
    RemoveNtpdateLines();
    // After the crontab's lock, the file's own for every change below; the
    // updates of single lines join it.
    qvx::StoreLock lock(qvx::services::kNtpStore);
    if (!lock.ok()) {
        STEP_LOG_ERR_STATE("Failed to lock /etc/ntp.conf.");
        return 0;
    }
    struct stat st {};
    if (stat(TENV_NTP_CONF, &st) != 0 || !S_ISREG(st.st_mode)) {
        return 0;
    }
    if (TENVNtpConfUpdate("logfile", nullptr) < 0) {
        STEP_LOG_ERR_STATE("Failed to remove logfile in /etc/ntp.conf.");
    }
    if (TENVNtpConfUpdate("fudge", nullptr) < 0) {
        STEP_LOG_ERR_STATE("Failed to remove fudge in /etc/ntp.conf.");
    }
    if (TENVNtpConfUpdate("driftfile", nullptr) < 0) {
        STEP_LOG_ERR_STATE("Failed to remove driftfile in /etc/ntp.conf.");
    }
    // The include line goes before a server is chosen: its removal takes
    // every line holding its text, and must not take the one written back.
    if (TENVNtpConfUpdate("includefile /etc/ntp.conf.pool", nullptr) == 0) {
        unlink(kPool);
    } else {
        TLIBC_LOG_ERR("Failed to remove includefile /etc/ntp.conf.pool");
    }
    // Without a line to put back, removing the servers would leave the
    // daemon none at all.
    char chosen[128] = "";
    if (ChoosePreferred(chosen)) {
        KeepOnlyChosen(chosen);
    }
    return 0;
}
