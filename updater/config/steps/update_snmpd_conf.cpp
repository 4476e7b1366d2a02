#include <cerrno>
#include <cstdio>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/raii.h"
#include "updater/config.h"

// The read-only community the appliance's own tools use on the local host.
static const char kCommunityLine[] = "rocommunity qorm localhost";

int UpdateSnmpdConf(void)
{
    static const char kFile[] = "/usr/tenv/etc/snmpd.conf";
    char line[sizeof(kCommunityLine)];
    bool running = TLIBCFileCheckKeyValue(TLIBC_INFO_FILE, "runsnmpd", "yes", 0) == 1;
    // A running daemon keeps its configuration; it gains the line once, not
    // at every run of the step.
    if (running &&
        TLIBCFileGetLine(kFile, kCommunityLine, line, sizeof(line), TLIBC_FILE_PREFIX | TLIBC_FILE_SUFFIX) > 0) {
        return 0;
    }
    qvx::File fp(fopen(kFile, running ? "a" : "w"));
    if (!fp) {
        TLIBC_LOG_ERR("fail to open [%s]! errno=%d/%m", kFile, errno);
        return -1;
    }
    int n = running ? fprintf(fp.get(), "\n%s\n", kCommunityLine) : fprintf(fp.get(), "%s\n", kCommunityLine);
    if (n < 0 || fp.close() != 0) {
        TLIBC_LOG_ERR("fail to write [%s]! errno=%d/%m", kFile, errno);
        return -1;
    }
    return 0;
}
