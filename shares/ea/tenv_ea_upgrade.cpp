// Converting a file's metadata from the older forms into the current
// streams: per-attribute files and "._" companions into "TenvEAStream", the
// old resource file into "TenvResource" (with its hidden and read-only
// flags handed to the file), and other old stream names renamed.
//
// The current form takes its name only once its work is done, and only
// where nothing stands: later calls answer 1 once it exists and convert
// nothing more, so a stream shown half made (or a resource shown before the
// file has its flags) would stay so for good. A new stream is built whole
// under a private name, synced and renamed onto nothing; the old files go
// only after. A call cut at any step leaves the old forms whole, and the
// next call converts them again.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/err.h"
#include "core/file.h"
#include "core/kernel.h"
#include "ea_internal.h"
#include "qvx/held_file.h"
#include "qvx/raii.h"
#include "qvx/rename_onto_nothing.h"
#include "qvx/tenv_stat.h"
#include "shares/err.h"

namespace {

constexpr size_t kPathMax = 4096;
constexpr size_t kBlock = 64 * 1024;
// A private build's name: the stream's, this mark and the builder's pid.
constexpr std::string_view kBuildMark = ".up.";

bool Exists(const char* p)
{
    struct stat st;
    return lstat(p, &st) == 0;
}

bool Newer(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

bool Digits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

// Removes the file's own folder (name, in its "@eaDir" held at eaDir) once
// the conversion emptied it.
int RemoveOldDir(int eaDir, const std::string& name)
{
    if (unlinkat(eaDir, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOTEMPTY && errno != EEXIST && errno != ENOENT) {
        TLIBC_ERR_SET(TENV_ERR_EA_RMDIR);
        return -1;
    }
    return 0;
}

// The file's "@eaDir" and its own folder there, each reached without a link
// and held for the whole call (either empty when it is missing or no
// folder); name: the file's name.
struct Folders {
    qvx::Dir eaDir;
    qvx::Dir own;
    std::string name;

    explicit Folders(const char* szPath)
    {
        std::string dir;
        ea::SplitPath(szPath, &dir, &name);
        eaDir = ea::CompanionFolder(szPath, 1);
        if (eaDir) {
            own = qvx::OpenDirNoFollow(name.c_str(), dirfd(eaDir.get()));
        }
    }
    int RemoveOwn() const { return eaDir ? RemoveOldDir(dirfd(eaDir.get()), name) : 0; }
};

// The name a stream path ends in.
std::string BaseName(const char* path)
{
    std::string dir, name;
    ea::SplitPath(path, &dir, &name);
    return name;
}

// Puts the companion at fromName of the folder open at fromDir at toName of
// the folder open at toDir, only where nothing stands. 0 placed; 1 when
// something stands there (kept, the source left where it was); -1 (errno
// set) when the rename fails or the source is no regular file of one link.
int PlaceOnto(int fromDir, const char* fromName, int toDir, const char* toName)
{
    struct stat st;
    if (!ea::OpenCompanion(fromDir, fromName, &st)) {
        return -1;
    }
    if (qvx::RenameOntoNothing(fromDir, fromName, toDir, toName) == 0) {
        return 0;
    }
    return errno == EEXIST ? 1 : -1;
}

// One old attribute file as its folder's listing found it.
struct OldFile {
    std::string name;
    struct stat st {};
    bool fits = false;  // the stream's format can hold it
};

// The old attribute files of the file's own folder held at own, and the
// newest one's time. A name that holds no attribute, or anything but a
// regular file of one link, is left alone. False (the error set) when the
// folder cannot be read.
bool ListOld(int own, std::vector<OldFile>* olds, struct timespec* newest)
{
    qvx::Dir dir(fdopendir(dup(own)));
    if (!dir) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return false;
    }
    rewinddir(dir.get());  // the duplicate shares the folder's offset
    // Every offset of the format is 32 bits wide and the count of attributes
    // 16: values whose sum would pass 4 GiB with their table, or attributes
    // past the 65535th, cannot all be held.
    uint64_t table = 0, data = 0;
    size_t count = 0;
    while (const char* name = EAReadDirName(dir.get())) {
        OldFile old;
        if (!ea::OldAttributeName(name) || fstatat(own, name, &old.st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(old.st.st_mode) || old.st.st_nlink != 1) {
            continue;
        }
        old.name = name;
        if (Newer(old.st.st_mtim, *newest)) {
            *newest = old.st.st_mtim;
        }
        // The name's length is one byte on disk, its NUL included.
        const uint64_t entry = ea::EntrySize(static_cast<uint32_t>(old.name.size()) + 1);
        const uint64_t size = static_cast<uint64_t>(old.st.st_size);
        old.fits = old.name.size() < 255 && count < UINT16_MAX &&
                   TENV_EAS_HEADER_SIZE + table + entry + data + size <= UINT32_MAX;
        if (old.fits) {
            table += entry;
            data += size;
            ++count;
        } else {
            TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
            TLIBC_LOG_ERR("TENVEASWrite error, TenvErr=[0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                          TLIBCErrGetLine());
        }
        olds->push_back(std::move(old));
    }
    return true;
}

// What became of a build.
enum class Built {
    kPlaced,   // the stream stands at its name
    kTaken,    // a stream stood there by then: it wins, the build went
    kChanged,  // an old file changed since the listing: the build went
    kFailed,   // nothing placed (the error set)
};

// The stream of the old files that fit written into the private file open
// at out: their values one after the other, each read from the file the
// listing found (one held at a time, from the own folder held at own), then
// the header and table before them.
Built WriteStream(int out, int own, const std::vector<OldFile>& olds)
{
    TENV_EAS eas{};
    ea::HeaderNew(&eas.header);
    std::vector<TENV_EAS_ENTRY> entries;
    uint32_t table = 0;
    for (const OldFile& old : olds) {
        if (old.fits) {
            table += ea::EntrySize(static_cast<uint32_t>(old.name.size()) + 1);
        }
    }
    const uint32_t start = TENV_EAS_HEADER_SIZE + table;
    uint32_t at = start;
    std::vector<unsigned char> buf;
    for (const OldFile& old : olds) {
        if (!old.fits) {
            continue;
        }
        // Anyone who writes into the share may have renamed, replaced or
        // grown the file since: only the very file listed, as long as it
        // was, is taken.
        struct stat st;
        const qvx::Fd in = ea::OpenCompanion(own, old.name.c_str(), &st);
        if (!in || st.st_dev != old.st.st_dev || st.st_ino != old.st.st_ino || st.st_size != old.st.st_size) {
            return Built::kChanged;
        }
        const uint32_t len = static_cast<uint32_t>(old.st.st_size);
        buf.resize(std::min<size_t>(len, kBlock));
        for (uint32_t done = 0; done < len;) {
            const size_t n = std::min<size_t>(len - done, buf.size());
            if (!ea::ReadAt(in.get(), buf.data(), n, done)) {
                TLIBC_ERR_SET(TLIBC_ERR_READ);
                return Built::kFailed;
            }
            if (!ea::WriteAt(out, buf.data(), n, uint64_t{at} + done)) {
                TLIBC_ERR_SET(TLIBC_ERR_WRITE);
                return Built::kFailed;
            }
            done += static_cast<uint32_t>(n);
        }
        entries.push_back({at, len, 0, static_cast<uint8_t>(old.name.size() + 1), const_cast<char*>(old.name.c_str())});
        at += len;
    }
    eas.header.numAttrs = static_cast<uint16_t>(entries.size());
    eas.header.dataStart = start;
    eas.header.dataLength = at - start;
    eas.pEntries = entries.data();
    std::vector<unsigned char> image;
    ea::TableImage(&eas, &image);
    if (!ea::WriteAt(out, image.data(), image.size(), 0) || fsync(out) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_WRITE);
        return Built::kFailed;
    }
    return Built::kPlaced;
}

// The stream built whole under a private name in the file's "@eaDir" held
// at eaDir from the old files of its own folder held at own, synced, and
// put at streamName only where nothing stands.
Built BuildStream(int eaDir, int own, const std::string& streamName, const std::vector<OldFile>& olds)
{
    // What a killed upgrade of this file left goes first.
    const std::string prefix = ea::NameBeside(streamName, kBuildMark, 10);
    qvx::RemoveUnheld(
        eaDir,
        [&prefix](std::string_view name) {
            return name.substr(0, prefix.size()) == prefix && Digits(name.substr(prefix.size()));
        },
        "a killed upgrade's stream");
    const std::string build = prefix + std::to_string(getpid());
    qvx::Fd out = qvx::CreateHeld(eaDir, build.c_str(), 0777);
    // What else stands at the name (a link or a FIFO the folder's users can
    // put there; no live build of this process) is no build: it goes,
    // unless it is a folder.
    if (!out && errno == EEXIST && unlinkat(eaDir, build.c_str(), 0) == 0) {
        out = qvx::CreateHeld(eaDir, build.c_str(), 0777);
    }
    if (!out) {
        TLIBC_LOG_ERR("making %s failed, errno=%d/%m", build.c_str(), errno);
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return Built::kFailed;
    }
    Built built = WriteStream(out.get(), own, olds);
    if (built == Built::kPlaced) {
        if (qvx::RenameOntoNothing(eaDir, build.c_str(), eaDir, streamName.c_str()) != 0) {
            built = errno == EEXIST ? Built::kTaken : Built::kFailed;
            if (built == Built::kFailed) {
                TLIBC_ERR_SET(TLIBC_ERR_RENAME);
            }
        } else if (fsync(eaDir) != 0) {
            // The old files stay until the stream's name is sure to last.
            TLIBC_LOG_ERR("syncing the folder of %s failed, errno=%d/%m", streamName.c_str(), errno);
            return Built::kTaken;
        }
    }
    if (built != Built::kPlaced) {
        unlinkat(eaDir, build.c_str(), 0);
    }
    return built;
}

int UpgradeStream(const char* szPath)
{
    char stream[kPathMax], ad[kPathMax], eaDirPath[kPathMax];
    if (EAPath(1, szPath, TENV_EA_STREAM, stream, sizeof stream) != 0) {
        return -1;
    }
    if (Exists(stream)) {
        return 1;
    }
    if (EAAdPath(szPath, ad, sizeof ad) != 0) {
        return 0;
    }
    if (EADirPath(1, szPath, eaDirPath, sizeof eaDirPath) != 0) {
        return -1;
    }
    Folders held(szPath);
    const std::string streamName = BaseName(stream);
    // A file changed while its value was read: the folder is read again, a
    // few times at most (its users may change it all the time).
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::vector<OldFile> olds;
        struct timespec newest {};
        if (held.own && !ListOld(dirfd(held.own.get()), &olds, &newest)) {
            return -1;
        }
        struct stat adSt;
        const bool adValid = EACheckAdFile(ad) == 0 && lstat(ad, &adSt) == 0;
        if (olds.empty() && !adValid) {
            return 2;
        }
        if (adValid && (olds.empty() || !Newer(newest, adSt.st_mtim))) {
            // A "._" file is a stream already: it only has to move into place.
            std::string adName;
            if (!held.eaDir && EAMkdir(0, eaDirPath) == 0) {
                held.eaDir = ea::CompanionFolder(szPath, 1);
            }
            const qvx::Dir from = held.eaDir ? ea::ParentFolder(ad, &adName) : qvx::Dir();
            const int placed =
                from ? PlaceOnto(dirfd(from.get()), adName.c_str(), dirfd(held.eaDir.get()), streamName.c_str()) : -1;
            if (placed < 0) {
                TLIBC_ERR_SET(TLIBC_ERR_RENAME);
                return -1;
            }
            return placed == 1 ? 1 : held.RemoveOwn();
        }
        const int own = dirfd(held.own.get());
        switch (BuildStream(dirfd(held.eaDir.get()), own, streamName, olds)) {
        case Built::kChanged:
            continue;
        case Built::kTaken:
            return 1;
        case Built::kFailed:
            return -1;
        case Built::kPlaced:
            break;
        }
        // Only now the files whose values the stream holds go: each only
        // while its name still shows the file that was read.
        for (const OldFile& old : olds) {
            struct stat now;
            if (old.fits && fstatat(own, old.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                now.st_dev == old.st.st_dev && now.st_ino == old.st.st_ino) {
                unlinkat(own, old.name.c_str(), 0);
            }
        }
        return held.RemoveOwn();
    }
    TLIBC_LOG_ERR("the old attributes of %s kept changing: not converted", szPath);
    TLIBC_ERR_SET(TLIBC_ERR_READ);
    return -1;
}

// The Finder flags and the AFP attribute word of the AppleDouble file open
// at fd. Every entry must lie inside the file: the offsets come from a
// client.
int ReadAppleFlags(int fd, uint16_t* finder, uint16_t* afp)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    unsigned char head[26];
    if (!ea::ReadAt(fd, head, sizeof head, 0)) {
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
        if (!ea::ReadAt(fd, e, sizeof e, sizeof head + 12 * uint64_t{i})) {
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
        if (!ea::ReadAt(fd, w, sizeof w, uint64_t{off} + at)) {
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

// The flags of a resource that owner wrote handed to the file held at fd:
// its write bits and its hidden bit. Only the file's owner (or root) speaks
// for the file: the folders of metadata are open to every user of the share,
// who could put a resource of theirs beside a file of root's or another
// user's (renamed there) and have the upgrade open it to all. Such a
// resource hands nothing over.
bool HandFlags(int fd, uid_t owner, uint16_t finder, uint16_t afp)
{
    TENVSTAT st{};
    struct stat own;
    if (TLIBCFileFStat(fd, 0, &st) != 0 || fstat(fd, &own) != 0) {
        return false;
    }
    if (owner != 0 && owner != own.st_uid) {
        TLIBC_LOG_ERR("the flags of a resource of uid %u not handed to a file of uid %u", static_cast<unsigned>(owner),
                      static_cast<unsigned>(own.st_uid));
        return true;
    }
    TENVSTAT_FIELDS f;
    qvx::kernel::StatDecode(&st, &f);
    constexpr uint32_t kWriteBits = 0x92;
    const bool readOnly = (afp & 0x0020) != 0 || (own.st_mode & kWriteBits) == 0;
    const bool hidden = (afp & 0x0001) != 0 || (finder & 0x4000) != 0 || (f.st_attr & 0x4) != 0;
    const uint32_t mode = readOnly ? own.st_mode & ~kWriteBits : own.st_mode | kWriteBits;
    if (fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return false;
    }
    TENVAttrCmd(("/proc/self/fd/" + std::to_string(fd)).c_str(), hidden ? 0x203 : 0x206);
    return true;
}

int UpgradeResource(const char* szPath)
{
    char stream[kPathMax];
    if (EAPath(1, szPath, TENV_EA_RESOURCE, stream, sizeof stream) != 0) {
        return -1;
    }
    if (Exists(stream)) {
        return 1;
    }
    // Only a file is an old resource; a FIFO or a link in its place is none.
    const Folders held(szPath);
    const int from = held.own ? dirfd(held.own.get()) : -1;
    struct stat at;
    if (from < 0 || fstatat(from, TENV_EA_OLD_RESOURCE, &at, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(at.st_mode)) {
        return 2;
    }
    // The file whose mode follows the resource's flags, held from here on:
    // anyone who writes into the share can put another file (root's own) at
    // its name while the resource is read, and that one would get the mode.
    // A link in its place is no file of this folder: its flags mean nothing.
    const qvx::Fd file(open(szPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file && errno != ELOOP) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    const qvx::Fd old = ea::OpenCompanion(from, TENV_EA_OLD_RESOURCE, &at);
    if (!old) {
        TLIBC_ERR_SET(TLIBC_ERR_RENAME);
        return -1;
    }
    // The file gets its flags before the resource takes its place: a cut in
    // between leaves the old resource, whose flags the next call hands over
    // again.
    uint16_t finder = 0, afp = 0;
    const bool flags = ReadAppleFlags(old.get(), &finder, &afp) == 0;
    if (flags && file && !HandFlags(file.get(), at.st_uid, finder, afp)) {
        return -1;
    }
    const int placed = PlaceOnto(from, TENV_EA_OLD_RESOURCE, dirfd(held.eaDir.get()), BaseName(stream).c_str());
    if (placed < 0) {
        TLIBC_ERR_SET(TLIBC_ERR_RENAME);
        return -1;
    }
    if (placed == 1) {
        return 1;
    }
    return flags ? held.RemoveOwn() : -1;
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

int ea::Upgrade(const char* szPath, const char* szStream)
{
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
    if (ea::HasOldForm(szStream)) {
        return UpgradeRename(szPath, szStream);
    }
    TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
    return -1;
}

bool ea::HasOldForm(const char* szStream)
{
    return strcmp(szStream, TENV_EA_STREAM) == 0 || strcmp(szStream, TENV_EA_RESOURCE) == 0 ||
           strncmp(szStream, "TENV", 4) == 0;
}

int TENVEAUpgrade(const char* szPath, const char* szStream)
{
    TLIBC_CHECK_ARG(nullptr != szPath, -1);
    TLIBC_CHECK_ARG(nullptr != szStream, -1);
    // The file's folder is held once, as the caller named it; every step
    // below goes from it.
    const ea::HeldFolder held(szPath);
    if (!held) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return 2;  // no folder, so no old form either
        }
        TLIBC_ERR_SET(errno == EINVAL ? TLIBC_ERR_BAD_PARAM : TLIBC_ERR_OPEN);
        return -1;
    }
    return ea::Upgrade(held.path(), szStream);
}
