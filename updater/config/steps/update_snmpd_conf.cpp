#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <string_view>

#include "core/conf.h"
#include "core/err.h"
#include "core/file.h"
#include "qvx/raii.h"
#include "qvx/rewrite.h"
#include "updater/config.h"

// The read-only community the appliance's own tools use on the local host.
static const char kCommunityLine[] = "rocommunity qorm localhost";

// 1 when a line of the file is the community line (its line end, CR LF
// included, and trailing blanks aside), 0 when none is, -1 when the file
// cannot be read. A line of any length is read whole.
static int HasCommunityLine(const char* file)
{
    if (!TLIBCFileExist(file)) {
        return 0;
    }
    qvx::conf::FileLines lines;
    if (!lines.Open(file)) {
        return -1;
    }
    while (lines.Next()) {
        std::string_view line = lines.view();
        while (!line.empty() &&
               (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.remove_suffix(1);
        }
        if (line == kCommunityLine) {
            return 1;
        }
    }
    return lines.Failed() ? -1 : 0;
}

int UpdateSnmpdConf(void)
{
    static const char kFile[] = "/usr/tenv/etc/snmpd.conf";
    bool running = TLIBCFileCheckKeyValue(TLIBC_INFO_FILE, "runsnmpd", "yes", 0) == 1;
    // A running daemon keeps its configuration; it gains the line once, not
    // at every run of the step.
    if (running) {
        const int has = HasCommunityLine(kFile);
        if (has != 0) {
            if (has < 0) {
                TLIBC_LOG_ERR("fail to read [%s]! errno=%d/%m", kFile, errno);
            }
            return has < 0 ? -1 : 0;
        }
    }
    // A file made here is 0644 whatever the umask; one there keeps its mode.
    const bool made = access(kFile, F_OK) != 0;
    qvx::File fp(fopen(kFile, running ? "a" : "w"));
    if (!fp || (made && fchmod(fileno(fp.get()), 0644) != 0)) {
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
