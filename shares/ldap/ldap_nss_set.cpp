#include <cstdio>
#include <string>
#include <string_view>
#include <syslog.h>

#include "core/conf.h"
#include "core/err.h"
#include "core/file.h"
#include "core/str.h"
#include "qvx/line_value.h"
#include "qvx/raii.h"
#include "qvx/replace_file.h"
#include "qvx/store_lock.h"
#include "shares/ldap.h"
#include "shares_internal.h"

// A live file that is missing is made again from its default, whole or not
// at all: one cut short by a kill or a full volume would stand as a live
// file without the lines every later edit needs.
static int EnsureLiveFile()
{
    if (TLIBCFileExist(TENV_NSSWITCH_CONF)) {
        return 0;
    }
    TLIBC_LOG_ERR("File %s is not found, trying to copy from %s", TENV_NSSWITCH_CONF, TENV_NSSWITCH_DEFAULTS);
    qvx::File in(fopen(TENV_NSSWITCH_DEFAULTS, "re"));
    if (!in) {
        TLIBC_LOG_ERR("File %s is not found", TENV_NSSWITCH_DEFAULTS);
        return TLIBC_ERR_SET(TLIBC_ERR_NOENT), -1;
    }
    return qvx::ReplaceFile(TENV_NSSWITCH_CONF,
                            [&in](qvx::FileSink& sink) {
                                char buf[4096];
                                size_t n;
                                while ((n = fread(buf, 1, sizeof buf, in.get())) > 0) {
                                    sink.Write(std::string_view(buf, n));
                                }
                                return ferror(in.get()) == 0 || (TLIBC_ERR_SET(TLIBC_ERR_READ), false);
                            }) == 0
               ? 0
               : -1;
}

int TENVLdapNssSet(const char* szDatabase, const char* szService, int bAdd)
{
    // The logged conditions spell NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != szDatabase, -1);
    TLIBC_CHECK_ARG(NULL != szService, -1);
    // clang-format on
    // The service goes into one line of the file: a line end would add lines
    // of its own.
    if (qvx::HasLineEnd(szService)) {
        TLIBC_LOG_ERR("a service holding a line end is refused");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // Read, changed and written back whole: another writer between the read
    // and the write would have its edit undone.
    qvx::StoreLock lock(qvx::shares::kNssStore);
    if (!lock.ok() || EnsureLiveFile() != 0) {
        return -1;
    }
    std::string pattern = std::string(szDatabase) + ":";
    char line[1024] = {};
    int rc = TLIBCFileGetLine(TENV_NSSWITCH_CONF, pattern.c_str(), line, sizeof(line), TLIBC_FILE_PREFIX);
    if (rc < 0) {
        return -1;
    }
    if (rc == 0) {
        TLIBC_LOG_ERR("no %s line in %s", pattern.c_str(), TENV_NSSWITCH_CONF);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_FORMAT), -1;
    }
    // The line is written back with a service more or less: as its own text,
    // without the CR of a CR LF line end.
    qvx::CutCr(line);
    bool present = TLIBCFileLineMatch(line, szService, 0) == 1;
    std::string newLine;
    if (bAdd && !present) {
        newLine = std::string(line) + " " + szService;
    } else if (!bAdd && present) {
        char out[1024] = {};
        std::string spaced = std::string(" ") + szService;
        if (TLIBCStrDelete(line, spaced.c_str(), out, sizeof(out)) != 1 &&
            TLIBCStrDelete(line, szService, out, sizeof(out)) != 1) {
            return -1;
        }
        newLine = out;
    } else {
        return 0;
    }
    return TLIBCFileSetLine(TENV_NSSWITCH_CONF, pattern.c_str(), newLine.c_str(), TLIBC_FILE_PREFIX) == 1 ? 0 : -1;
}
