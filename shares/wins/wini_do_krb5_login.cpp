/*
 * Logs in to the domain's Kerberos realm as the join user: writes a Kerberos configuration, sets
 * the clock from the domain, then runs kinit with the password on standard input and its error
 * output in an in-memory file. Empty error output counts as success. With bDC 1 a first failure is
 * retried once with a configuration made with bFirstTry 0. Failures are recorded in the progress
 * state under this function's name, with kinit's first error line when it ran.
 */
#include <sys/mman.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "qvx/raii.h"
#include "shares/win.h"
#include "wins_internal.h"

namespace {

constexpr const char* kKinit = "/usr/tenv/sbin/kinit";

// Runs the Kerberos tool with the password on its standard input; *error
// gets the first line of its error output ("" when it printed none). false
// when the tool could not be run.
bool Kinit(const TENV_WIN_JOIN* pJoin, std::string* error)
{
    // An in-memory file keeps the error text off disk; pread reads it back from offset 0, since
    // the write position is at its end after the run.
    qvx::Fd err(memfd_create("kinit-error", MFD_CLOEXEC));
    if (!err) {
        return false;
    }
    qvx::RunOptions opt;
    opt.input = std::string(pJoin->szPassword) + "\n";
    opt.errFd = err.get();
    const std::string principal = std::string(pJoin->szUser) + "@" + pJoin->szRealm;
    if (!qvx::shares::ToolOperandOk(principal)) {
        syslog(LOG_ERR, "%s:%d the principal begins with '-'", __FILE_NAME__, __LINE__);
        return false;
    }
    qvx::RunResult r = qvx::Run(qvx::Program({kKinit, principal}), opt);
    // The password copy is overwritten once the tool has run, whatever its outcome.
    opt.input->assign(opt.input->size(), '\0');
    if (r.start != qvx::RunResult::Start::kRan) {
        return false;
    }
    char buf[1024];
    // At most 1023 bytes are read, so a long error output is cut.
    ssize_t n = pread(err.get(), buf, sizeof(buf) - 1, 0);
    error->assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
    // Only the first line is kept: "Password incorrect\nmore" gives "Password incorrect".
    error->resize(error->find('\n') == std::string::npos ? error->size() : error->find('\n'));
    return true;
}

}  // namespace

int WINIDoKrb5Login(TENV_WIN_JOIN* pJoin, int bDC)
{
    if (pJoin == nullptr || pJoin->szUser == nullptr || pJoin->szPassword == nullptr) {
        TENVWinStateSet("WINIDoKrb5Login", "Error System.");
        return -1;
    }
    int bFirstTry = 1;
    for (;;) {
        if (TENVWinCreateKrb5Conf(pJoin, bDC, bFirstTry) != 1) {
            syslog(LOG_ERR, "%s:%d can't create krb5 conf", __FILE_NAME__, __LINE__);
            TENVWinStateSet("WINIDoKrb5Login", "Error System.");
            return -1;
        }
        // Kerberos refuses a clock far from the domain's.
        if (qvx::shares::ToolOperandOk(pJoin->szRealm)) {
            qvx::shares::RunTool({"/usr/tenv/bin/tenvsyncdctime", pJoin->szRealm}, nullptr);
        } else {
            syslog(LOG_ERR, "%s:%d the realm begins with '-': the clock is not set", __FILE_NAME__, __LINE__);
        }
        std::string error;
        if (!Kinit(pJoin, &error)) {
            syslog(LOG_ERR, "%s:%d %s fail", __FILE_NAME__, __LINE__, kKinit);
            TENVWinStateSet("WINIDoKrb5Login", "Error System.");
            return -1;
        }
        if (error.empty()) {
            syslog(LOG_INFO, "%s:%d kinit success", __FILE_NAME__, __LINE__);
            return 0;
        }
        // bFirstTry drops to 0, so there is at most one retry, and only when bDC is 1.
        if (bFirstTry == 1 && bDC == 1) {
            bFirstTry = 0;
            continue;
        }
        syslog(LOG_ERR, "%s:%d kinit failed %s", __FILE_NAME__, __LINE__, error.c_str());
        TENVWinStateSet("WINIDoKrb5Login", error.c_str());
        return -1;
    }
}
