#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

#include "core/err.h"
#include "core/proc.h"
#include "qvx/raii.h"
#include "qvx/run.h"

int TLIBCProcForkNoWaitChild(void)
{
    qvx::SigchldDefault sigchld;
    pid_t pid = qvx::Fork(qvx::Stream::kInherit);
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        pid_t grandchild = qvx::Fork(qvx::Stream::kNull);
        if (grandchild < 0) {
            TLIBC_LOG_ERR("Failed to fork(). errno=[%d/%m]", errno);
            _exit(255);
        }
        if (grandchild > 0) {
            _exit(0);
        }
        // The grandchild, adopted by init: the caller's background work.
        sleep(1);
        return 0;
    }
    // Only our own child: waiting for any child could take another's status.
    int status = 0;
    if (qvx::WaitChild(pid, &status) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // The background work never started; the caller must not think it did.
        return -1;
    }
    return 1;
}
