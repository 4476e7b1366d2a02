/*
 * Builds a blank-separated list of the disks behind port multipliers, the list the port check
 * searches. Each host* entry of the SCSI host class directory is visited in alphabetical order.
 * Each host's tenv_pm_info key gives a comma-separated device list, and its names are appended,
 * optionally only when the device opens read-write. The result is 0 only when at least one name
 * was added and none overflowed the buffer.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/raii.h"
#include "storage/disk.h"
#include "storage/err.h"

namespace {

#define SCSI_HOST_DIR "/sys/class/scsi_host/"

// Appends "<name> " to the buffer; false when it does not fit.
bool Append(char* szBuf, int cbBuf, const char* name, size_t len)
{
    size_t used = strlen(szBuf);
    // The +2 reserves the trailing blank and the terminator. With cbBuf 8 and "sde " already used
    // (4), another three-letter name needs 4+3+2 = 9 bytes and is refused.
    if (used + len + 2 > static_cast<size_t>(cbBuf)) {
        return false;
    }
    memcpy(szBuf + used, name, len);
    szBuf[used + len] = ' ';
    szBuf[used + len + 1] = '\0';
    return true;
}

bool OpensReadWrite(const char* name, size_t len)
{
    char dev[64];
    // A name too long for the 64-byte path counts as not opening.
    if (snprintf(dev, sizeof(dev), "/dev/%.*s", static_cast<int>(len), name) >= static_cast<int>(sizeof(dev))) {
        return false;
    }
    qvx::Fd fd(open(dev, O_RDWR | O_CLOEXEC));
    return static_cast<bool>(fd);
}

// The disks of one port multiplier: "tenv_device_list" holds "/dev/sde,/dev/sdf".
// -1 when a name does not fit, else the number appended.
int AppendHost(const char* host, int bOpenCheck, char* szBuf, int cbBuf)
{
    char info[300];
    char list[257] = "";
    snprintf(info, sizeof(info), SCSI_HOST_DIR "%s/tenv_pm_info", host);
    // A host without the file or the key contributes nothing rather than failing.
    if (TLIBCFileGetKeyValue(info, "tenv_device_list", list, sizeof(list), 0) <= 0) {
        return 0;
    }
    int added = 0;
    // Each entry must start with "/dev/", and its name is the run of lowercase letters after that.
    // So "/dev/sde,/dev/sdf" yields sde and sdf. Parsing stops at an entry without the prefix, or
    // at a character after a name that is not a comma.
    for (const char* p = list; strncmp(p, "/dev/", 5) == 0;) {
        const char* name = p + 5;
        size_t len = strspn(name, "abcdefghijklmnopqrstuvwxyz");
        if (len > 0 && (!bOpenCheck || OpensReadWrite(name, len))) {
            if (!Append(szBuf, cbBuf, name, len)) {
                return TLIBC_ERR_SET(TENV_ERR_BAD_PATH), -1;
            }
            ++added;
        }
        const char* after = name + len;
        if (*after != ',') {
            break;
        }
        p = after + 1;
    }
    return added;
}

int IsHost(const struct dirent* e) { return fnmatch("host*", e->d_name, 0) == 0; }

}  // namespace

int TENVExternalDiskPortEnumEUnit(int bOpenCheck, char* szBuf, int cbBuf)
{
    if (szBuf == nullptr || cbBuf <= 0) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // Emptied first because Append finds the used part with strlen.
    szBuf[0] = '\0';
    struct dirent** raw = nullptr;
    int n = scandir(SCSI_HOST_DIR, &raw, IsHost, alphasort);
    if (n < 0) {
        return -1;
    }
    qvx::Malloced<struct dirent*> hosts(raw);
    int added = 0;
    int result = 0;
    for (int i = 0; i < n; ++i) {
        // Each entry is wrapped so it is released even after a failure. That is why the loop keeps
        // running past an error but appends nothing more.
        qvx::Malloced<struct dirent> host(hosts.get()[i]);
        if (result == 0) {
            int r = AppendHost(host->d_name, bOpenCheck, szBuf, cbBuf);
            if (r < 0) {
                result = -1;
            } else {
                added += r;
            }
        }
    }
    // An empty result is -1 too, so the return alone cannot tell "no units" from an error.
    return result == 0 && added > 0 ? 0 : -1;
}
