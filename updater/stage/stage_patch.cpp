#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "config/execute.h"
#include "core/err.h"
#include "qvx/held_file.h"
#include "qvx/path_guard.h"
#include "qvx/raii.h"
#include "qvx/remove_tree.h"
#include "qvx/run.h"
#include "updater/config.h"
#include "updater/report.h"
#include "updater/stage.h"
#include "updater/state.h"

static const char kRootArchive[] = "hda1.tgz";
static const char kGroupInstallLock[] = "/tmp/lock.grinst";
// The private folder the group install's tools are unpacked into, on the
// volume: "<stem>.<pid>", guarded by "<stem>.<pid>.lock" beside it. The
// volume's root holds the shares: a name with '@' is none a share can have,
// so no share is ever taken for a leftover of a staging and removed.
static const char kToolsStem[] = "@TenvUpgradeTools";

static std::string InUpdateDir(const char* name) { return std::string(gszUpdateDir) + "/" + name; }

static std::string OnVolume(const char* name) { return std::string(gszVolume) + "/" + name; }

static bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Forms an earlier run staged go first: the boot scripts would take a stale
// archive beside the new one, and a directory moved onto a stale one would
// land inside it.
static bool ClearStaged(void)
{
    for (const char* name : {UPDT_STAGED_TAR, UPDT_STAGED_TGZ, UPDT_STAGED_PACKAGES, UPDT_STAGED_INDEXDB}) {
        std::string path = OnVolume(name);
        if (Exists(path) && !qvx::RemoveTree(path.c_str())) {
            TLIBC_LOG_ERR("remove %s fail [%m]", path.c_str());
            return false;
        }
    }
    return true;
}

// Decompress only when the volume keeps the headroom free beside everything
// the package unpacks to; otherwise the archive is moved as it is.
static bool ShouldDecompress(const UPDT_PATCH_VERSION* pVer, int fDecompress)
{
    if (fDecompress) {
        return true;
    }
    int64_t needed = pVer->extractsize + pVer->packageextractsize + pVer->indexdbextractsize;
    if (needed <= 0) {
        TLIBC_LOG_ERR("Bad parameters %lld", static_cast<long long>(needed));
        return false;
    }
    struct statfs sfs;
    if (statfs(gszVolume, &sfs) != 0) {
        TLIBC_LOG_ERR("Failed to statfs %s [%m]", gszVolume);
        return false;
    }
    uint64_t freeKB = static_cast<uint64_t>(sfs.f_bavail) * static_cast<uint64_t>(sfs.f_bsize) / 1024;
    uint64_t wanted = static_cast<uint64_t>(needed) + UPDT_STAGE_HEADROOM_KB;
    if (wanted > freeKB) {
        TLIBC_LOG_ERR("Require %llu KB > free space %llu KB", static_cast<unsigned long long>(wanted),
                      static_cast<unsigned long long>(freeKB));
        return false;
    }
    return true;
}

static bool MoveRootArchive(void)
{
    TLIBC_LOG_ERR("Move hda1.tgz to TenvUpgrade.tar.gz");
    std::string cmd = "/bin/mv -f " + qvx::ShellWord(InUpdateDir(kRootArchive).c_str()) + " " +
                      qvx::ShellWord(OnVolume(UPDT_STAGED_TGZ).c_str());
    if (UPDTExecute(cmd.c_str()) != 0) {
        TLIBC_LOG_ERR("UPDTExecute(%s) fail.", cmd.c_str());
        return false;
    }
    return true;
}

// The stage's progress while the tar grows: 0 to 70 by its share of the
// unpacked size; without a size from the package it stays at 0.
static int DecompressProgress(const std::string& target, int64_t extractKB)
{
    if (extractKB <= 0) {
        return 0;
    }
    struct stat st;
    int64_t sizeKB = stat(target.c_str(), &st) == 0 ? st.st_size / 1024 : 0;
    int64_t percent = sizeKB * 100 / extractKB;
    int value = static_cast<int>(static_cast<double>(percent) * 0.7);
    return value < 0 ? 0 : (value > 70 ? 70 : value);
}

