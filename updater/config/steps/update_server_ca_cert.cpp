#include <cerrno>
#include <cstdio>

#include "core/err.h"
#include "core/file.h"
#include "qvx/run.h"
#include "updater/config.h"

// Runs one fixed command line through the shell; a non-zero exit status is
// logged with the command.
static bool Shell(const char* cmd)
{
    if (qvx::ShellStatus(cmd) != 0) {
        TLIBC_LOG_ERR("%s failed.(errno:%d/%m)", cmd, errno);
        return false;
    }
    return true;
}

int UpdateServerCaCert(void)
{
    static const char kOld[] = "/usr/tenv/apache/conf/server-ca.crt";
    static const char kDir[] = "/usr/tenv/etc/ssl/ssl.intercrt";
    if (!TLIBCFileExist(kOld)) {
        return 0;
    }
    char cmd[4096];
    snprintf(cmd, sizeof(cmd), "/bin/mkdir -p %s", kDir);
    if (!Shell(cmd)) {
        return -1;
    }
    // cp and rm stay: every path they touch lies in /usr/tenv, where root alone writes.
    snprintf(cmd, sizeof(cmd), "/bin/cp %s '%s'", kOld, "/usr/tenv/etc/ssl/ssl.intercrt/server-ca.crt");
    if (!Shell(cmd)) {
        return -1;
    }
    // The copy is in place; a certificate left behind only costs room.
    qvx::ShellStatus("/bin/rm /usr/tenv/apache/conf/server-ca.crt");
    return 0;
}
