#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/err.h"
#include "qvx/rewrite.h"
#include "updater/config.h"

// An entry of a system account: after leading blanks the line is no comment
// and, behind its first ':', holds a decimal uid below 1024 that another ':'
// ends.
static bool IsSystemAccount(std::string_view line)
{
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos || line[start] == '#' || line[start] == '\n') {
        return false;
    }
    size_t colon = line.find(':', start);
    if (colon == std::string_view::npos) {
        return false;
    }
    size_t i = colon + 1;
    unsigned uid = 0;
    size_t digits = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i, ++digits) {
        if (uid < 1024) {
            uid = uid * 10 + static_cast<unsigned>(line[i] - '0');
        }
    }
    return digits > 0 && i < line.size() && line[i] == ':' && uid < 1024;
}

int UpdateSmbPasswd(void)
{
    static const char kFile[] = "/usr/tenv/etc/private/smbpasswd";
    qvx::conf::Rewrite rw;
    if (rw.Open(kFile, false) != 0) {
        return -1;
    }
    // The copy is made beside the file and takes its owner and mode (0600)
    // before it replaces it: the hashes never sit in a readable file.
    if (rw.Begin() != 0) {
        TLIBC_LOG_ERR("mkstemp tmpfile failed, %m");
        return -1;
    }
    qvx::conf::LineSource& lines = rw.in();
    qvx::conf::Writer& out = rw.out();
    int dropped = 0;
    while (lines.Next()) {
        std::string_view line = lines.view();
        if (IsSystemAccount(line)) {
            ++dropped;
            continue;
        }
        bool failedBefore = out.Failed();
        out.Write(line);
        if (out.Failed() && !failedBefore) {
            errno = out.Error();
            // The user only: the rest of an entry is its password hashes.
            std::string_view user = line.substr(0, line.find_first_of(":\n"));
            TLIBC_LOG_ERR("fputs failed (%m) %.*s", static_cast<int>(user.size()), user.data());
        }
    }
    if (lines.Failed()) {
        TLIBC_LOG_ERR("read smbpasswd failed (%m) %d", errno);
        return -1;
    }
    // Nothing to remove (a later run): the file stays as it is.
    if (dropped == 0) {
        return 0;
    }
    if (rw.Commit(TLIBC_ERR_READ) != 0) {
        TLIBC_LOG_ERR("write [%s] failed (%m) %d", kFile, errno);
        return -1;
    }
    return 0;
}
