#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "core/conf.h"
#include "core/err.h"
#include "services/crontab.h"
#include "services/time.h"
#include "step_log.h"
#include "updater/config.h"

namespace {

constexpr const char* kPool = "/etc/ntp.conf.pool";

// The one server line to keep: the preferred one, else the first server made
// preferred, else the local clock. False when a line could not be read whole.
bool ChoosePreferred(char (&chosen)[128])
{
    int rc = TLIBCFileGetLine(TENV_NTP_CONF, "prefer", chosen, sizeof(chosen), 0);
    if (rc < 0) {
        STEP_LOG_ERR_STATE("Failed to get prefer line in /etc/ntp.conf.");
        return false;
    }
    if (rc > 0) {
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
    // A cut line would name another server: keep the file as it is instead.
    if (snprintf(chosen, sizeof(chosen), "%s prefer", server) >= static_cast<int>(sizeof(chosen))) {
        TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL);
        STEP_LOG_ERR_STATE("Failed to get server line in /etc/ntp.conf.");
        return false;
    }
    return true;
}

}  // namespace

int UpdateNtpConf(void)
{
    if (TENVCrontabUpdate("/usr/sbin/ntpdate", nullptr, 0) < 0) {
        STEP_LOG_ERR_STATE("Failed to remove ntpdate in /etc/crontab.");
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
        for (;;) {
            int rc = TLIBCFileSetLine(TENV_NTP_CONF, "server", nullptr, 0);
            if (rc < 0) {
                STEP_LOG_ERR_STATE("Failed to remove server line in /etc/ntp.conf.");
            }
            if (rc <= 0) {
                break;
            }
        }
        if (TENVNtpConfUpdate("prefer", chosen) < 0) {
            STEP_LOG_ERR_STATE("Failed to insert prefer server in /etc/ntp.conf.");
        }
    }
    return 0;
}
