#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/conf.h"
#include "core/err.h"
#include "core/info.h"
#include "qvx/path_guard.h"
#include "qvx/raii.h"
#include "qvx/remove_tree.h"
#include "qvx/run.h"
#include "storage/space.h"
#include "vspace_layers.h"
#include "root_file.h"

namespace {

const char kStartupMarker[] = "/tmp/snap-origin-module-init";
// Everything the tool prints goes to /dev/null, its errors too.
const char kQuiet[] = " > /dev/null 2>&1";

// Size of a block device in 512-byte sectors: BLKGETSIZE64 when it gives a
// size, else BLKGETSIZE, else 0.
long long SectorsOf(const char* szDev)
{
    qvx::Fd fd(open(szDev, O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return 0;
    }
    uint64_t bytes = 0;
    if (ioctl(fd.get(), BLKGETSIZE64, &bytes) == 0 && bytes != 0) {
        return static_cast<long long>(bytes / 512);
    }
    unsigned long sectors = 0;  // the request fills a whole unsigned long
    if (ioctl(fd.get(), BLKGETSIZE, &sectors) == 0) {
        return static_cast<long long>(sectors);
    }
    return 0;
}

std::string TableLine(const char* szDevBelow, const char* szName, const char* szVerb)
{
    return "echo 0 " + std::to_string(SectorsOf(szDevBelow)) + " snapshot-origin " + qvx::ShellWord(szDevBelow) +
           " | dmsetup " + szVerb + " " + qvx::ShellWord(szName) + kQuiet;
}

bool RunLine(const std::string& line) { return qvx::Run(qvx::ShellLine(line)).Ok(); }

// Whether a name in /dev/mapper is one an origin device had ("vol*-origin").
bool IsOriginName(std::string_view name)
{
    constexpr std::string_view kHead = "vol";
    constexpr std::string_view kTail = "-origin";
    return name.size() >= kHead.size() + kTail.size() && name.starts_with(kHead) && name.ends_with(kTail);
}

// The origin nodes of /dev/mapper, each unlinked by its exact name (a folder
// there removed as a tree); what stays is logged.
void RemoveLeftOrigins()
{
    qvx::Dir dir = qvx::OpenDirNoFollow("/dev/mapper");
    if (!dir) {
        if (errno != ENOENT) {
            TLIBC_LOG_ERR("failed to open /dev/mapper, errno=%m");
        }
        return;
    }
    while (const dirent* e = readdir(dir.get())) {
        if (!IsOriginName(e->d_name)) {
            continue;
        }
        if (unlinkat(dirfd(dir.get()), e->d_name, 0) != 0 &&
            (errno != EISDIR || !qvx::RemoveTree((std::string("/dev/mapper/") + e->d_name).c_str()))) {
            TLIBC_LOG_ERR("failed to remove /dev/mapper/%s, errno=%m", e->d_name);
        }
    }
}

bool ExpectedDev(const SPACE_INFO* pSpace, char* szName, size_t cbName, std::string* pDev)
{
    if (!vspace::snaporg::OriginName(pSpace->szReference, szName, cbName)) {
        return false;
    }
    *pDev = std::string("/dev/mapper/") + szName;
    return true;
}

}  // namespace

namespace vspace::snaporg {

bool OriginName(const char* szReference, char* szName, size_t cbName)
{
    int n = 0;
    if (szReference == nullptr || sscanf(szReference, "/volume%d", &n) != 1 || n < 1) {
        return false;
    }
    return snprintf(szName, cbName, "vol%d-origin", n) < static_cast<int>(cbName);
}

int Create(VSPACE_CREATE_ARGS* pArgs, char* szOut)
{
    VSPACE_REQUIRE_ARGS(pArgs != nullptr && pArgs->szDevBelow != nullptr && pArgs->pSpace != nullptr &&
                        szOut != nullptr);
    SPACE_INFO* space = pArgs->pSpace;
    char name[64];
    std::string dev;
    if (!ExpectedDev(space, name, sizeof name, &dev)) {
        TLIBC_LOG_ERR("Failed to create snapshot-origin of %s is failed", pArgs->szDevBelow);
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    // A recorded origin device is there already: nothing to make.
    if (space->szOriginDev[0] == '\0') {
        const std::string line = TableLine(pArgs->szDevBelow, name, "create");
        if (!RunLine(line)) {
            TLIBC_LOG_ERR("Creating snapshot-origin of [%s] is failed\n", line.c_str());
            TLIBC_LOG_ERR("Failed to create snapshot-origin of %s is failed", pArgs->szDevBelow);
            TLIBC_ERR_SET(TLIBC_ERR_CHILD);
            return -1;
        }
        snprintf(space->szOriginDev, sizeof space->szOriginDev, "%s", dev.c_str());
    }
    snprintf(szOut, kVSpaceDevLen, "%s", dev.c_str());
    return 0;
}

int Delete(VSPACE_DELETE_ARGS* pArgs)
{
    VSPACE_REQUIRE_ARGS(pArgs != nullptr && pArgs->pSpace != nullptr);
    SPACE_INFO* space = pArgs->pSpace;
    if (space->szOriginDev[0] == '\0') {
        return 0;
    }
    char name[64];
    std::string dev;
    // Only the device this volume's name gives is removed: a recorded path
    // that differs is no origin of ours.
    bool ok = ExpectedDev(space, name, sizeof name, &dev) && dev == space->szOriginDev;
    if (ok) {
        ok = RunLine("dmsetup remove " + qvx::ShellWord(name) + kQuiet);
    }
    if (!ok) {
        TLIBC_LOG_ERR("Deleting snapshot-origin of %s fail\n", space->szReference);
        TLIBC_LOG_ERR("failed to remove snapshot-origin %s", space->szOriginDev);
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return -1;
    }
    space->szOriginDev[0] = '\0';
    return 0;
}

int OnlineResize(VSPACE_RESIZE_ARGS* pArgs)
{
    VSPACE_REQUIRE_ARGS(pArgs != nullptr && pArgs->pSpace != nullptr && pArgs->szDevBelow != nullptr);
    SPACE_INFO* space = pArgs->pSpace;
    if (space->szOriginDev[0] == '\0') {
        return 0;
    }
    char name[64];
    if (!OriginName(space->szReference, name, sizeof name)) {
        TLIBC_LOG_ERR("Can't parse Volume %s\n", space->szReference);
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    const std::string lines[] = {
        TableLine(pArgs->szDevBelow, name, "reload"),
        "dmsetup suspend " + qvx::ShellWord(name) + kQuiet,
        "dmsetup resume " + qvx::ShellWord(name) + kQuiet,
    };
    for (const std::string& line : lines) {
        if (!RunLine(line)) {
            TLIBC_LOG_ERR("Update size of snapshot-origin of %s fail\n", space->szReference);
            TLIBC_LOG_ERR(" in executing: %s\n", line.c_str());
            TLIBC_LOG_ERR("failed to update size on %s", pArgs->szDevBelow);
            TLIBC_ERR_SET(TLIBC_ERR_CHILD);
            return -1;
        }
    }
    return 0;
}

int Status(VSPACE_DELETE_ARGS*, int* pAlive)
{
    if (pAlive != nullptr) {
        *pAlive = 1;
    }
    return 0;
}

int Startup(int stage)
{
    if (stage != 1 && stage != 2) {
        return 0;
    }
    // The marker counts only as root's own file: anyone may put one in /tmp.
    if (storage_file::IsRootsFile(kStartupMarker)) {
        return 0;
    }
    // Origin devices left from before the boot go once per boot: the marker
    // comes first (what another put at its name goes aside), so that no later
    // call takes origin devices made since for leftovers. Without it nothing
    // is removed.
    if (!storage_file::OpenOrMake(kStartupMarker, O_WRONLY)) {
        TLIBC_LOG_ERR("failed to make %s, errno=%m", kStartupMarker);
        return 0;
    }
    RemoveLeftOrigins();
    return 0;
}

int Allowed(const VSPACE_ALLOW_ARGS* pArgs) { return pArgs != nullptr && pArgs->spaceType == SPACE_TYPE_VOLUME; }

int Supported(void)
{
    return TLIBCConfKeyIsYes("supportsnapshot") == 1 &&
                   TLIBCFileCheckKeyValue(TLIBC_INFO_FILE, "enable_snapshot_origin", "yes", 0) == 1
               ? 1
               : 0;
}

}  // namespace vspace::snaporg
