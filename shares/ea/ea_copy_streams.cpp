// Carrying a file's attributes to its copy: stream to stream between volumes
// of the ext family, streams into the kernel attributes of HFS+ and back,
// kernel attributes between two HFS+ volumes.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/err.h"
#include "ea_internal.h"
#include "qvx/raii.h"
#include "shares/ea.h"
#include "storage/fs.h"

namespace {

constexpr char kFinderInfo[] = "com.apple.FinderInfo";
constexpr uint32_t kFinderId = 9, kForkId = 2, kFinderLen = 32;
// An AppleDouble file holds at most this many entries.
constexpr uint16_t kMaxEntries = 13;

bool Fail(int code)
{
    TLIBC_ERR_SET(code);
    return false;
}

bool RemoveStream(const char* szPath, const char* szStream)
{
    char p[4096];
    if (EAPath(1, szPath, szStream, p, sizeof p) != 0) {
        return false;
    }
    return ea::UnlinkCompanion(p) || Fail(TLIBC_ERR_CHILD);
}

bool HasStream(const char* szPath, const char* szStream)
{
    char p[4096];
    struct stat st;
    return EAPath(1, szPath, szStream, p, sizeof p) == 0 && lstat(p, &st) == 0;
}

// A kind-1 stream of the source opened for reading; a missing one is not an
// error (*missing set).
int OpenSource(const char* szSrc, const char* szStream, bool* missing)
{
    const int fd = TENVEAOpen(1, szSrc, szStream, O_RDONLY);
    *missing = fd < 0 && errno == ENOENT;
    if (fd < 0 && !*missing) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
    }
    return fd;
}

// Whether an attribute name lies in a namespace the kernel keeps for itself
// (capabilities, access lists, root's own). A stream lies in a folder every
// user of the share writes to: such a name there is no attribute a client
// kept, and root setting it on the copy would grant what the user cannot.
bool KernelNamespace(const char* name)
{
    for (const char* ns : {"security.", "system.", "trusted."}) {
        if (strncmp(name, ns, strlen(ns)) == 0) {
            return true;
        }
    }
    return false;
}

// The attributes of the source's "TenvEAStream" set on the destination, held
// open at dst.
bool StreamToXattr(const char* szSrc, int dst, const char* szDst, int bMove)
{
    bool missing;
    qvx::Fd fd(OpenSource(szSrc, TENV_EA_STREAM, &missing));
    if (fd.get() < 0) {
        return missing;
    }
    TENV_EAS* eas = TENVEASOpen(fd.get(), TENV_EAS_LOCK_READ);
    if (eas == nullptr) {
        return Fail(TLIBC_ERR_OPEN);
    }
    bool ok = true;
    std::string value;
    for (int i = 0; ok && i < eas->header.numAttrs; i++) {
        const TENV_EAS_ENTRY& e = eas->pEntries[i];
        if (KernelNamespace(e.szName)) {
            TLIBC_LOG_ERR("attribute [%s] of %s not carried: a name of the kernel's own", e.szName, szSrc);
            continue;
        }
        value.resize(e.length);
        if (!ea::ReadAt(fd.get(), value.data(), value.size(), e.offset)) {
            ok = Fail(TLIBC_ERR_READ);
        } else if (!value.empty() && ea::XattrSetAt(dst, szDst, e.szName, value.data(), value.size(), 0) != 0) {
            // The setter takes no empty value; there is nothing to carry then.
            ok = Fail(TLIBC_ERR_WRITE);
        }
    }
    TENVEASClose(eas);
    return ok && (!bMove || RemoveStream(szSrc, TENV_EA_STREAM));
}

