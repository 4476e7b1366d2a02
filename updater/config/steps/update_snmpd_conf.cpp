#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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

// What the file holds of the community line: a whole line of it (its line
// end, CR LF included, and trailing blanks aside), or a last line with no line
// end that is a proper start of it, as an append cut short leaves it.
enum class Community { kNone, kWhole, kTorn, kUnreadable };

static bool TornStart(std::string_view line)
{
    const std::string_view whole(kCommunityLine);
    return !line.empty() && line.back() != '\n' && line.size() < whole.size() && whole.substr(0, line.size()) == line;
}

// A line of any length is read whole.
static Community FindCommunityLine(const char* file)
{
    if (!TLIBCFileExist(file)) {
        return Community::kNone;
    }
    qvx::conf::FileLines lines;
    if (!lines.Open(file)) {
        return Community::kUnreadable;
    }
    bool torn = false;
    while (lines.Next()) {
        std::string_view line = lines.view();
        torn = TornStart(line);
        while (!line.empty() &&
               (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.remove_suffix(1);
        }
        if (line == kCommunityLine) {
            return Community::kWhole;
        }
    }
    return lines.Failed() ? Community::kUnreadable : torn ? Community::kTorn : Community::kNone;
}

// The torn last line made the whole line in one replacement of the file: a
// cut leaves it torn, and the next run mends it again. Nothing follows it, so
// it never stays as a community of its own (a prefix such as "rocommunity q"
// is open to every host).
static int MendTornLine(const char* file)
{
    qvx::conf::Rewrite rw;
    if (rw.Open(file) != 0 || rw.Begin() != 0) {
        return -1;
    }
    qvx::conf::LineSource& in = rw.in();
    in.CopyTo(&rw.out());
    while (in.Next()) {
        if (in.view().back() != '\n') {
            in.Drop();
        }
    }
    in.CopyRest();
    rw.out().Write(std::string_view(kCommunityLine));
    rw.out().Put('\n');
    return rw.Commit(TLIBC_ERR_READ);
}

int UpdateSnmpdConf(void)
{
    static const char kFile[] = "/usr/tenv/etc/snmpd.conf";
    bool running = TLIBCFileCheckKeyValue(TLIBC_INFO_FILE, "runsnmpd", "yes", 0) == 1;
    // The step runs again at every boot after the update. The line is this
    // step's own, so a file that holds it was made or extended here already:
    // what it holds now is the user's (a running daemon's configuration, or
    // one written with the daemon off), and it stays as it is.
    const Community has = FindCommunityLine(kFile);
    if (has == Community::kWhole || has == Community::kUnreadable) {
        if (has == Community::kUnreadable) {
            TLIBC_LOG_ERR("fail to read [%s]! errno=%d/%m", kFile, errno);
        }
        return has == Community::kUnreadable ? -1 : 0;
    }
    if (!running) {
        // Replaced whole: a boot cut short part-way leaves the old file.
        if (qvx::ReplaceFile(kFile, std::string(kCommunityLine) + "\n") != 0) {
            TLIBC_LOG_ERR("fail to open [%s]! errno=%d/%m", kFile, errno);
            return -1;
        }
        return 0;
    }
    if (has == Community::kTorn) {
        if (MendTornLine(kFile) != 0) {
            TLIBC_LOG_ERR("fail to write [%s]! errno=%d/%m", kFile, errno);
            return -1;
        }
        return 0;
    }
    // A file made here is 0644 whatever the umask; one there keeps its mode.
    const bool made = access(kFile, F_OK) != 0;
    qvx::Fd fd(open(kFile, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!fd || (made && fchmod(fd.get(), 0644) != 0)) {
        TLIBC_LOG_ERR("fail to open [%s]! errno=%d/%m", kFile, errno);
        return -1;
    }
    // The line stands whole or the file is cut back to what it was: a full
    // volume must leave no part of it (a start of it is a wider community).
    if (qvx::conf::AppendInPlace(fd.get(), kFile, false, [](qvx::conf::Writer& out) {
            out.Put('\n');
            out.Write(std::string_view(kCommunityLine));
            out.Put('\n');
            return 0;
        }) != 1) {
        TLIBC_LOG_ERR("fail to write [%s]! errno=%d/%m", kFile, errno);
        return -1;
    }
    return 0;
}
