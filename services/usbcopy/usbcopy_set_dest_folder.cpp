#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/open_regular.h"
#include "qvx/run.h"
#include "storage/volume.h"
#include "usbcopy_internal.h"

namespace {

constexpr int kLockTimeoutSec = 5;
constexpr int kKeyBuf = 4096;

// What the caller of a conditional write expects the key to hold.
struct Expected {
    const char* value;
    qvx::services::DestMatch match;
};

bool Holds(const char* current, const Expected& expected)
{
    return expected.match == qvx::services::DestMatch::kBytes ? strcmp(current, expected.value) == 0
                                                              : qvx::shares::SameShare(current, expected.value);
}

// The key written under the settings lock; with an expectation, only while
// the key holds what it names, judged under the same hold. 1 written, 0 left
// as it was, -1.
int WriteFolder(const char* szKey, const char* szValue, const Expected* pExpected)
{
    if (TLIBCFileLock(TLIBC_LOCK_TENVINFO | LOCK_EX | LOCK_NB, kLockTimeoutSec) != 0) {
        TLIBC_LOG_ERR("Failed to lock tenvinfo");
        return -1;
    }
    int written = 1;
    if (pExpected != nullptr) {
        // A value too long for the buffer is no share's name: the read fails
        // and nothing is written.
        char current[kKeyBuf];
        const int read = TLIBCFileGetKeyValue(TLIBC_INFO_FILE, szKey, current, sizeof(current), 0);
        if (read == 0) {
            current[0] = '\0';
        }
        written = read < 0 ? -1 : Holds(current, *pExpected) ? 1 : 0;
    }
    if (written == 1 && TLIBCFileSetKeyValue(TLIBC_INFO_FILE, szKey, szValue, "%s=\"%s\"\n") < 0) {
        written = -1;
    }
    if (TLIBCFileUnlock(TLIBC_LOCK_TENVINFO) != 0) {
        return -1;
    }
    return written;
}

// Whether the share's volume is mounted and takes writes now: a pulled
// stick leaves its folder on the root file system, whose room says nothing
// of the share's.
bool VolumeWritable(const char* szSharePath)
{
    TENVVOLINFOLIST vol{};
    return TENVMountVolInfoGet(szSharePath, &vol) == 0 && vol.mounted == 1 && vol.writable == 1;
}

// SIGUSR1 when the share's file system has more bytes available than the
// device holds, else SIGUSR2 (also when the share's volume is not mounted
// or not writable); nothing when either cannot be measured.
void NotifyRoom(const char* szSharePath, const char* szDevPath)
{
    if (!VolumeWritable(szSharePath)) {
        TLIBC_LOG_ERR("The volume of %s is not mounted or not writable", szSharePath);
        USBCopyNotifyScemd(SIGUSR2);
        return;
    }
    struct statfs share {};
    struct statfs dev {};
    if (statfs(szSharePath, &share) != 0 || statfs(szDevPath, &dev) != 0) {
        TLIBC_LOG_ERR("Failed to statfs %s or %s, errno=%m", szSharePath, szDevPath);
        return;
    }
    // In 64 bits: a large volume's byte count overflows a 32-bit word.
    const uint64_t available = static_cast<uint64_t>(share.f_bsize) * static_cast<uint64_t>(share.f_bavail);
    const uint64_t used = static_cast<uint64_t>(dev.f_bsize) *
                          (static_cast<uint64_t>(dev.f_blocks) - static_cast<uint64_t>(dev.f_bavail));
    USBCopyNotifyScemd(available > used ? SIGUSR1 : SIGUSR2);
}

// A key of the record of the device being applied (the core's reader, 0
// when absent). Anyone may make "/tmp/usbdiskapplying" first: it counts only
// as root's own regular file with one link, read through the descriptor that
// passed; anything else is no record.
int Applying(const qvx::Fd& fd, const char* szKey, char* szBuf, int cbBuf)
{
    if (!fd) {
        return 0;
    }
    const std::string name = "/proc/self/fd/" + std::to_string(fd.get());
    return TLIBCFileGetKeyValue(name.c_str(), szKey, szBuf, cbBuf, 0);
}

qvx::Fd OpenApplying()
{
    qvx::Fd fd;
    struct stat st {};
    // Every refusal but a missing file is logged by the open.
    if (qvx::OpenRegular(USBCOPY_APPLYING_FILE, O_RDONLY, qvx::Trust::kRootOnly, &fd, &st) != qvx::Opened::kOk) {
        return qvx::Fd();
    }
    if (st.st_nlink != 1) {
        TLIBC_LOG_ERR("%s has %lu links: not taken", USBCOPY_APPLYING_FILE, static_cast<unsigned long>(st.st_nlink));
        return qvx::Fd();
    }
    return fd;
}

}  // namespace

namespace {

// The destination set (unless it no longer holds what is expected), then the
// daemon told about a waiting device. 1, 0 (left as it was), -1.
int SetDest(int type, const TENV_SHARE* pShare, const Expected* pExpected)
{
    const qvx::usbcopy::TypeKeys* keys = qvx::usbcopy::KeysOf(type);
    if (keys == nullptr) {
        TLIBC_LOG_ERR("Bad parameter");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    const char* value = pShare != nullptr && pShare->szName != nullptr ? pShare->szName : SZK_EMPTY_FOLDER_DEFAULT;
    const int written = WriteFolder(keys->folder, value, pExpected);
    if (written != 1) {
        return written;
    }
    if (value[0] == '\0') {
        USBCopyNotifyScemd(SIGUSR2);
        return 1;
    }
    char buf[kKeyBuf];
    const qvx::Fd applying = OpenApplying();
    if (Applying(applying, keys->dev, buf, sizeof(buf)) <= 0) {
        // No device waits: let the camera tool look for one.
        qvx::Run(qvx::Program({"/usr/tenv/bin/tenvusbcam", "--detect"}), {});
        return 1;
    }
    if (Applying(applying, keys->path, buf, sizeof(buf)) > 0) {
        NotifyRoom(pShare->szPath, buf);
    }
    return 1;
}

}  // namespace

int USBCopySetDestFolder(int type, const TENV_SHARE* pShare) { return SetDest(type, pShare, nullptr) < 0 ? -1 : 0; }

int qvx::services::CopyDestSetIf(int type, const char* szExpected, DestMatch match, const TENV_SHARE* pShare)
{
    TLIBC_CHECK_ARG(szExpected != nullptr, -1);
    const Expected expected{szExpected, match};
    return SetDest(type, pShare, &expected);
}