// Runs cmd in a child and waits for it, writing the progress once a second.
static bool RunAndPoll(const std::string& cmd, const std::string& target, int64_t extractKB)
{
    qvx::Child child;
    if (!child.Start(qvx::ShellLine(cmd)) && child.result().start == qvx::RunResult::Start::kNoChild) {
        const char* file = TLIBCErrGetFile();
        TLIBC_LOG_ERR("TLIBCProcFork fail[0x%04X %s:%d]", TLIBCErrGet(), file != nullptr ? file : "",
                      TLIBCErrGetLine());
        return false;
    }
    while (!child.Poll()) {
        UPDTSetProgress(UPDT_STAGE_COPY, DecompressProgress(target, extractKB));
        sleep(1);
    }
    if (qvx::updater::ExecuteEnded(cmd.c_str(), child.result().ShellStatus()) != 0) {
        TLIBC_LOG_ERR("UPDTExecute(%s) fail.", cmd.c_str());
        return false;
    }
    return true;
}

// Moves the tool at path (below the folder open at fromFd) to the same path
// below the volume (open at volFd), making the folders on its way that are
// missing. The volume's root holds the shares, so each folder on the way is
// opened without following a link: a link there (a share's own, pointing
// anywhere) is refused rather than written through. A link or a file at the
// tool's own name is replaced by the rename, never followed. False, logged,
// when the tool could not be placed.
static bool PlaceTool(int fromFd, int volFd, const std::string& path)
{
    qvx::Fd dir(fcntl(volFd, F_DUPFD_CLOEXEC, 0));
    size_t start = 0;
    for (size_t slash = path.find('/'); dir && slash != std::string::npos; slash = path.find('/', start)) {
        const std::string name = path.substr(start, slash - start);
        qvx::Fd next(openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next && errno == ENOENT && mkdirat(dir.get(), name.c_str(), 0755) == 0) {
            next.reset(openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!next) {
            TLIBC_LOG_ERR("%s/%s is no folder of the volume (errno=%d/%m): %s not placed", gszVolume,
                          path.substr(0, slash).c_str(), errno, path.c_str());
            return false;
        }
        dir = std::move(next);
        start = slash + 1;
    }
    if (renameat(fromFd, path.c_str(), dir.get(), path.c_str() + start) != 0) {
        TLIBC_LOG_ERR("cannot place %s/%s, errno=%d/%m", gszVolume, path.c_str(), errno);
        return false;
    }
    return true;
}

// The group install's tools, taken from the staged tar to where the group
// install looks for them below the volume. tar itself would follow a link
// planted on the way there, so it unpacks into a private folder of the
// volume made for this run (the tools move into place by rename, on the same
// file system), and PlaceTool takes them on from there. lvm and spacetool
// are needed: without them staging fails as a failed unpack does; the device
// mapper module is taken when it comes, as its unpack's result is not
// looked at.
static bool GetGroupInstallTools(const std::string& target)
{
    qvx::Fd vol(open(gszVolume, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::string work = std::string(kToolsStem) + "." + std::to_string(getpid());
    const std::string workPath = OnVolume(work.c_str());
    auto remove = [](const std::string& name) { qvx::RemoveTree(OnVolume(name.c_str()).c_str()); };
    qvx::Fd guard;
    if (vol) {
        qvx::RemoveUnheldWork(vol.get(), kToolsStem, {}, remove, "the tools of a staging that did not finish");
        guard = qvx::HoldGuard(vol.get(), (work + ".lock").c_str());
    }
    std::string tar = "/bin/tar -xf " + qvx::ShellWord(target.c_str()) + " -C " + qvx::ShellWord(workPath.c_str());
    std::string cmd = tar + " sbin/lvm usr/tenv/bin/spacetool";
    qvx::Dir from;
    // Only a folder this run made is its own to remove.
    const bool made = guard && mkdirat(vol.get(), work.c_str(), 0700) == 0;
    if (made) {
        from = qvx::OpenDirNoFollow(work.c_str(), vol.get());
    }
    bool ok = from && UPDTExecute(cmd.c_str()) == 0 && PlaceTool(dirfd(from.get()), vol.get(), "sbin/lvm") &&
              PlaceTool(dirfd(from.get()), vol.get(), "usr/tenv/bin/spacetool");
    if (!ok) {
        TLIBC_LOG_ERR("UPDTExecute(%s) fail.", cmd.c_str());
    } else {
        cmd = tar + " lib/modules/dm-mod.ko";
        if (UPDTExecute(cmd.c_str()) == 0) {
            PlaceTool(dirfd(from.get()), vol.get(), "lib/modules/dm-mod.ko");
        }
    }
    from.reset();
    if (made) {
        remove(work);
    }
    if (guard) {
        unlinkat(vol.get(), (work + ".lock").c_str(), 0);
    }
    return ok;
}

static bool DecompressRootArchive(int64_t extractKB)
{
    TLIBC_LOG_ERR("Decompress hda1.tgz to TenvUpgrade.tar");
    const std::string target = OnVolume(UPDT_STAGED_TAR);
    std::string cmd =
        "/usr/bin/xz -cd " + qvx::ShellWord(InUpdateDir(kRootArchive).c_str()) + " > " + qvx::ShellWord(target.c_str());
    if (!RunAndPoll(cmd, target, extractKB)) {
        return false;
    }
    if (access(kGroupInstallLock, F_OK) != 0) {
        return true;
    }
    TLIBC_LOG_ERR("Get tools for group install");
    return GetGroupInstallTools(target);
}

static void MoveBestEffort(const char* name, const char* staged)
{
    std::string src = InUpdateDir(name);
    if (access(src.c_str(), F_OK) != 0) {
        return;
    }
    std::string cmd = "/bin/mv -f " + qvx::ShellWord(src.c_str()) + " " + qvx::ShellWord(OnVolume(staged).c_str());
    if (UPDTExecute(cmd.c_str()) != 0) {
        TLIBC_LOG_ERR("mv %s to %s/%s fail.", name, gszVolume, staged);
    }
}

static int FailStaging(void)
{
    for (const char* name : {UPDT_STAGED_TAR, UPDT_STAGED_TGZ}) {
        std::string path = OnVolume(name);
        if (Exists(path) && unlink(path.c_str()) != 0) {
            TLIBC_LOG_ERR("unlink %s fail [%m]", path.c_str());
        }
    }
    std::string packages = OnVolume(UPDT_STAGED_PACKAGES);
    if (Exists(packages) && !qvx::RemoveTree(packages.c_str())) {
        TLIBC_LOG_ERR("remove %s fail [%m]", packages.c_str());
    }
    TLIBC_LOG_ERR("Fail to move/extract hda1 and packages!!");
    return UPDT_ERR_STAGE;
}

int UPDTStagePatch(const UPDT_PATCH_VERSION* pVer, int fDecompress)
{
    if (pVer == nullptr) {
        TLIBC_LOG_ERR("bad parameters");
        return UPDT_ERR_STAGE;
    }
    if (!ClearStaged()) {
        return FailStaging();
    }
    if (access(InUpdateDir(kRootArchive).c_str(), F_OK) == 0) {
        bool placed =
            ShouldDecompress(pVer, fDecompress) ? DecompressRootArchive(pVer->extractsize) : MoveRootArchive();
        if (!placed) {
            return FailStaging();
        }
    }
    UPDTSetProgress(UPDT_STAGE_COPY, 70);

    MoveBestEffort("packages", UPDT_STAGED_PACKAGES);
    MoveBestEffort("indexdb.tgz", UPDT_STAGED_INDEXDB);

    UPDTBackupSystemImages();
    return 0;
}
