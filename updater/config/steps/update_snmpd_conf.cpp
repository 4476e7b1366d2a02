#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <string_view>

#include "core/conf.h"
#include "core/err.h"
#include "core/file.h"
#include "qvx/raii.h"
#include "qvx/replace_file.h"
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
    // The step runs again at every boot after the update. The line is this
    // step's own, so a file that holds it was made or extended here already:
    // what it holds now is the user's (a running daemon's configuration, or
    // one written with the daemon off), and it stays as it is.
    const int has = HasCommunityLine(kFile);
    if (has != 0) {
        if (has < 0) {
            TLIBC_LOG_ERR("fail to read [%s]! errno=%d/%m", kFile, errno);
        }
        return has < 0 ? -1 : 0;
    }
    if (!running) {
        // Replaced whole: a boot cut short part-way leaves the old file.
        if (qvx::ReplaceFile(kFile, std::string(kCommunityLine) + "\n") != 0) {
            TLIBC_LOG_ERR("fail to open [%s]! errno=%d/%m", kFile, errno);
            return -1;
        }
        return 0;
    }
    // A file made here is 0644 whatever the umask; one there keeps its mode.
    const bool made = access(kFile, F_OK) != 0;
    qvx::File fp(fopen(kFile, "a"));
    if (!fp || (made && fchmod(fileno(fp.get()), 0644) != 0)) {
        TLIBC_LOG_ERR("fail to open [%s]! errno=%d/%m", kFile, errno);
        return -1;
    }
    if (fprintf(fp.get(), "\n%s\n", kCommunityLine) < 0 || fp.close() != 0) {
        TLIBC_LOG_ERR("fail to write [%s]! errno=%d/%m", kFile, errno);
        return -1;
    }
    return 0;
}
