#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/err.h"
#include "qvx/io.h"
#include "qvx/raii.h"
#include "shares/win.h"
#include "wins_internal.h"

int TENVWinCreateKrb5Conf(const TENV_WIN_JOIN* pJoin, int bDC, int bFirstTry)
{
    TLIBC_CHECK_ARG(pJoin != nullptr, -1);
    std::vector<std::string> kdcs;
    if (bDC == 1) {
        kdcs = qvx::shares::ServerItems(std::string(pJoin->szDCName, strnlen(pJoin->szDCName, 255)));
    }
    // Every value becomes a line of its own: one that holds a line end of its
    // own would add lines nobody asked for.
    bool bad = qvx::HasControl(pJoin->szRealm);
    for (const std::string& kdc : kdcs) {
        bad = bad || qvx::HasControl(kdc);
    }
    if (bad) {
        syslog(LOG_ERR, "%s:%d control character in realm or controller", __FILE_NAME__, __LINE__);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    std::string text = "[libdefaults]\n";
    text += std::string("\tdefault_realm = ") + pJoin->szRealm + "\n";
    text += "\tdns_lookup_realm = true\n";
    text += std::string("\tdns_lookup_kdc = ") + (bFirstTry == 0 && !kdcs.empty() ? "false" : "true") + "\n\n";
    text += "[realms]\n";
    text += std::string("\t") + pJoin->szRealm + " = {\n";
    for (const std::string& kdc : kdcs) {
        text += "\t\tkdc = " + kdc + "\n";
    }
    text += "\t}\n";

    qvx::Fd fd(open(qvx::shares::kKrb5Conf, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd || fchmod(fd.get(), 0644) != 0) {  // whatever the umask
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    // On flash the login that follows must find the whole file, even after
    // a power cut.
    if (!qvx::WriteAll(fd.get(), text.data(), text.size()) || fsync(fd.get()) != 0) {
        return -1;
    }
    return 1;
}
