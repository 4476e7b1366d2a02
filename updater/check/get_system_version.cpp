/*
 * Reads the unique key and the version keys from a root's etc.defaults into pVer, for the running
 * system or a mounted disk. Both files are opened through descriptors under the root and read by a
 * /proc/self/fd path, so no link below the root is followed; the path built from szRoot only goes
 * into logs.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/open_regular.h"
#include "qvx/raii.h"
#include "updater/check.h"

namespace {

// "etc.defaults/<name>" of the root held at rootFd, reached without following
// a link anywhere below the root (a disk's system partition may hold links
// that lead, in the running system, into a share), a regular file only: a
// path to it through the descriptor, for the readers that take a path, in
// buf. Invalid when it cannot be had.
qvx::Fd OpenUnderRoot(int rootFd, const char* name, char* buf, size_t cb)
{
    // O_NOFOLLOW makes a link named etc.defaults fail the open instead of being followed.
    qvx::Fd dir(openat(rootFd, "etc.defaults", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    qvx::Fd fd;
    if (!dir || qvx::OpenRegularAt(dir.get(), name, O_RDONLY, qvx::Trust::kAny, &fd) != qvx::Opened::kOk) {
        return qvx::Fd();
    }
    // The path names the descriptor, so it is good only while the returned Fd stays open; the
    // caller must read through it before dropping that Fd.
    snprintf(buf, cb, "/proc/self/fd/%d", fd.get());
    return fd;
}

}  // namespace

int UPDTGetSystemVersion(const char* szRoot, UPDT_SYS_VERSION* pVer, int* pErr)
{
    if (szRoot == nullptr || pVer == nullptr || pErr == nullptr) {
        TLIBC_LOG_ERR("bad parameters");
        return -1;
    }
    memset(pVer, 0, sizeof(*pVer));

    char szPath[128];
    char szUnique[UPDT_UNIQUE_LEN] = {};
    // szRoot itself is opened normally; only what lies below it is guarded.
    const qvx::Fd root(open(szRoot, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    snprintf(szPath, sizeof(szPath), "%s/%s", szRoot, "etc.defaults/tenvinfo.conf");
    char szFd[32];
    // A root that did not open yields an invalid Fd, which fails as a missing unique key does.
    qvx::Fd info = root ? OpenUnderRoot(root.get(), "tenvinfo.conf", szFd, sizeof(szFd)) : qvx::Fd();
    if (!info || TLIBCFileGetKeyValue(szFd, "unique", szUnique, sizeof(szUnique), 0) <= 0) {
        TLIBC_LOG_ERR("fail to read company in %s", szPath);
        *pErr = UPDT_ERR_SYS_MODEL;
        return -1;
    }

    char szMajor[5] = {};
    char szMinor[5] = {};
    char szPhase[17] = {};
    char szBuild[9] = {};
    const struct {
        const char* key;
        char* buf;
        int cb;
        const char* what;
    } keys[] = {
        {"majorversion", szMajor, sizeof(szMajor), "major version"},
        {"minorversion", szMinor, sizeof(szMinor), "minor version"},
        {"buildphase", szPhase, sizeof(szPhase), "buildphase"},
        {"buildnumber", szBuild, sizeof(szBuild), "buildnumber"},
    };
    snprintf(szPath, sizeof(szPath), "%s/%s", szRoot, "etc.defaults/VERSION");
    // szFd is overwritten only when VERSION opens; the !version test keeps the old path from being
    // read.
    const qvx::Fd version = root ? OpenUnderRoot(root.get(), "VERSION", szFd, sizeof(szFd)) : qvx::Fd();
    for (const auto& k : keys) {
        if (!version || TLIBCFileGetKeyValue(szFd, k.key, k.buf, k.cb, 0) <= 0) {
            TLIBC_LOG_ERR("fail to read %s in %s", k.what, szPath);
            *pErr = UPDT_ERR_SYS_VERSION;
            return -1;
        }
    }

    pVer->major = static_cast<int>(strtol(szMajor, nullptr, 10));
    pVer->minor = static_cast<int>(strtol(szMinor, nullptr, 10));
    // Same derivation as for a package, so both sides compare alike: major 4 with minor 3 gives
    // 403.
    pVer->qvxversion = pVer->major * 100 + pVer->minor % 100;
    pVer->build = static_cast<int>(strtol(szBuild, nullptr, 10));
    pVer->buildphase = static_cast<int>(strtol(szPhase, nullptr, 10));
    memcpy(pVer->unique, szUnique, sizeof(pVer->unique));
    // A build of 0, or a qvxversion of 99 or below, fails and leaves pVer filled as parsed.
    if (pVer->build == 0 || pVer->qvxversion <= 99) {
        TLIBC_LOG_ERR("bad buildnumber or version of system in [%s]: %s, %s, %s", szRoot, szBuild, szMajor, szMinor);
        *pErr = UPDT_ERR_SYS_VERSION;
        return -1;
    }
    return 0;
}
