// The stream header, path splitting and held paths shared by the stream
// functions.
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/err.h"
#include "ea_internal.h"
#include "qvx/io.h"

namespace ea {

void HeaderEncode(const TENV_EAS_HEADER& h, unsigned char* out)
{
    memset(out, 0, TENV_EAS_HEADER_SIZE);
    Put32(out + 0, h.magic);
    Put32(out + 4, h.version);
    memcpy(out + 8, h.filler, 16);
    Put16(out + 24, h.numEntries);
    Put32(out + 26, h.entry1Id);
    Put32(out + 30, h.entry1Offset);
    Put32(out + 34, h.entry1Length);
    Put32(out + 38, h.entry2Id);
    Put32(out + 42, h.entry2Offset);
    Put32(out + 46, h.entry2Length);
    memcpy(out + 50, h.finderInfo, 32);
    memcpy(out + 82, h.padding, 2);
    Put32(out + 84, h.attrMagic);
    Put32(out + 88, h.debugTag);
    Put32(out + 92, h.totalSize);
    Put32(out + 96, h.dataStart);
    Put32(out + 100, h.dataLength);
    memcpy(out + 104, h.reserved, 12);
    Put16(out + 116, h.flags);
    Put16(out + 118, h.numAttrs);
}

void HeaderDecode(const unsigned char* in, TENV_EAS_HEADER* h)
{
    h->magic = Get32(in + 0);
    h->version = Get32(in + 4);
    memcpy(h->filler, in + 8, 16);
    h->numEntries = Get16(in + 24);
    h->entry1Id = Get32(in + 26);
    h->entry1Offset = Get32(in + 30);
    h->entry1Length = Get32(in + 34);
    h->entry2Id = Get32(in + 38);
    h->entry2Offset = Get32(in + 42);
    h->entry2Length = Get32(in + 46);
    memcpy(h->finderInfo, in + 50, 32);
    memcpy(h->padding, in + 82, 2);
    h->attrMagic = Get32(in + 84);
    h->debugTag = Get32(in + 88);
    h->totalSize = Get32(in + 92);
    h->dataStart = Get32(in + 96);
    h->dataLength = Get32(in + 100);
    memcpy(h->reserved, in + 104, 12);
    h->flags = Get16(in + 116);
    h->numAttrs = Get16(in + 118);
}

void HeaderNew(TENV_EAS_HEADER* h)
{
    memset(h, 0, sizeof(*h));
    h->magic = TENV_EAS_MAGIC;
    h->version = TENV_EAS_VERSION;
    memcpy(h->filler, "Mac OS X        ", 16);
    h->numEntries = 2;
    h->entry1Id = 9;
    h->entry1Offset = 50;
    h->entry1Length = 32;
    h->entry2Id = 2;
    h->entry2Offset = 82;
    h->attrMagic = TENV_EAS_ATTR_MAGIC;
    h->totalSize = TENV_EAS_HEADER_SIZE;
    h->dataStart = TENV_EAS_HEADER_SIZE;
}

std::string HeldByPid(int fd) { return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd); }

void SplitPath(const char* szPath, std::string* dir, std::string* name)
{
    std::string p(szPath);
    while (p.size() > 1 && p.back() == '/') {
        p.pop_back();
    }
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) {
        dir->clear();
        *name = p;
    } else {
        *dir = p.substr(0, slash);
        *name = p.substr(slash + 1);
    }
}

bool RefuseDotName(const char* szPath)
{
    std::string dir, name;
    SplitPath(szPath, &dir, &name);
    if (name != "." && name != "..") {
        return false;
    }
    TLIBC_LOG_ERR("Bad parameters: %s", szPath);
    TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
    return true;
}

qvx::Fd OpenMetadataFile(const char* szPath, const struct stat* pWant)
{
    qvx::Fd fd(open(szPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno != ENOENT) {
            TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        }
        return fd;
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) ||
        (pWant != nullptr && (st.st_dev != pWant->st_dev || st.st_ino != pWant->st_ino))) {
        fd.reset();
        errno = EINVAL;
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
    }
    return fd;
}

qvx::Reach CompanionAt(const char* szPath, const char* szCompanion)
{
    std::string dir, name;
    SplitPath(szPath, &dir, &name);
    // Companions of a bare name are relative; those of "/name" lie in "/".
    if (strchr(szPath, '/') != nullptr && dir.empty()) {
        dir = "/";
    }
    return qvx::ReachBelow(dir, szCompanion);
}

namespace {

// The folder a path names its last component in: "/" for "/name", "." for a
// bare name.
std::string FolderOf(const char* szPath, std::string* name)
{
    std::string dir;
    SplitPath(szPath, &dir, name);
    if (dir.empty()) {
        return strchr(szPath, '/') != nullptr ? "/" : ".";
    }
    return dir;
}

bool DotName(const std::string& name) { return name.empty() || name == "." || name == ".."; }

// Whether a folder's path is one this process holds open ("/proc/self/fd/N",
// as HeldFolder makes them): a link by its form, which the kernel resolves
// to that very folder.
bool HeldForm(const std::string& dir)
{
    constexpr std::string_view kSelf = "/proc/self/fd/";
    return dir.size() > kSelf.size() && dir.compare(0, kSelf.size(), kSelf) == 0 &&
           dir.find_first_not_of("0123456789", kSelf.size()) == std::string::npos;
}

// Where the first "@eaDir" component of a folder's path begins; npos when
// it has none.
size_t EaDirComponent(const std::string& dir)
{
    for (size_t pos = 0; pos < dir.size();) {
        size_t end = dir.find('/', pos);
        if (end == std::string::npos) {
            end = dir.size();
        }
        if (dir.compare(pos, end - pos, TENV_EA_DIR) == 0) {
            return pos;
        }
        pos = end + 1;
    }
    return std::string::npos;
}

}  // namespace

