#include <cstdio>
#include <cstring>

#include "core/err.h"
#include "core/lock.h"
#include "core/str.h"
#include "qvx/raii.h"
#include "services/afp.h"

// The transports of the configuration's first line, or -1.
static int ReadTransports()
{
    qvx::File fp(fopen(TENV_AFP_CONF, "re"));
    if (!fp) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    char line[256] = {};
    if (fgets(line, sizeof(line), fp.get()) == nullptr) {
        return -1;
    }
    qvx::SzList words(TLIBCSzListAlloc(512));
    if (!words || TLIBCStrTok(line, " \t\n", words.addr()) < 3) {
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
