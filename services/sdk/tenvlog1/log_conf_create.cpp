/*
 * Writes the event-log settings file afresh, with a path and a 65536 size limit for each of seven
 * logs. The new text goes into a temporary copy, which is then renamed over the old file.
 */
#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "core/err.h"
#include "qvx/io.h"
#include "qvx/rewrite.h"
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
    std::string text;
    for (const auto& line : kLines) {
        // Each line is the key, a tab, '=', a tab, then the value in double quotes, e.g.
        // syslogfile\t=\t"/var/log/tenvsys.log".
        text.append(line[0]).append("\t=\t\"").append(line[1]).append("\"\n");
    }
    // Replaced whole, never cut in place: a kill or a full /etc leaves the
    // old file or the new one. Its mode goes on the copy, whatever the umask.
    qvx::conf::TempCopy tmp;
    if (tmp.Make(TENV_LOG_CONF, 0600) != 0) {
        syslog(LOG_ERR, "open file lock failed");
        return -1;
    }
    if (fchmod(tmp.fd(), 0600) != 0 || !qvx::WriteAll(tmp.fd(), text.data(), text.size()) || fsync(tmp.fd()) != 0) {
        TLIBC_LOG_ERR("writing %s failed, errno=%d/%m", tmp.name().c_str(), errno);
        // On this failure the copy is never renamed, so the old file stays in use.
        return TLIBC_ERR_SET(TLIBC_ERR_WRITE), -1;
    }
    // The rename comes only after fsync, so the name never points at a file whose bytes have not
    // reached the disk.
    if (rename(tmp.name().c_str(), TENV_LOG_CONF) != 0) {
        TLIBC_LOG_ERR("rename(%s, %s) failed, errno=%d/%m", tmp.name().c_str(), TENV_LOG_CONF, errno);
        return TLIBC_ERR_SET(TLIBC_ERR_RENAME), -1;
    }
    tmp.Forget();
    tmp.Close();
    tmp.SyncDir(TENV_LOG_CONF);
    return 0;
}
