#include "core/err.h"
#include "core/info.h"
#include "qvx/run.h"
#include "services/ddns.h"

namespace {

constexpr int kStartPending = 19;  // the start program's own "not up yet"

int Program(const char* path) { return qvx::Run(qvx::Program({path})).ExitCode(); }

}  // namespace

int TENVServicePPPoEEnable(int op)
{
    TLIBC_CHECK_ARG(op == 1 || op == 0, -1);
    if (op == 0) {
        if (TLIBCINFOSetKeyValue("pppoe_enable", "no") != 0) {
            TLIBCINFOSetKeyValue("pppoe_enable", "yes");
            return -1;
        }
        Program("/usr/sbin/adsl-stop");
        return 0;
    }
    if (TLIBCINFOSetKeyValue("pppoe_enable", "yes") != 0) {
        TLIBCINFOSetKeyValue("pppoe_enable", "no");
        return -1;
    }
    int status = Program("/usr/sbin/adsl-start");
    if (status == 0) {
        return 0;
    }
    // A link that did not come up is not left switched on.
    TLIBCINFOSetKeyValue("pppoe_enable", "no");
    return status == kStartPending ? kStartPending : -1;
}
