#include <cerrno>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "core/err.h"
#include "core/proc.h"
#include "qvx/raii.h"

int TLIBCProcCreatePidFile(const char* path)
{
    if (path == nullptr) {
        return -1;
    }
    qvx::File fp(fopen(path, "w"));
    if (!fp) {
        return -1;
    }
    if (fprintf(fp.get(), "%u\n", static_cast<unsigned>(getpid())) < 0) {
        return -1;
    }
    return fp.close() == 0 ? 0 : -1;
}

int TLIBCProcReadPidFile(const char* path)
{
    if (path == nullptr) {
        return -1;
    }
    qvx::File fp(fopen(path, "r"));
    if (!fp) {
        return -1;
    }
    unsigned pid = 0;
    if (fscanf(fp.get(), "%u\n", &pid) != 1) {
        return 0;
    }
    return static_cast<int>(pid);
}

int TLIBCProcSignalByPidFile(const char* path, int signal)
{
    if (path == nullptr || signal < 0) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    int pid = TLIBCProcReadPidFile(path);
    if (pid <= 0) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    // Whose daemon the file names is not known here: at least neither init
    // nor the caller, which a stale pid file names once its pid is reused,
    // gets the signal. Signal 0 harms neither and only asks.
    if (signal != 0 && (pid == 1 || pid == getpid())) {
        TLIBC_LOG_ERR("%s names pid %d, %s: not signalled", path, pid, pid == 1 ? "init" : "this process");
        TLIBC_ERR_SET(TLIBC_ERR_FILE_TIME);
        return -1;
    }
    if (kill(pid, signal) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_FILE_TIME);
        return -1;
    }
    return 0;
}

int TLIBCProcIsAliveByPidFile(const char* path) { return TLIBCProcSignalByPidFile(path, 0) == 0 ? 1 : 0; }
