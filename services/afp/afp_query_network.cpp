#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "core/err.h"
#include "core/lock.h"
#include "core/str.h"
#include "qvx/open_regular.h"
#include "qvx/raii.h"
#include "qvx/rewrite.h"
#include "services/afp.h"

// The transports of the configuration's first line, or -1. A FIFO or
// anything else planted at the name is refused at once: this runs under
// "lock_srvmgr", and a reader waiting there stops every service control.
static int ReadTransports()
{
    qvx::Fd fd;
    struct stat st {};
    if (qvx::OpenRegular(TENV_AFP_CONF, O_RDONLY, qvx::Trust::kAny, &fd, &st) != qvx::Opened::kOk) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    qvx::conf::LineSource lines;
    lines.Attach(fd.get(), st.st_size);
    if (!lines.Next()) {
        return -1;
    }
    // Only the first 255 bytes of the line count.
    std::string line(lines.view().substr(0, 255));
    qvx::SzList words(TLIBCSzListAlloc(512));
    if (!words || TLIBCStrTok(line.data(), " \t\n", words.addr()) < 3) {
        return -1;
    }
    int bits = 0;
    if (strcmp(TLIBCSzListGet(words.get(), 1), "-tcp") == 0) {
        bits |= TENV_AFP_TCP;
    }
    if (strcmp(TLIBCSzListGet(words.get(), 2), "-ddp") == 0) {
        bits |= TENV_AFP_DDP;
    }
    return bits;
}

int TENVAfpQueryNetwork(void)
{
    if (TLIBCFileLock(TLIBC_LOCK_APPLE | LOCK_SH | LOCK_NB, 5) < 0) {
        TLIBC_ERR_SET(TLIBC_ERR_LOCK);
        return -1;
    }
    int bits = ReadTransports();
    // Released on every path: a failed read must not keep the lock.
    if (TLIBCFileUnlock(TLIBC_LOCK_APPLE) < 0) {
        TLIBC_ERR_SET(TLIBC_ERR_UNLOCK);
        return -1;
    }
    return bits;
}
