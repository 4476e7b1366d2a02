#include "staged_form.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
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
#include "qvx/rename_onto_nothing.h"
#include "qvx/rewrite.h"
#include "qvx/run.h"
#include "shares/copy.h"
#include "updater/config.h"
#include "updater/report.h"
#include "updater/stage.h"
#include "updater/state.h"

static const char kRootArchive[] = "hda1.tgz";
static const char kPackages[] = "packages";
static const char kGroupInstallLock[] = "/tmp/lock.grinst";
// The volume's root holds the shares: a name with '@' is none a share can
// have, so no share is ever taken for the work of a staging. The group
// install's tools are unpacked into "<stem>.<pid>", guarded by
// "<stem>.<pid>.lock" beside it; a staged form is made under
// "@TenvUpgrade.<staged name>.XXXXXX" (a file) or in "<stem>.<pid>" (the
// packages) and renamed to its name once it is whole and synced. The old
// packages' folder goes from "<stem>.<pid>" after the swap, or from
// "<stem>.<pid>.old" where the kernel cannot swap two names; the package's
// own packages leave the update folder through "<stem>.<pid>" there.
static const char kToolsStem[] = "@TenvUpgradeTools";
static const char kPackagesStem[] = "@TenvUpgradePackages";
static const char kAside[] = ".old";

using qvx::updater::IsFolderForm;
using qvx::updater::OnVolume;
using qvx::updater::OpenStagingVolume;
using qvx::updater::RemoveStaged;
using qvx::updater::StagedFormAt;

static std::string InUpdateDir(const char* name) { return std::string(gszUpdateDir) + "/" + name; }

// The volume held for the staging.
struct Staging {
    qvx::Fd vol;
};

// The root archive's other form: the boot scripts take either, so only one
// may stand.
static const char* OtherArchiveForm(const char* name)
{
    if (strcmp(name, UPDT_STAGED_TAR) == 0) {
        return UPDT_STAGED_TGZ;
    }
    return strcmp(name, UPDT_STAGED_TGZ) == 0 ? UPDT_STAGED_TAR : nullptr;
}