// The Finder information and the fork of the source's "TenvResource" set on
// the destination, held open at dst. The entry table is read in the file's
// (big-endian) order and every entry used must lie inside the file.
bool ResourceToXattr(const char* szSrc, int dst, const char* szDst, int bMove)
{
    bool missing;
    qvx::Fd fd(OpenSource(szSrc, TENV_EA_RESOURCE, &missing));
    if (fd.get() < 0) {
        return missing;
    }
    struct stat st;
    unsigned char head[26];
    if (fstat(fd.get(), &st) != 0 || !ea::ReadAt(fd.get(), head, sizeof head, 0) ||
        ea::Get32(head + 4) != TENV_EAS_VERSION) {
        return Fail(TLIBC_ERR_READ);
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const uint16_t count = ea::Get16(head + 24);
    unsigned char table[12 * kMaxEntries];
    if (count > kMaxEntries || sizeof head + 12 * uint64_t{count} > size ||
        !ea::ReadAt(fd.get(), table, 12 * size_t{count}, sizeof head)) {
        return Fail(TLIBC_ERR_READ);
    }
    bool finder = false, fork = false;
    uint32_t finderAt = 0, forkAt = 0, forkLen = 0;
    for (size_t i = 0; i < count; i++) {
        const unsigned char* e = table + 12 * i;
        if (ea::Get32(e) == kFinderId) {
            finder = true;
            finderAt = ea::Get32(e + 4);
        } else if (ea::Get32(e) == kForkId) {
            fork = true;
            forkAt = ea::Get32(e + 4);
            forkLen = ea::Get32(e + 8);
        }
    }
    if (!finder || !fork) {
        return Fail(TLIBC_ERR_CHILD);
    }
    if (uint64_t{finderAt} + kFinderLen > size || uint64_t{forkAt} + forkLen > size) {
        return Fail(TLIBC_ERR_READ);
    }
    std::string value(forkLen, '\0');
    if (forkLen > 0) {
        if (!ea::ReadAt(fd.get(), value.data(), value.size(), forkAt)) {
            return Fail(TLIBC_ERR_READ);
        }
        if (ea::XattrSetAt(dst, szDst, TENV_EA_RESOURCE_FORK, value.data(), value.size(), 0) != 0) {
            return Fail(TLIBC_ERR_WRITE);
        }
    }
    value.resize(kFinderLen);
    if (!ea::ReadAt(fd.get(), value.data(), value.size(), finderAt)) {
        return Fail(TLIBC_ERR_READ);
    }
    if (ea::XattrSetAt(dst, szDst, kFinderInfo, value.data(), value.size(), 0) != 0) {
        return Fail(TLIBC_ERR_WRITE);
    }
    return !bMove || RemoveStream(szSrc, TENV_EA_RESOURCE);
}

// Every kernel attribute of the source set on the destination, each held
// open.
bool XattrToXattr(int src, const char* szSrc, int dst, const char* szDst)
{
    qvx::SzList names(256);
    if (!names || !ea::XattrNames(src, szSrc, &names)) {
        return false;
    }
    std::string value;
    for (int i = 0; i < names.get()->nItem; i++) {
        const char* name = TLIBCSzListGet(names.get(), i);
        if (!ea::XattrValue(src, szSrc, name, &value)) {
            return false;
        }
        if (!value.empty() && ea::XattrSetAt(dst, szDst, name, value.data(), value.size(), 0) != 0) {
            TLIBC_ERR_SET(TLIBC_ERR_WRITE);
            TLIBC_LOG_ERR("[0x%04X %s:%d]Fail to set EA(%s, %s). %m", TLIBCErrGet(), TLIBCErrGetFile(),
                          TLIBCErrGetLine(), szDst, name);
            return false;
        }
    }
    return true;
}

// Whether the metadata of what stands at the path may be read or written: a
// link, or anything but a regular file or a folder, is no file of the copy
// (a user of the share can put a link to root's file in the place of the
// copy's source or destination). Nothing there is left to the steps: a
// source moved by rename has its streams carried after it.
bool MetadataName(const char* szPath)
{
    struct stat st;
    if (lstat(szPath, &st) != 0) {
        return errno == ENOENT;
    }
    return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

int Failed(const char* szSrc, const char* szDst, int ret)
{
    TLIBC_LOG_ERR("[0x%04X %s:%d]Failed to cp [%s]->[%s]. %m", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine(),
                  szSrc, szDst);
    return ret;
}

}  // namespace

int EACopyStreams(const char* szSrc, const char* szDst, int bMove, int srcType, int dstType)
{
    TLIBC_CHECK_ARG(nullptr != szSrc, -1);
    TLIBC_CHECK_ARG(nullptr != szDst, -1);
    return ea::CopyStreams({szSrc, szDst, szSrc, szDst, nullptr, nullptr}, bMove, srcType, dstType);
}

int ea::CopyStreams(const CopySides& sides, int bMove, int srcType, int dstType)
{
    const char* szSrc = sides.src;
    const char* szDst = sides.dst;
    if (!MetadataName(szSrc) || !MetadataName(szDst)) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return Failed(szSrc, szDst, -1);
    }
    // On HFS+ the metadata are the file's own attributes and fork: each such
    // side is held open for the call, and only as the file named (and the
    // one the caller's copy handled, where it says): whatever a user puts at
    // the name meanwhile (a link, another name of someone else's file) is
    // never read or written.
    qvx::Fd src, dst;
    if ((srcType == FS_TYPE_HFSPLUS && !(src = OpenMetadataFile(szSrc, sides.pSrcFile))) ||
        (dstType == FS_TYPE_HFSPLUS && !(dst = OpenMetadataFile(szDst, sides.pDstFile)))) {
        return Failed(szSrc, szDst, -1);
    }
    if (srcType == FS_TYPE_EXT3) {
        // The source's folder is held once for both conversions.
        const ea::HeldFolder held(szSrc);
        if (held && ea::Upgrade(held.path(), TENV_EA_RESOURCE) < 0) {
            TLIBC_LOG_ERR("Fail to upgrde TenvResource of %s.[0x%04X %s:%d]", szSrc, TLIBCErrGet(), TLIBCErrGetFile(),
                          TLIBCErrGetLine());
        }
        if (held && ea::Upgrade(held.path(), TENV_EA_STREAM) < 0) {
            TLIBC_LOG_ERR("Fail to upgrde eastream of %s.[0x%04X %s:%d]", szSrc, TLIBCErrGet(), TLIBCErrGetFile(),
                          TLIBCErrGetLine());
        }
    }
    if (srcType == FS_TYPE_EXT3 && dstType == FS_TYPE_EXT3) {
        // A stream the file does not have has nothing to carry.
        int ret = 0;
        if (HasStream(szSrc, TENV_EA_RESOURCE) && EACopyStream(szSrc, szDst, TENV_EA_RESOURCE, bMove) != 0) {
            ret = Failed(szSrc, szDst, -2);
        }
        if (HasStream(szSrc, TENV_EA_STREAM) && EACopyStream(szSrc, szDst, TENV_EA_STREAM, bMove) != 0) {
            ret = Failed(szSrc, szDst, ret != 0 ? ret : -1);
        }
        return ret;
    }
    if (srcType == FS_TYPE_EXT3 && dstType == FS_TYPE_HFSPLUS) {
        if (!StreamToXattr(szSrc, dst.get(), szDst, bMove) || !ResourceToXattr(szSrc, dst.get(), szDst, bMove)) {
            return Failed(szSrc, szDst, -1);
        }
        sync();
        return 0;
    }
    if (srcType == FS_TYPE_HFSPLUS && dstType == FS_TYPE_HFSPLUS) {
        if (!XattrToXattr(src.get(), szSrc, dst.get(), szDst)) {
            return Failed(szSrc, szDst, -1);
        }
        sync();
        return 0;
    }
    if (srcType == FS_TYPE_HFSPLUS && dstType == FS_TYPE_EXT3) {
        return XattrToStreamAt(src.get(), szSrc, szDst) == 0 ? 0 : Failed(szSrc, szDst, -1);
    }
    return 0;
}
