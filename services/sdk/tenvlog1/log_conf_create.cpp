#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <syslog.h>
#include <unistd.h>

#include "core/err.h"
#include "sdk/tenvlog1/tenvlog1_internal.h"

int TENVLogConfCreate(void)
{
    static const char* const kLines[][2] = {
        {"syslogfile", "/var/log/tenvsys.log"},       {"syslogfilesize_MAX", "65536"},
        {"manlogfile", "/var/log/tenvman1.log"},      {"manlogfilesize_MAX", "65536"},
        {"connlogfile", "/var/log/tenvconn.log"},     {"connlogfilesize_MAX", "65536"},
        {"bkplogfile", "/var/log/tenvbackup.log"},    {"bkplogfilesize_MAX", "65536"},
        {"copylogfile", "/var/log/tenvcopy.log"},     {"copylogfilesize_MAX", "65536"},
        {"netbkplogfile", "/var/log/tenvnetbkp.log"}, {"netbkplogfilesize_MAX", "65536"},
        {"surlogfile", "/var/log/tenvsur.log"},       {"surlogfilesize_MAX", "65536"},
    };
    qvx::Fd fd = qvx::eventlog::OpenWithRetries(TENV_LOG_CONF, O_RDWR | O_CREAT);
    if (!fd) {
        syslog(LOG_ERR, "open file lock failed");
        return -1;
    }
    qvx::File fp(fdopen(fd.get(), "r+"));
    if (!fp) {
        syslog(LOG_ERR, "Failed to transfer file description into fd");
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    fd.release();
    int tries = 1;
    while (flock(fileno(fp.get()), LOCK_EX | LOCK_NB) != 0) {
        if (tries++ >= qvx::eventlog::kLockTries) {
            syslog(LOG_ERR, "log file lock failed");
            TLIBC_ERR_SET(TLIBC_ERR_LOCK);
            return -1;
        }
        qvx::eventlog::PauseBeforeRetry();
    }
    bool ok = ftruncate(fileno(fp.get()), 0) == 0;
    for (const auto& line : kLines) {
        ok = ok && fprintf(fp.get(), "%s\t=\t\"%s\"\n", line[0], line[1]) > 0;
    }
    ok = fflush(fp.get()) == 0 && ok;
    flock(fileno(fp.get()), LOCK_UN);
    if (fp.close() != 0 || !ok) {
        TLIBC_ERR_SET(TLIBC_ERR_WRITE);
        return -1;
    }
    return 0;
}