HeldFolder::HeldFolder(const char* szPath)
{
    std::string name;
    const std::string dir = FolderOf(szPath, &name);
    if (DotName(name)) {
        errno = EINVAL;
        return;
    }
    folder_.reset(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder_) {
        path_ = "/proc/self/fd/" + std::to_string(folder_.get()) + "/" + name;
    }
}

qvx::Dir ParentFolder(const char* szPath, std::string* name)
{
    const std::string dir = FolderOf(szPath, name);
    if (DotName(*name)) {
        errno = EINVAL;
        return qvx::Dir();
    }
    // From "@eaDir" on, every folder on the way is the share users': each is
    // opened from the one above without following a link, so that an
    // "@eaDir" renamed and replaced by a link meanwhile leads nowhere. What
    // lies above it is the caller's, as named.
    const size_t at = EaDirComponent(dir);
    if (at == std::string::npos) {
        // "@eaDir" itself lies in the caller's folder, as does a folder the
        // caller holds.
        return *name == TENV_EA_DIR || HeldForm(dir) ? qvx::Dir(opendir(dir.c_str()))
                                                     : qvx::OpenDirNoFollow(dir.c_str());
    }
    const std::string top = at == 0 ? "." : dir.substr(0, at);
    qvx::Dir held(opendir(top.c_str()));
    if (!held) {
        return held;
    }
    for (size_t pos = at; pos < dir.size();) {
        size_t end = dir.find('/', pos);
        if (end == std::string::npos) {
            end = dir.size();
        }
        const std::string part = dir.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty()) {
            continue;
        }
        if (DotName(part)) {
            errno = EINVAL;
            return qvx::Dir();
        }
        qvx::Dir next = qvx::OpenDirNoFollow(part.c_str(), dirfd(held.get()));
        if (!next) {
            return next;
        }
        held = std::move(next);
    }
    return held;
}

bool UnlinkCompanion(const char* szPath)
{
    std::string name;
    if (EaDirComponent(FolderOf(szPath, &name)) == std::string::npos) {
        // A "._" companion, in the caller's folder.
        return unlink(szPath) == 0 || errno == ENOENT;
    }
    const qvx::Dir dir = ParentFolder(szPath, &name);
    if (!dir) {
        return errno == ENOENT;
    }
    return unlinkat(dirfd(dir.get()), name.c_str(), 0) == 0 || errno == ENOENT;
}

qvx::Dir CompanionFolder(const char* szPath, int kind)
{
    std::string name;
    const std::string dir = FolderOf(szPath, &name);
    if (DotName(name)) {
        errno = EINVAL;
        return qvx::Dir();
    }
    // The file's folder is the caller's, as named; what lies below it is
    // the share users'.
    const qvx::Fd top(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top) {
        return qvx::Dir();
    }
    qvx::Dir eaDir = qvx::OpenDirNoFollow(TENV_EA_DIR, top.get());
    if (!eaDir || kind == 1) {
        return eaDir;
    }
    return qvx::OpenDirNoFollow(name.c_str(), dirfd(eaDir.get()));
}

qvx::Fd OpenCompanion(int dir, const char* name, struct stat* st)
{
    qvx::Fd fd(openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        return fd;
    }
    if (fstat(fd.get(), st) != 0) {
        return qvx::Fd();
    }
    if (!S_ISREG(st->st_mode) || st->st_nlink != 1) {
        errno = EINVAL;
        return qvx::Fd();
    }
    return fd;
}

int OpenStreamFile(const char* szPath, int flags)
{
    // A stream in "@eaDir" is reached through its folders held without
    // following a link; a "._" companion lies in the caller's folder.
    std::string name;
    const bool held = EaDirComponent(FolderOf(szPath, &name)) != std::string::npos;
    const qvx::Dir dir = held ? ParentFolder(szPath, &name) : qvx::Dir();
    if (held && !dir) {
        return -1;
    }
    qvx::Fd fd(openat(held ? dirfd(dir.get()) : AT_FDCWD, held ? name.c_str() : szPath,
                      (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0777));
    if (!fd) {
        return -1;
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0) {
        return -1;
    }
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
        errno = EINVAL;
        return -1;
    }
    const int fl = fcntl(fd.get(), F_GETFL);
    if (fl < 0 || fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0 ||
        ((flags & O_TRUNC) != 0 && (flags & O_ACCMODE) != O_RDONLY && ftruncate(fd.get(), 0) != 0)) {
        return -1;
    }
    return fd.release();
}

bool ReadAt(int fd, void* buf, size_t len, uint64_t off)
{
    return qvx::ReadAllAt(fd, buf, len, static_cast<off_t>(off));
}

bool WriteAt(int fd, const void* buf, size_t len, uint64_t off)
{
    return qvx::WriteAllAt(fd, buf, len, static_cast<off_t>(off));
}

}  // namespace ea
