// Converting a file's metadata from the older forms into the current
// streams: per-attribute files and "._" companions into "TenvEAStream", the
// old resource file into "TenvResource" (with its hidden and read-only
// flags handed to the file), and other old stream names renamed.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include "core/err.h"
#include "core/file.h"
#include "core/kernel.h"
#include "ea_internal.h"
#include "qvx/raii.h"
#include "qvx/tenv_stat.h"
#include "shares/err.h"

namespace {

constexpr size_t kPathMax = 4096;

bool Exists(const char* p)
{
    struct stat st;
    return lstat(p, &st) == 0;
}

bool Newer(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Removes the kind-0 companion directory once the conversion emptied it,
// from its "@eaDir" held: one a user put back as a link to another folder
// meanwhile holds no folder of this file's.
int RemoveOldDir(const char* szPath)
{
    char dir[kPathMax];
    if (EADirPath(0, szPath, dir, sizeof dir) != 0) {
        return -1;
    }
    std::string name;
    const qvx::Dir eaDir = ea::ParentFolder(dir, &name);
    if (!eaDir) {
        return 0;
    }
    if (unlinkat(dirfd(eaDir.get()), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOTEMPTY && errno != EEXIST &&
        errno != ENOENT) {
        TLIBC_ERR_SET(TENV_ERR_EA_RMDIR);
        return -1;
    }
    return 0;
}

// The entry name of the folder open at from moved into place as the
// file's stream at stream (in its "@eaDir", held as it is moved into).
bool MoveInto(const char* szPath, int from, const char* name, const char* stream)
{
    std::string dir, streamName;
    ea::SplitPath(stream, &dir, &streamName);
    const qvx::Dir to = ea::CompanionFolder(szPath, 1);
    return to && ea::MoveEntry(from, name, dirfd(to.get()), streamName.c_str());
}

struct OldFile {
    std::string name;
    std::string path;
};

// Writes one old attribute file into the stream under its name; the file
// goes once its value is in. What stands at the name by now and is no
// regular file (a FIFO or a link a user put there since the folder was
// read) is no attribute file: left alone. False only when the file cannot
// be read.
bool MoveIntoStream(TENV_EAS* eas, const OldFile& old)
{
    qvx::Fd fd(ea::OpenStreamFile(old.path.c_str(), O_RDONLY));
    if (fd.get() < 0) {
        if (errno == EINVAL || errno == ELOOP || errno == ENOENT) {
            return true;
        }
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return false;
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return false;
    }
    size_t size = static_cast<size_t>(st.st_size);
    std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[size + 1]);
    if (!buf) {
        TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL);
        return false;
    }
    if (size > 0 && !ea::ReadAt(fd.get(), buf.get(), size, 0)) {
        TLIBC_ERR_SET(TLIBC_ERR_READ);
        return false;
    }
    if (TENVEASWrite(eas, old.name.c_str(), buf.get(), size, 0, TENV_EAS_REPLACE) < 0) {
        TLIBC_LOG_ERR("TENVEASWrite error, TenvErr=[0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return true;
    }
    ea::UnlinkCompanion(old.path.c_str());
    return true;
}

int WriteStream(const char* stream, const std::vector<OldFile>& olds)
{
    qvx::Fd fd(ea::OpenStreamFile(stream, O_RDWR | O_CREAT));
    if (fd.get() < 0) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    TENV_EAS* eas = TENVEASOpen(fd.get(), TENV_EAS_LOCK_WRITE);
    if (eas == nullptr) {
        return -1;
    }
    int ret = 0;
    for (const OldFile& old : olds) {
        if (!MoveIntoStream(eas, old)) {
            ret = -1;
            break;
        }
    }
    TENVEASClose(eas);
    return ret;
}

int UpgradeStream(const char* szPath)
{
    char stream[kPathMax], oldDir[kPathMax], ad[kPathMax];
    if (EAPath(1, szPath, TENV_EA_STREAM, stream, sizeof stream) != 0) {
        return -1;
    }
    if (Exists(stream)) {
        return 1;
    }
    if (EAAdPath(szPath, ad, sizeof ad) != 0) {
        return 0;
    }
    if (EADirPath(0, szPath, oldDir, sizeof oldDir) != 0) {
        return -1;
    }
    std::vector<OldFile> olds;
    struct timespec newest {};
    if (qvx::Dir dir{opendir(oldDir)}) {
        while (const char* name = EAReadDirName(dir.get())) {
            if (strncmp(name, "TENV", 4) != 0 || strchr(name, ':') != nullptr) {
                continue;
            }
            char p[kPathMax];
            if (EAPath(0, szPath, name, p, sizeof p) != 0) {
                TLIBC_LOG_ERR("cannot EAPath[%s][%s] TenvErr=[0x%04X %s:%d]", szPath, name, TLIBCErrGet(),
                              TLIBCErrGetFile(), TLIBCErrGetLine());
                continue;
            }
            struct stat st;
            if (lstat(p, &st) != 0 || !S_ISREG(st.st_mode)) {
                continue;
            }
            if (Newer(st.st_mtim, newest)) {
                newest = st.st_mtim;
            }
            olds.push_back({name, p});
        }
    }
    struct stat adSt;
    bool adValid = EACheckAdFile(ad) == 0 && lstat(ad, &adSt) == 0;
    if (olds.empty() && !adValid) {
        return 2;
    }
    if (adValid && (olds.empty() || !Newer(newest, adSt.st_mtim))) {
        // A "._" file is a stream already: it only has to move into place.
        char eaDir[kPathMax];
        if (EADirPath(1, szPath, eaDir, sizeof eaDir) != 0 || EAMkdir(0, eaDir) != 0) {
            return -1;
        }
        std::string adName;
        const qvx::Dir from = ea::ParentFolder(ad, &adName);
        if (!from || !MoveInto(szPath, dirfd(from.get()), adName.c_str(), stream)) {
            TLIBC_ERR_SET(TLIBC_ERR_RENAME);
            return -1;
        }
    } else if (WriteStream(stream, olds) != 0) {
        return -1;
    }
    return RemoveOldDir(szPath);
}

// The Finder flags and the AFP attribute word of an AppleDouble file. Every
// entry must lie inside the file: the offsets come from a client.
int ReadAppleFlags(const char* stream, uint16_t* finder, uint16_t* afp)
{
    qvx::Fd fd(ea::OpenStreamFile(stream, O_RDONLY));
    struct stat st;
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    unsigned char head[26];
    if (!ea::ReadAt(fd.get(), head, sizeof head, 0)) {
        TLIBC_ERR_SET(TLIBC_ERR_READ);
        return -1;
    }
    uint16_t count = ea::Get16(head + 24);
    if (ea::Get32(head + 4) != TENV_EAS_VERSION || sizeof head + 12 * uint64_t{count} > size) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_FORMAT);
        return -1;
    }
    bool found = false;
    for (uint16_t i = 0; i < count; i++) {
        unsigned char e[12];
        if (!ea::ReadAt(fd.get(), e, sizeof e, sizeof head + 12 * uint64_t{i})) {
            TLIBC_ERR_SET(TLIBC_ERR_READ);
            return -1;
        }
        uint32_t id = ea::Get32(e), off = ea::Get32(e + 4), len = ea::Get32(e + 8);
        if (uint64_t{off} + len > size) {
            TLIBC_ERR_SET(TLIBC_ERR_BAD_FORMAT);
            return -1;
        }
        // Finder flags 8 bytes into the Finder information, the attribute
        // word 2 bytes into the AFP file information.
        uint16_t* out = id == 9 ? finder : id == 14 ? afp : nullptr;
        uint32_t at = id == 9 ? 8 : 2;
        if (out == nullptr) {
            continue;
        }
        unsigned char w[2];
        if (len < at + 2) {
            TLIBC_ERR_SET(TLIBC_ERR_BAD_FORMAT);
            return -1;
        }
        if (!ea::ReadAt(fd.get(), w, sizeof w, uint64_t{off} + at)) {
            TLIBC_ERR_SET(TLIBC_ERR_READ);
            return -1;
        }
        *out = ea::Get16(w);
        found = true;
    }
    if (!found) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_FORMAT);
        return -1;
    }
    return 0;
}