// Whether the aside form a killed staging left at name on the volume is
// one: a folder root's alone, as a staging leaves the packages.
static bool AsideFormAt(int vol, const std::string& name)
{
    struct stat st {};
    return fstatat(vol, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
           qvx::Trusted(st, qvx::Trust::kRootOnly);
}

// Removes what a killed staging left of the packages' work in the folder
// open at dir: a new form it was making, the old one it swapped out, the
// package's packages on their way out. The old form a staging on a kernel
// without the swap moved aside (vol: dir is the volume) is the only one the
// next boot could take: it goes back to the staged name when that is empty,
// and goes only beside a form there.
static void SweepPackagesWork(int dir, bool vol)
{
    qvx::RemoveUnheldWork(
        dir, kPackagesStem, {kAside},
        [dir, vol](const std::string& work) {
            const std::string aside = work + kAside;
            if (vol && AsideFormAt(dir, aside)) {
                const int at = StagedFormAt(dir, UPDT_STAGED_PACKAGES);
                const bool back = at == 0 && qvx::RenameOntoNothing(dir, aside.c_str(), dir, UPDT_STAGED_PACKAGES) == 0;
                if (back) {
                    fsync(dir);
                    TLIBC_LOG_ERR("put %s back at %s/%s", aside.c_str(), gszVolume, UPDT_STAGED_PACKAGES);
                } else if (at != 1) {
                    TLIBC_LOG_ERR("%s/%s is left as it is [%m]", gszVolume, aside.c_str());
                    qvx::RemoveTreeAt(dir, work);
                    return;
                }
            }
            for (const std::string& name : {work, aside}) {
                qvx::RemoveTreeAt(dir, name);
            }
        },
        "the packages of a staging that did not finish");
}

// The packages' new folder (at from on the volume) in the place of the old
// one a staging made: swapped in one step, the old one then at from; where
// the kernel cannot swap two names, the old one goes aside first and comes
// back when the new one cannot take its place. The old one then goes.
static bool SwapFolderIn(int vol, const char* from, const char* staged)
{
    std::string old = from;
    if (renameat2(vol, from, vol, staged, RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            return false;
        }
        old += kAside;
        if (renameat(vol, staged, vol, old.c_str()) != 0) {
            return false;
        }
        if (renameat(vol, from, vol, staged) != 0) {
            const int err = errno;
            if (renameat(vol, old.c_str(), vol, staged) != 0) {
                TLIBC_LOG_ERR("cannot put %s/%s back [%m]", gszVolume, staged);
            }
            errno = err;
            return false;
        }
    }
    if (fsync(vol) != 0 || !qvx::RemoveTreeAt(vol, old)) {
        TLIBC_LOG_ERR("the old %s/%s is left at %s [%m]", gszVolume, staged, old.c_str());
    }
    return true;
}

enum class Placed { kYes, kNo, kOtherFileSystem };

// The one way a staged form takes its name. The new form stands whole at
// from (in the folder open at fromDir, or by path with AT_FDCWD), root's
// alone. It replaces what stands at the name only when a staging made that,
// and then in one step (a file by the rename, the packages' folder by a
// swap), so that the name holds the old form or the new one at every moment;
// the other form of the root archive goes only once the new one stands.
// kOtherFileSystem when from lies on another file system than the volume
// (nothing changed); kNo, logged, when the name holds anything else or the
// form cannot be placed.
static Placed PlaceStaged(int vol, int fromDir, const char* from, const char* staged)
{
    const int at = StagedFormAt(vol, staged);
    if (at < 0) {
        return Placed::kNo;
    }
    bool placed = false;
    if (at == 0) {
        placed = qvx::RenameOntoNothing(fromDir, from, vol, staged) == 0;
    } else {
        placed = IsFolderForm(staged) ? SwapFolderIn(vol, from, staged) : renameat(fromDir, from, vol, staged) == 0;
    }
    if (!placed) {
        if (errno == EXDEV) {
            return Placed::kOtherFileSystem;
        }
        TLIBC_LOG_ERR("cannot place %s/%s [%m]", gszVolume, staged);
        return Placed::kNo;
    }
    if (fsync(vol) != 0) {
        TLIBC_LOG_ERR("cannot sync %s [%m]", gszVolume);
        return Placed::kNo;
    }
    const char* other = OtherArchiveForm(staged);
    return other == nullptr || RemoveStaged(vol, other) ? Placed::kYes : Placed::kNo;
}

// Decompress only when the volume (open at vol) keeps the headroom free
// beside everything the package unpacks to; otherwise the archive is moved
// as it is.
static bool ShouldDecompress(int vol, const UPDT_PATCH_VERSION* pVer, int fDecompress)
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
    if (fstatfs(vol, &sfs) != 0) {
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
// own. What a killed staging left under such a name goes first, also under
// the names an earlier build gave them ("@<staged>.XXXXXX").
static bool MakeStagingFile(int vol, qvx::conf::TempCopy* tmp, const char* staged)
{
    const std::string prefix = std::string("@") + staged;
    const std::string earlier = prefix + ".";
    qvx::RemoveUnheld(
        vol, [&earlier](std::string_view name) { return name.size() > earlier.size() && name.starts_with(earlier); },
        "left by a staging that did not finish");
    if (tmp->MakeIn(vol, prefix, 0644) != 0 || fchmod(tmp->fd(), 0644) != 0) {
        TLIBC_LOG_ERR("cannot make %s [%m]", OnVolume(prefix.c_str()).c_str());
        return false;
    }
    return true;
}

// The staged form, whole in tmp, takes its name: synced first, so that a
// power cut leaves no form or a whole one.
static bool PlaceStagingFile(Staging* st, qvx::conf::TempCopy* tmp, const char* staged)
{
    if (fsync(tmp->fd()) != 0) {
        TLIBC_LOG_ERR("cannot sync %s [%m]", tmp->name().c_str());
        return false;
    }
    if (PlaceStaged(st->vol.get(), tmp->dirFd(), tmp->name().c_str(), staged) != Placed::kYes) {
        return false;
    }
    tmp->Forget();
    return true;
}

// A staged form is root's alone whatever the package's tar gave it, so that
// the next staging knows it for one of its own.
static bool StagedAsRoots(int fd, mode_t mode) { return fchown(fd, 0, 0) == 0 && fchmod(fd, mode) == 0; }

// A whole copy of the file open at src in a new file of tmp on the volume,
// for staged.
static bool CopyInto(Staging* st, int src, qvx::conf::TempCopy* tmp, const char* staged)
{
    struct stat from {};
    struct stat to {};
    return MakeStagingFile(st->vol.get(), tmp, staged) && fstat(src, &from) == 0 &&
           TENVCopyFileCopyFd(src, tmp->fd(), uint64_t(from.st_size), nullptr, nullptr) == 0 &&
           fstat(tmp->fd(), &to) == 0 && to.st_size == from.st_size;
}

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
    const Placed placed = PlaceStaged(st->vol.get(), qvx::updater::gUpdateDirFd, name, staged);
    if (placed != Placed::kOtherFileSystem) {
        return placed == Placed::kYes;
    }
    qvx::conf::TempCopy tmp;
    return CopyInto(st, src, &tmp, staged) && PlaceStagingFile(st, &tmp, staged) &&
           (unlinkat(qvx::updater::gUpdateDirFd, name, 0) == 0 || errno == ENOENT);
}

// The root archive made whole on the volume before any staged name changes,
// so that the packages and the archive then take their names by two renames
// in a row: decompressed into a file of its own, or, to be moved, copied
// into one where the volume is another file system than the update folder
// (on the same one the package's own file takes the name).
struct ReadyArchive {
    const char* staged = nullptr;  // none: the package has no root archive
    int src = -1;                  // the package's archive
    qvx::conf::TempCopy tmp;
    bool made = false;  // tmp holds the whole form
};

static void MoveFailed()
{
    TLIBC_LOG_ERR("UPDTExecute(/bin/mv -f %s %s) fail. [%m]", InUpdateDir(kRootArchive).c_str(),
                  OnVolume(UPDT_STAGED_TGZ).c_str());
}

static bool ReadyToMove(Staging* st, int archive, ReadyArchive* ready)
{
    TLIBC_LOG_ERR("Move hda1.tgz to TenvUpgrade.tar.gz");
    ready->staged = UPDT_STAGED_TGZ;
    ready->src = archive;
    struct stat from {};
    struct stat vol {};
    bool ok = fstat(archive, &from) == 0 && fstat(st->vol.get(), &vol) == 0;
    if (ok && from.st_dev != vol.st_dev) {
        ok = ready->made = CopyInto(st, archive, &ready->tmp, UPDT_STAGED_TGZ);
    }
    if (!ok) {
        MoveFailed();
    }
    return ok;
}

// The ready archive takes its name; one moved leaves the update folder.
static bool PlaceArchive(Staging* st, ReadyArchive* ready)
{
    if (ready->made && PlaceStagingFile(st, &ready->tmp, ready->staged)) {
        return ready->src < 0 || unlinkat(qvx::updater::gUpdateDirFd, kRootArchive, 0) == 0 || errno == ENOENT;
    }
    if (!ready->made && MoveFile(st, kRootArchive, ready->src, ready->staged)) {
        return true;
    }
    if (ready->src >= 0) {
        MoveFailed();
    }
    return false;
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
static bool GetGroupInstallTools(int vol, int tarFd)
{
    const std::string work = std::string(kToolsStem) + "." + std::to_string(getpid());
    auto remove = [vol](const std::string& name) { qvx::RemoveTreeAt(vol, name); };
    qvx::RemoveUnheldWork(vol, kToolsStem, {}, remove, "the tools of a staging that did not finish");
    qvx::Fd guard = qvx::HoldGuard(vol, (work + ".lock").c_str());
    qvx::Dir from;
    // Only a folder this run made is its own to remove.
    const bool made = guard && mkdirat(vol, work.c_str(), 0700) == 0;
    if (made) {
        from = qvx::OpenDirNoFollow(work.c_str(), vol);
    }
    // tar is given the tar and the folder this run holds, never a path on
    // the volume; the log names them by their paths.
    const std::string self = "/proc/" + std::to_string(getpid()) + "/fd/";
    const std::vector<std::string> tar = {"/bin/tar", "-xf", self + std::to_string(tarFd), "-C",
                                          self + std::to_string(from ? dirfd(from.get()) : -1)};
    const std::vector<std::string> tools = {"sbin/lvm", "usr/tenv/bin/spacetool"};
    std::vector<std::string> argv = tar;
    argv.insert(argv.end(), tools.begin(), tools.end());
    bool ok = from && qvx::Run(qvx::Program(argv)).Ok() && PlaceTool(dirfd(from.get()), vol, tools[0]) &&
              PlaceTool(dirfd(from.get()), vol, tools[1]);
    if (!ok) {
        std::vector<std::string> words = {"/bin/tar", "-xf", OnVolume(UPDT_STAGED_TAR), "-C", OnVolume(work.c_str())};
        words.insert(words.end(), tools.begin(), tools.end());
        TLIBC_LOG_ERR("UPDTExecute(%s) fail.", Words(words).c_str());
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
// that takes the staged name only once it is whole (PlaceArchive): a power
// cut meanwhile leaves no archive at the name the next boot takes. The group
// install's tools are taken from it first.
static bool ReadyDecompressed(Staging* st, int archive, int64_t extractKB, ReadyArchive* ready)
{
    TLIBC_LOG_ERR("Decompress hda1.tgz to TenvUpgrade.tar");
    ready->staged = UPDT_STAGED_TAR;
    if (!MakeStagingFile(st->vol.get(), &ready->tmp, UPDT_STAGED_TAR) ||
        !RunAndPoll({"/usr/bin/xz", "-cd"}, archive, ready->tmp.fd(), ready->tmp.fd(), extractKB,
                    "/usr/bin/xz -cd " + InUpdateDir(kRootArchive) + " > " + OnVolume(UPDT_STAGED_TAR))) {
        return false;
    }
    ready->made = true;
    if (!GroupInstall()) {
        return true;
    }
    TLIBC_LOG_ERR("Get tools for group install");
    return GetGroupInstallTools(st->vol.get(), ready->tmp.fd());
}

// What a staged package entry may be: root's, writable by no one else. The
// package's unpacking may have left its files a local user's or open to
// others; in the update folder, root's alone, that gave no one a way in, but
// the staged form lies on the volume, where they could change what the next
// boot installs.
constexpr mode_t kStagedModeMask = 0755;

// Stages the package file name of the folder open at src (st: its lstat) into
// the folder open at dst: a hard link to it where both lie on one file system
// and nothing else links to it (the package's file, on its way out, turns
// root's with it), else a copy; root's either way, its mode set on the
// descriptor whatever the umask.
static bool StageFile(int src, int dst, const char* name, const struct stat& st)
{
    const mode_t mode = st.st_mode & kStagedModeMask;
    qvx::Fd from;
    struct stat at {};
    struct stat to {};
    if (qvx::OpenRegularAt(src, name, O_RDONLY, qvx::Trust::kAny, &from, &at) != qvx::Opened::kOk ||
        fstat(dst, &to) != 0) {
        return false;
    }
    if (at.st_dev == to.st_dev && at.st_nlink == 1 && fchown(from.get(), 0, 0) == 0 && fchmod(from.get(), mode) == 0 &&
        linkat(src, name, dst, name, 0) == 0) {
        return true;
    }
    qvx::Fd copy(openat(dst, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return copy && TENVCopyFileCopyFd(from.get(), copy.get(), uint64_t(at.st_size), nullptr, nullptr) == 0 &&
           fchmod(copy.get(), mode) == 0 && fsync(copy.get()) == 0;
}

// Fills the new folder open at dst with the tree of the folder open at src:
// folders, regular files (StageFile), links as links; nothing else. Every
// entry is root's and writable by no one else.
static bool LinkOrCopyTree(int src, int dst)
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
            if (from && mkdirat(dst, name, 0700) == 0) {
                to.reset(openat(dst, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            }
            ok =
                to && fchmod(to.get(), st.st_mode & kStagedModeMask) == 0 && LinkOrCopyTree(from.get(), to.get()) && ok;
        } else if (S_ISREG(st.st_mode)) {
            ok = StageFile(src, dst, name, st) && ok;
        } else if (S_ISLNK(st.st_mode)) {
            std::string target(size_t(st.st_size) + 1, '\0');
            const ssize_t n = readlinkat(src, name, target.data(), target.size());
            ok = n >= 0 && size_t(n) < target.size() &&
                 symlinkat(target.substr(0, size_t(n)).c_str(), dst, name) == 0 && ok;
        }
    }
    return ok && fsync(dst) == 0;
}

// The package's packages leave the update folder once their staged form
// stands and the root archive beside it: renamed out of the way first, so
// that a cut during the removal leaves no part of them at their name for the
// next staging to take for whole packages.
static void RetirePackagesSource(const char* name)
{
    const int dir = qvx::updater::gUpdateDirFd;
    const std::string work = std::string(kPackagesStem) + "." + std::to_string(getpid());
    qvx::Fd guard = qvx::HoldGuard(dir, (work + ".lock").c_str());
    if (!guard || renameat(dir, name, dir, work.c_str()) != 0) {
        TLIBC_LOG_ERR("cannot remove %s [%m]", InUpdateDir(name).c_str());
    } else if (!qvx::RemoveTreeAt(dir, work)) {
        TLIBC_LOG_ERR("remove %s fail", InUpdateDir(work.c_str()).c_str());
    }
    if (guard) {
        unlinkat(dir, (work + ".lock").c_str(), 0);
    }
}

// Stages the packages' folder: a new one made in a private folder of the
// volume, of links to the package's files or of copies of them, put in place
// of the old one. The package keeps its own (RetirePackagesSource takes them
// later), so a staging cut off anywhere on the way leaves them for the next
// one to stage whole.
static bool StagePackages(Staging* st, const char* name)
{
    qvx::Fd from(openat(qvx::updater::gUpdateDirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!from) {
        return false;
    }
    const int vol = st->vol.get();
    const std::string work = std::string(kPackagesStem) + "." + std::to_string(getpid());
    qvx::Fd guard = qvx::HoldGuard(vol, (work + ".lock").c_str());
    qvx::Fd to;
    const bool made = guard && mkdirat(vol, work.c_str(), 0700) == 0;
    if (made) {
        to.reset(openat(vol, work.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    // Root's alone before it takes its name, as MoveFile does.
    const bool ok = to && LinkOrCopyTree(from.get(), to.get()) && StagedAsRoots(to.get(), 0755) &&
                    PlaceStaged(vol, vol, work.c_str(), UPDT_STAGED_PACKAGES) == Placed::kYes;
    if (!ok && made) {
        qvx::RemoveTreeAt(vol, work);
    }
    if (guard) {
        unlinkat(vol, (work + ".lock").c_str(), 0);
    }
    return ok;
}

// Stages name of the update directory as staged, logged when it cannot be
// (best effort). Whether it was staged.
static bool StageBestEffort(Staging* st, const char* name, const char* staged)
{
    struct stat at {};
    if (fstatat(qvx::updater::gUpdateDirFd, name, &at, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    bool moved = false;
    if (strcmp(staged, UPDT_STAGED_PACKAGES) == 0) {
        moved = S_ISDIR(at.st_mode) && StagePackages(st, name);
    } else {
        qvx::Fd src;
        moved = qvx::OpenRegularAt(qvx::updater::gUpdateDirFd, name, O_RDONLY, qvx::Trust::kAny, &src) ==
                    qvx::Opened::kOk &&
                MoveFile(st, name, src.get(), staged);
    }
    if (!moved) {
        TLIBC_LOG_ERR("mv %s to %s/%s fail.", name, gszVolume, staged);
    }
    return moved;
}

// The run rolls the images back: the root archive and the packages staged on
// the volume go with them, each only when a staging made it.
static int FailStaging(Staging* st)
{
    if (st->vol) {
        for (const char* name : {UPDT_STAGED_TAR, UPDT_STAGED_TGZ, UPDT_STAGED_PACKAGES}) {
            if (!RemoveStaged(st->vol.get(), name)) {
                TLIBC_LOG_ERR("%s/%s is left as it is", gszVolume, name);
            }
        }
    }
    TLIBC_LOG_ERR("Fail to move/extract hda1 and packages!!");
    return UPDT_ERR_STAGE;
}

// Whether every staged name is free or holds a form a staging made: one that
// holds anything else fails the staging before anything changes.
static bool StagedNamesFree(int vol)
{
    for (const char* name : {UPDT_STAGED_TAR, UPDT_STAGED_TGZ, UPDT_STAGED_PACKAGES, UPDT_STAGED_INDEXDB}) {
        if (StagedFormAt(vol, name) < 0) {
            return false;
        }
    }
    return true;
}

int UPDTStagePatch(const UPDT_PATCH_VERSION* pVer, int fDecompress)
{
    if (pVer == nullptr) {
        TLIBC_LOG_ERR("bad parameters");
        return UPDT_ERR_STAGE;
    }
    Staging st;
    st.vol = OpenStagingVolume();
    // Forms an earlier run staged stay until this run's new ones replace
    // them: an earlier staging of this package (one a power cut interrupted,
    // or one that finished) took the sources it finds missing now. A name
    // that holds anything else fails the staging with everything left as it
    // is.
    if (!st.vol || !StagedNamesFree(st.vol.get())) {
        TLIBC_LOG_ERR("%s cannot take the staged forms", gszVolume);
        TLIBC_LOG_ERR("Fail to move/extract hda1 and packages!!");
        return UPDT_ERR_STAGE;
    }
    // What a killed staging left of its work goes, also where this package
    // has no packages left to stage.
    SweepPackagesWork(st.vol.get(), true);
    SweepPackagesWork(qvx::updater::gUpdateDirFd, false);
    qvx::Fd archive;
    const qvx::Opened found =
        qvx::OpenRegularAt(qvx::updater::gUpdateDirFd, kRootArchive, O_RDONLY, qvx::Trust::kAny, &archive);
    // Decided on the volume as it is, before anything of this run lands.
    const bool decompress = found == qvx::Opened::kOk && ShouldDecompress(st.vol.get(), pVer, fDecompress);
    // The archive is made whole first, the packages then take their name,
    // and the archive right after them: it brings the installed build, so a
    // cut at any step never leaves the new archive beside missing or earlier
    // packages, and until it stands the installed build stays below the
    // package's, which can run again. The package keeps its own packages
    // until the archive stands: a failed archive leaves them for the next
    // run.
    ReadyArchive ready;
    if (found != qvx::Opened::kAbsent) {
        const bool ok =
            found == qvx::Opened::kOk && (decompress ? ReadyDecompressed(&st, archive.get(), pVer->extractsize, &ready)
                                                     : ReadyToMove(&st, archive.get(), &ready));
        if (!ok) {
            return FailStaging(&st);
        }
    }
    const bool packages = StageBestEffort(&st, kPackages, UPDT_STAGED_PACKAGES);
    if (ready.staged != nullptr && !PlaceArchive(&st, &ready)) {
        return FailStaging(&st);
    }
    archive.reset();
    UPDTSetProgress(UPDT_STAGE_COPY, 70);
    if (packages) {
        RetirePackagesSource(kPackages);
    }
    StageBestEffort(&st, "indexdb.tgz", UPDT_STAGED_INDEXDB);

    UPDTBackupSystemImages();
    return 0;
}
