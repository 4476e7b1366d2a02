#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/err.h"
#include "qvx/open_regular.h"
#include "qvx/raii.h"
#include "tenvautopower_internal.h"

namespace qvx::sched {

namespace {

// The folder of the schedule and its mark: a name made or removed there
// survives a power cut only once the folder is synced.
constexpr const char* kMarkDir = "/etc";

}  // namespace

bool PowerSyncMarked()
{
    // /etc is root's alone: whatever stands at the name was put there by root.
    struct stat st {};
    return lstat(kPowerSyncMark, &st) == 0;
}

int PowerSyncMark()
{
    if (PowerSyncMarked()) {
        return 0;
    }
    Fd fd;
    if (OpenOrMakeRegular(kPowerSyncMark, O_WRONLY, 0600, Trust::kAny, &fd) != Opened::kOk) {
        TLIBC_LOG_ERR("Mark of the power schedule cannot be made, errno=%d/%m", errno);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    Fd dir(open(kMarkDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fsync(fd.get()) != 0 || !dir || fsync(dir.get()) != 0) {
        TLIBC_LOG_ERR("Mark of the power schedule cannot be synced, errno=%d/%m", errno);
        unlink(kPowerSyncMark);
        return TLIBC_ERR_SET(TLIBC_ERR_WRITE), -1;
    }
    return 0;
}

void PowerSyncUnmark()
{
    // A mark that stays (or comes back after a cut) costs the next call one
    // sync more, nothing else.
    if (unlink(kPowerSyncMark) != 0 && errno != ENOENT) {
        TLIBC_LOG_ERR("Mark of the power schedule cannot be removed, errno=%d/%m", errno);
    }
}

}  // namespace qvx::sched