int UpgradeResource(const char* szPath)
{
    char stream[kPathMax], old[kPathMax];
    if (EAPath(1, szPath, TENV_EA_RESOURCE, stream, sizeof stream) != 0 ||
        EAPath(0, szPath, TENV_EA_OLD_RESOURCE, old, sizeof old) != 0) {
        return -1;
    }
    if (Exists(stream)) {
        return 1;
    }
    // Only a file is an old resource; a FIFO or a link in its place is none.
    const qvx::Dir from = ea::CompanionFolder(szPath, 0);
    struct stat at;
    if (!from || fstatat(dirfd(from.get()), TENV_EA_OLD_RESOURCE, &at, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(at.st_mode)) {
        return 2;
    }
    // The file whose mode follows the resource's flags, held from here on:
    // anyone who writes into the share can put another file (root's own) at
    // its name while the resource is read, and that one would get the mode.
    // A link in its place is no file of this folder: its flags mean nothing.
    const qvx::Fd held(open(szPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!held && errno != ELOOP) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    if (!MoveInto(szPath, dirfd(from.get()), TENV_EA_OLD_RESOURCE, stream)) {
        TLIBC_ERR_SET(TLIBC_ERR_RENAME);
        return -1;
    }
    uint16_t finder = 0, afp = 0;
    if (ReadAppleFlags(stream, &finder, &afp) != 0) {
        return -1;
    }
    if (!held) {
        return RemoveOldDir(szPath);
    }
    TENVSTAT st{};
    struct stat own;
    if (TLIBCFileStat(szPath, 0, &st) != 0 || fstat(held.get(), &own) != 0) {
        return -1;
    }
    TENVSTAT_FIELDS f;
    qvx::kernel::StatDecode(&st, &f);
    constexpr uint32_t kWriteBits = 0x92;
    bool readOnly = (afp & 0x0020) != 0 || (own.st_mode & kWriteBits) == 0;
    bool hidden = (afp & 0x0001) != 0 || (finder & 0x4000) != 0 || (f.st_attr & 0x4) != 0;
    uint32_t mode = readOnly ? own.st_mode & ~kWriteBits : own.st_mode | kWriteBits;
    if (fchmod(held.get(), static_cast<mode_t>(mode & 07777)) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return -1;
    }
    TENVAttrCmd(szPath, hidden ? 0x203 : 0x206);
    return RemoveOldDir(szPath);
}

// The old name of a stream renamed in the file's own folder, which any
// user of the share can write to: both names looked at and the entry moved
// through the folder's descriptor, onto the exact new name.
int UpgradeRename(const char* szPath, const char* szStream)
{
    std::string renamed(szStream);
    size_t colon = renamed.rfind(':');
    if (colon != std::string::npos) {
        renamed[colon] = '@';
    }
    char old[kPathMax], now[kPathMax];
    if (EAPath(0, szPath, szStream, old, sizeof old) != 0 || EAPath(0, szPath, renamed.c_str(), now, sizeof now) != 0) {
        return -1;
    }
    const qvx::Dir dir = ea::CompanionFolder(szPath, 0);
    if (!dir) {
        return 2;
    }
    struct stat st;
    if (fstatat(dirfd(dir.get()), renamed.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return 1;
    }
    // Only a file is an old stream; a link or a FIFO in its place is none.
    if (fstatat(dirfd(dir.get()), szStream, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
        return 2;
    }
    if (!ea::MoveEntry(dirfd(dir.get()), szStream, dirfd(dir.get()), renamed.c_str())) {
        TLIBC_LOG_ERR("Failed to move %s to %s. %m", old, now);
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return -1;
    }
    return 0;
}

}  // namespace

int TENVEAUpgrade(const char* szPath, const char* szStream)
{
    TLIBC_CHECK_ARG(nullptr != szPath, -1);
    TLIBC_CHECK_ARG(nullptr != szStream, -1);
    // Old forms live in the file's own folder in "@eaDir": one reached
    // through a link is another folder's, and nothing is taken from it.
    char oldDir[kPathMax];
    if (EADirPath(0, szPath, oldDir, sizeof oldDir) == 0) {
        const qvx::Reach at = ea::CompanionAt(szPath, oldDir);
        if (at != qvx::Reach::kDir && at != qvx::Reach::kMissing) {
            return 2;
        }
    }
    if (strcmp(szStream, TENV_EA_STREAM) == 0) {
        return UpgradeStream(szPath);
    }
    if (strcmp(szStream, TENV_EA_RESOURCE) == 0) {
        return UpgradeResource(szPath);
    }
    if (strncmp(szStream, "TENV", 4) == 0) {
        return UpgradeRename(szPath, szStream);
    }
    TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
    return -1;
}
