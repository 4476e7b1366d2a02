#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

#include "core/err.h"
#include "qvx/held_file.h"
#include "qvx/open_regular.h"
#include "qvx/path_guard.h"
#include "qvx/raii.h"
#include "qvx/remove_tree.h"
#include "qvx/rewrite.h"
#include "qvx/run.h"
#include "shares/copy.h"
#include "shares/share.h"
#include "updater/config.h"
#include "updater/report.h"
#include "updater/stage.h"
#include "updater/state.h"

static const char kRootArchive[] = "hda1.tgz";
static const char kGroupInstallLock[] = "/tmp/lock.grinst";
// The volume's root holds the shares: a name with '@' is none a share can
// have, so no share is ever taken for the work of a staging. The group
// install's tools are unpacked into "<stem>.<pid>", guarded by
// "<stem>.<pid>.lock" beside it; a staged form is made under
// "@TenvUpgrade.<staged name>.XXXXXX" (a file) or in "<stem>.<pid>" (the
// packages) and renamed to its name once it is whole and synced.
static const char kToolsStem[] = "@TenvUpgradeTools";
static const char kPackagesStem[] = "@TenvUpgradePackages";

static std::string InUpdateDir(const char* name) { return std::string(gszUpdateDir) + "/" + name; }

static std::string OnVolume(const char* name) { return std::string(gszVolume) + "/" + name; }

// The volume held for the staging, and the staged names this staging put in
// place (only those a failure takes away again).
struct Staging {
    qvx::Fd vol;
    std::vector<const char*> placed;
};

// Whether what stands at a staged name is a form an earlier staging left
// there (1), nothing (0), or anything else (-1, logged): an archive's name
// must hold a regular file and the packages' name a folder, root's alone
// (as a staging leaves each), that the share database does not name as a
// share's folder. Every staged name is a valid share name, and the volume's
// root holds the shares.
static int StagedFormAt(int vol, const char* name)
{
    struct stat st {};
    if (fstatat(vol, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return 0;
        }
        TLIBC_LOG_ERR("cannot look at %s/%s [%m]", gszVolume, name);
        return -1;
    }
    const bool folder = strcmp(name, UPDT_STAGED_PACKAGES) == 0;
    if ((folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) || st.st_uid != 0 ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        TLIBC_LOG_ERR("%s/%s is no form a staging made (mode %o, owner %u): nothing removed", gszVolume, name,
                      unsigned(st.st_mode), unsigned(st.st_uid));
        return -1;
    }
    if (folder) {
        TENV_SHARE* share = nullptr;
        const int found = TENVShareGetByAttrStr(OnVolume(name).c_str(), TENV_SHARE_ATTR_PATH, &share);
        TENVShareFree(share);
        if (found == 0 || TLIBCErrGet() != TENV_ERR_NO_SHARE) {
            TLIBC_LOG_ERR("%s/%s is %s: nothing removed", gszVolume, name,
                          found == 0 ? "a share's folder" : "no folder the share database can vouch for");
            return -1;
        }
    }
    return 1;
}

// Removes the staged forms of names, and only what a staging made: each
// name is judged first, and when any holds something else (a share, a link,
// another's file) nothing is removed at all. True when none is left.
static bool RemoveStaged(int vol, const std::vector<const char*>& names)
{
    std::vector<const char*> found;
    for (const char* name : names) {
        const int at = StagedFormAt(vol, name);
        if (at < 0) {
            return false;
        }
        if (at > 0) {
            found.push_back(name);
        }
    }
    for (const char* name : found) {
        const std::string path = OnVolume(name);
        const bool gone = strcmp(name, UPDT_STAGED_PACKAGES) == 0 ? qvx::RemoveTree(path.c_str())
                                                                  : unlinkat(vol, name, 0) == 0 || errno == ENOENT;
        if (!gone) {
            TLIBC_LOG_ERR("remove %s fail [%m]", path.c_str());
            return false;
        }
    }
    return fsync(vol) == 0 || found.empty();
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

// A new file for a staged form on the volume, under a temporary name of its
// own (what a killed staging left under such a name goes first).
static bool MakeStagingFile(qvx::conf::TempCopy* tmp, const char* staged)
{
    const std::string prefix = OnVolume((std::string("@") + staged + ".").c_str());
    if (tmp->MakeAt(prefix, 0644) != 0 || fchmod(tmp->fd(), 0644) != 0) {
        TLIBC_LOG_ERR("cannot make %sXXXXXX [%m]", prefix.c_str());
        return false;
    }
    return true;
}

// The staged form, whole in tmp, takes its name: synced, renamed, and the
// volume's folder synced, so that a power cut leaves no form or a whole one.
static bool PlaceStagingFile(Staging* st, qvx::conf::TempCopy* tmp, const char* staged)
{
    const std::string to = OnVolume(staged);
    if (fsync(tmp->fd()) != 0 || rename(tmp->name().c_str(), to.c_str()) != 0) {
        TLIBC_LOG_ERR("cannot place %s [%m]", to.c_str());
        return false;
    }
    tmp->Forget();
    st->placed.push_back(staged);
    return fsync(st->vol.get()) == 0;
}

// A staged form is root's alone whatever the package's tar gave it, so that
// the next staging knows it for one of its own.
static bool StagedAsRoots(int fd, mode_t mode) { return fchown(fd, 0, 0) == 0 && fchmod(fd, mode) == 0; }

// Moves the file name of the update directory (open at src) to staged on the
// volume: by rename on the same file system, else as a whole copy put in
// place by rename, the original removed after.
static bool MoveFile(Staging* st, const char* name, int src, const char* staged)
{
    // Root's alone before it takes its name: a staging killed right after the
    // rename leaves a form the next one knows for its own.
    if (!StagedAsRoots(src, 0644)) {
        return false;
    }
    if (renameat(qvx::updater::gUpdateDirFd, name, st->vol.get(), staged) == 0) {
        st->placed.push_back(staged);
        return fsync(st->vol.get()) == 0;
    }
    if (errno != EXDEV) {
        return false;
    }
    qvx::conf::TempCopy tmp;
    struct stat from {};
    struct stat to {};
    return MakeStagingFile(&tmp, staged) && fstat(src, &from) == 0 &&
           TENVCopyFileCopyFd(src, tmp.fd(), uint64_t(from.st_size), nullptr, nullptr) == 0 &&
           fstat(tmp.fd(), &to) == 0 && to.st_size == from.st_size && PlaceStagingFile(st, &tmp, staged) &&
           (unlinkat(qvx::updater::gUpdateDirFd, name, 0) == 0 || errno == ENOENT);
}

static bool MoveRootArchive(Staging* st, int archive)
{
    TLIBC_LOG_ERR("Move hda1.tgz to TenvUpgrade.tar.gz");
    if (!MoveFile(st, kRootArchive, archive, UPDT_STAGED_TGZ)) {
        TLIBC_LOG_ERR("UPDTExecute(/bin/mv -f %s %s) fail. [%m]", InUpdateDir(kRootArchive).c_str(),
                      OnVolume(UPDT_STAGED_TGZ).c_str());
        return false;
    }
    return true;
}

// The stage's progress while the tar grows: 0 to 70 by its share of the
// unpacked size; without a size from the package it stays at 0.
static int DecompressProgress(int target, int64_t extractKB)
{
    if (extractKB <= 0) {
        return 0;
    }
    struct stat st;
    int64_t sizeKB = fstat(target, &st) == 0 ? st.st_size / 1024 : 0;
    int64_t percent = sizeKB * 100 / extractKB;
    int value = static_cast<int>(static_cast<double>(percent) * 0.7);
    return value < 0 ? 0 : (value > 70 ? 70 : value);
}

// The words of a command as they read, for the log.
static std::string Words(const std::vector<std::string>& argv)
{
    std::string text;
    for (const std::string& word : argv) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

// Runs argv in a child, its standard input and output the given descriptors
// (-1: none), and waits for it, writing the progress once a second when
// target is given. what is the command as the log shows it.
static bool RunAndPoll(const std::vector<std::string>& argv, int in, int out, int target, int64_t extractKB,
                       const std::string& what)
{
    qvx::RunOptions opt;
    opt.inFd = in;
    opt.outFd = out;
    qvx::Child child;
    if (!child.Start(qvx::Program(argv), opt) && child.result().start == qvx::RunResult::Start::kNoChild) {
        const char* file = TLIBCErrGetFile();
        TLIBC_LOG_ERR("TLIBCProcFork fail[0x%04X %s:%d]", TLIBCErrGet(), file != nullptr ? file : "",
                      TLIBCErrGetLine());
        return false;
    }
    while (!child.Poll()) {
        if (target >= 0) {
            UPDTSetProgress(UPDT_STAGE_COPY, DecompressProgress(target, extractKB));
        }
        sleep(1);
    }
    if (!child.result().Ok()) {
        TLIBC_LOG_ERR("UPDTExecute(%s) fail.", what.c_str());
        return false;
    }
    return true;
}

// Whether a folder on the way of a tool counts: root's alone, as the folders
// root runs programs from are judged. A share's folder that a user owns or
// may write would let the user put a program of their own at the tool's name.
static bool RootsAlone(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Moves the tool at path (below the folder open at fromFd) to the same path
// below the volume (open at volFd), making the folders on its way that are
// missing. The volume's root holds the shares, so each folder on the way is
// opened without following a link and taken only when it is root's alone:
// a link there (a share's own, pointing anywhere) or a folder another may
// write is refused rather than written into. A link or a file at the tool's
// own name is replaced by the rename, never followed. False, logged, when
// the tool could not be placed.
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
        if (!next || !RootsAlone(next.get())) {
            TLIBC_LOG_ERR("%s/%s is no folder of the volume root's alone (errno=%d/%m): %s not placed", gszVolume,
                          path.substr(0, slash).c_str(), next ? 0 : errno, path.c_str());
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
static bool GetGroupInstallTools(int vol, const std::string& target)
{
    const std::string work = std::string(kToolsStem) + "." + std::to_string(getpid());
    const std::string workPath = OnVolume(work.c_str());
    auto remove = [](const std::string& name) { qvx::RemoveTree(OnVolume(name.c_str()).c_str()); };
    qvx::RemoveUnheldWork(vol, kToolsStem, {}, remove, "the tools of a staging that did not finish");
    qvx::Fd guard = qvx::HoldGuard(vol, (work + ".lock").c_str());
    const std::vector<std::string> tar = {"/bin/tar", "-xf", target, "-C", workPath};
    std::vector<std::string> argv = tar;
    argv.insert(argv.end(), {"sbin/lvm", "usr/tenv/bin/spacetool"});
    qvx::Dir from;
    // Only a folder this run made is its own to remove.
    const bool made = guard && mkdirat(vol, work.c_str(), 0700) == 0;
    if (made) {
        from = qvx::OpenDirNoFollow(work.c_str(), vol);
    }
    bool ok = from && qvx::Run(qvx::Program(argv)).Ok() && PlaceTool(dirfd(from.get()), vol, "sbin/lvm") &&
              PlaceTool(dirfd(from.get()), vol, "usr/tenv/bin/spacetool");
    if (!ok) {
        TLIBC_LOG_ERR("UPDTExecute(%s) fail.", Words(argv).c_str());
    } else {
        argv = tar;
        argv.push_back("lib/modules/dm-mod.ko");
        if (qvx::Run(qvx::Program(argv)).Ok()) {
            PlaceTool(dirfd(from.get()), vol, "lib/modules/dm-mod.ko");
        }
    }
    from.reset();
    if (made) {
        remove(work);
    }
    if (guard) {
        unlinkat(vol, (work + ".lock").c_str(), 0);
    }
    return ok;
}

// Whether this run belongs to a group install. The marker is a fixed name in
// /tmp that any user may make: it counts only as root's own file.
static bool GroupInstall(void)
{
    qvx::Fd fd;
    const qvx::Opened marker = qvx::OpenRegular(kGroupInstallLock, O_RDONLY, qvx::Trust::kRootOnly, &fd);
    if (marker != qvx::Opened::kOk && marker != qvx::Opened::kAbsent) {
        TLIBC_LOG_ERR("%s is not root's own file: ignored, no group install", kGroupInstallLock);
    }
    return marker == qvx::Opened::kOk;
}

// The root archive, decompressed by xz into a file of its own on the volume
// that takes the staged name only once it is whole: a power cut meanwhile
// leaves no archive at the name the next boot takes.
static bool DecompressRootArchive(Staging* st, int archive, int64_t extractKB)
{
    TLIBC_LOG_ERR("Decompress hda1.tgz to TenvUpgrade.tar");
    const std::string target = OnVolume(UPDT_STAGED_TAR);
    qvx::conf::TempCopy tmp;
    if (!MakeStagingFile(&tmp, UPDT_STAGED_TAR) ||
        !RunAndPoll({"/usr/bin/xz", "-cd"}, archive, tmp.fd(), tmp.fd(), extractKB,
                    "/usr/bin/xz -cd " + InUpdateDir(kRootArchive) + " > " + target) ||
        !PlaceStagingFile(st, &tmp, UPDT_STAGED_TAR)) {
        return false;
    }
    if (!GroupInstall()) {
        return true;
    }
    TLIBC_LOG_ERR("Get tools for group install");
    return GetGroupInstallTools(st->vol.get(), target);
}

// Copies the tree of the folder open at src into the new folder open at dst:
// folders, regular files with their modes, links as links; nothing else.
static bool CopyTree(int src, int dst)
{
    qvx::Fd walk(fcntl(src, F_DUPFD_CLOEXEC, 0));
    DIR* d = walk ? fdopendir(walk.get()) : nullptr;
    if (d == nullptr) {
        return false;
    }
    qvx::Dir holder(d);
    walk.release();
    bool ok = true;
    while (dirent* e = readdir(d)) {
        const char* name = e->d_name;
        struct stat st {};
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || fstatat(src, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            qvx::Fd from(openat(src, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            qvx::Fd to;
            if (from && mkdirat(dst, name, st.st_mode & 0777) == 0) {
                to.reset(openat(dst, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            }
            ok = to && CopyTree(from.get(), to.get()) && ok;
        } else if (S_ISREG(st.st_mode)) {
            qvx::Fd from;
            qvx::Fd to(openat(dst, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777));
            ok = to && qvx::OpenRegularAt(src, name, O_RDONLY, qvx::Trust::kAny, &from) == qvx::Opened::kOk &&
                 TENVCopyFileCopyFd(from.get(), to.get(), uint64_t(st.st_size), nullptr, nullptr) == 0 &&
                 fsync(to.get()) == 0 && ok;
        } else if (S_ISLNK(st.st_mode)) {
            std::string target(size_t(st.st_size) + 1, '\0');
            const ssize_t n = readlinkat(src, name, target.data(), target.size());
            ok = n >= 0 && size_t(n) < target.size() &&
                 symlinkat(target.substr(0, size_t(n)).c_str(), dst, name) == 0 && ok;
        }
    }
    return ok && fsync(dst) == 0;
}

// Moves the packages' folder to its staged name: by rename on the same file
// system, else as a whole copy made in a private folder of the volume and
// renamed into place, the original removed after.
static bool MovePackages(Staging* st, const char* name)
{
    // Root's alone before it takes its name, as MoveFile does.
    qvx::Fd from(openat(qvx::updater::gUpdateDirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!from || !StagedAsRoots(from.get(), 0755)) {
        return false;
    }
    if (renameat(qvx::updater::gUpdateDirFd, name, st->vol.get(), UPDT_STAGED_PACKAGES) == 0) {
        return fsync(st->vol.get()) == 0;
    }
    if (errno != EXDEV) {
        return false;
    }
    const int vol = st->vol.get();
    const std::string work = std::string(kPackagesStem) + "." + std::to_string(getpid());
    auto remove = [](const std::string& n) { qvx::RemoveTree(OnVolume(n.c_str()).c_str()); };
    qvx::RemoveUnheldWork(vol, kPackagesStem, {}, remove, "the packages of a staging that did not finish");
    qvx::Fd guard = qvx::HoldGuard(vol, (work + ".lock").c_str());
    qvx::Fd to;
    const bool made = guard && from && mkdirat(vol, work.c_str(), 0700) == 0;
    if (made) {
        to.reset(openat(vol, work.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    bool ok = to && CopyTree(from.get(), to.get()) && StagedAsRoots(to.get(), 0755) &&
              renameat(vol, work.c_str(), vol, UPDT_STAGED_PACKAGES) == 0 && fsync(vol) == 0;
    if (ok) {
        qvx::RemoveTree(InUpdateDir(name).c_str());
    } else if (made) {
        remove(work);
    }
    if (guard) {
        unlinkat(vol, (work + ".lock").c_str(), 0);
    }
    return ok;
}

static void MoveBestEffort(Staging* st, const char* name, const char* staged)
{
    struct stat at {};
    if (fstatat(qvx::updater::gUpdateDirFd, name, &at, AT_SYMLINK_NOFOLLOW) != 0) {
        return;
    }
    bool moved = false;
    if (strcmp(staged, UPDT_STAGED_PACKAGES) == 0) {
        moved = S_ISDIR(at.st_mode) && MovePackages(st, name);
    } else {
        qvx::Fd src;
        moved = qvx::OpenRegularAt(qvx::updater::gUpdateDirFd, name, O_RDONLY, qvx::Trust::kAny, &src) ==
                    qvx::Opened::kOk &&
                MoveFile(st, name, src.get(), staged);
    }
    if (!moved) {
        TLIBC_LOG_ERR("mv %s to %s/%s fail.", name, gszVolume, staged);
    }
}

static int FailStaging(Staging* st)
{
    if (st->vol && !RemoveStaged(st->vol.get(), st->placed)) {
        TLIBC_LOG_ERR("remove what the staging placed on %s fail", gszVolume);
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
    Staging st;
    // The volume comes from the command line, and what is staged on it (the
    // root archive, the packages, the group install's tools) is what the
    // next boot takes and runs: only a folder root alone can change will do.
    if (qvx::RootOnlyPath(gszVolume)) {
        st.vol.reset(open(gszVolume, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    } else {
        TLIBC_LOG_ERR("%s is not root's alone: nothing staged there", gszVolume);
    }
    // Forms an earlier run staged go first: the boot scripts would take a
    // stale archive beside the new one, and a folder moved onto a stale one
    // would land inside it. A name that holds anything else fails the
    // staging with everything left as it is.
    if (!st.vol ||
        !RemoveStaged(st.vol.get(), {UPDT_STAGED_TAR, UPDT_STAGED_TGZ, UPDT_STAGED_PACKAGES, UPDT_STAGED_INDEXDB})) {
        TLIBC_LOG_ERR("%s cannot take the staged forms", gszVolume);
        return FailStaging(&st);
    }
    qvx::Fd archive;
    const qvx::Opened found =
        qvx::OpenRegularAt(qvx::updater::gUpdateDirFd, kRootArchive, O_RDONLY, qvx::Trust::kAny, &archive);
    if (found != qvx::Opened::kAbsent) {
        bool placed = found == qvx::Opened::kOk && (ShouldDecompress(pVer, fDecompress)
                                                        ? DecompressRootArchive(&st, archive.get(), pVer->extractsize)
                                                        : MoveRootArchive(&st, archive.get()));
        if (!placed) {
            return FailStaging(&st);
        }
    }
    archive.reset();
    UPDTSetProgress(UPDT_STAGE_COPY, 70);

    MoveBestEffort(&st, "packages", UPDT_STAGED_PACKAGES);
    MoveBestEffort(&st, "indexdb.tgz", UPDT_STAGED_INDEXDB);

    UPDTBackupSystemImages();
    return 0;
}
