// Carrying the attributes of a file on HFS+ into the streams of a copy on a
// volume that keeps them in "@eaDir": the Finder information and the
// resource fork go into the AppleDouble "TenvResource", every other
// attribute into "TenvEAStream".
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "core/err.h"
#include "ea_internal.h"
#include "qvx/raii.h"
#include "shares/ea.h"

namespace {

constexpr char kFinderInfo[] = "com.apple.FinderInfo";

void LogErr(const char* what, const char* szPath)
{
    TLIBC_LOG_ERR("[0x%04X %s:%d]Fail to %s(%s). %m", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine(), what,
                  szPath);
}

// The open, write-locked "TenvEAStream" of the destination, made on first use.
class StreamOut {
public:
    explicit StreamOut(const char* szDst) : dst_(szDst) {}
    StreamOut(const StreamOut&) = delete;
    StreamOut& operator=(const StreamOut&) = delete;
    ~StreamOut()
    {
        if (eas_ != nullptr) {
            TENVEASClose(eas_);
        }
    }
    bool Write(const char* szName, const std::string& value)
    {
        if (eas_ == nullptr) {
            fd_.reset(TENVEAOpen(1, dst_, TENV_EA_STREAM, O_RDWR | O_CREAT | O_TRUNC));
            eas_ = fd_.get() >= 0 ? TENVEASOpen(fd_.get(), TENV_EAS_LOCK_WRITE) : nullptr;
            if (eas_ == nullptr) {
                TLIBC_ERR_SET(TLIBC_ERR_OPEN);
                LogErr("open eastream", dst_);
                return false;
            }
        }
        if (TENVEASWrite(eas_, szName, value.data(), value.size(), 0, 0) < 0) {
            TLIBC_ERR_SET(TLIBC_ERR_WRITE);
            LogErr("write eastream", dst_);
            return false;
        }
        return true;
    }
    bool Flush()
    {
        if (eas_ != nullptr && EASFlush(eas_) != 0) {
            TLIBC_ERR_SET(TLIBC_ERR_WRITE);
            LogErr("write eastream", dst_);
            return false;
        }
        return true;
    }

private:
    const char* dst_;
    qvx::Fd fd_;
    TENV_EAS* eas_ = nullptr;
};

bool WriteResource(const char* szDst, const std::string& finder, const std::string& fork)
{
    // Made whole beside its name and renamed over it: a kill or a full volume
    // part-way leaves the old companion, and a link in its place is replaced,
    // never written through.
    char path[4096], dir[4096];
    if (EAPath(1, szDst, TENV_EA_RESOURCE, path, sizeof path) != 0 ||
        ea::CompanionAt(szDst, path) == qvx::Reach::kOutside || EADirPath(1, szDst, dir, sizeof dir) != 0 ||
        EAMkdir(0, dir) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        LogErr("open tenvresource", szDst);
        return false;
    }
    unsigned char head[82] = {};
    ea::Put32(head, TENV_EAS_MAGIC);
    ea::Put32(head + 4, TENV_EAS_VERSION);
    memcpy(head + 8, "TENVARIX        ", 16);
    ea::Put16(head + 24, 2);
    ea::Put32(head + 26, 9);
    ea::Put32(head + 30, 50);
    ea::Put32(head + 34, 32);
    ea::Put32(head + 38, 2);
    ea::Put32(head + 42, 82);
    ea::Put32(head + 46, static_cast<uint32_t>(fork.size()));
    memcpy(head + 50, finder.data(), finder.size() < 32 ? finder.size() : 32);
    if (!ea::WriteWhole(path, 0777, nullptr, [&](int fd) {
            return ea::WriteAt(fd, head, sizeof head, 0) && ea::WriteAt(fd, fork.data(), fork.size(), 82);
        })) {
        TLIBC_ERR_SET(TLIBC_ERR_WRITE);
        return false;
    }
    return true;
}

}  // namespace

int EAXattrToStream(const char* szSrc, const char* szDst)
{
    TLIBC_CHECK_ARG(nullptr != szSrc, -1);
    TLIBC_CHECK_ARG(nullptr != szDst, -1);
    // The file at the name itself: a link there leads to another's.
    const qvx::Fd src(ea::OpenMetadataFile(szSrc, nullptr));
    if (!src) {
        return -1;
    }
    return ea::XattrToStreamAt(src.get(), szSrc, szDst);
}

int ea::XattrToStreamAt(int fd, const char* szSrc, const char* szDst)
{
    qvx::SzList names(256);
    if (!names || !ea::XattrNames(fd, szSrc, &names)) {
        return -1;
    }
    int failed = 0;
    bool apple = false;
    std::string finder, fork, value;
    StreamOut stream(szDst);
    for (int i = 0; i < names.get()->nItem; i++) {
        const char* name = TLIBCSzListGet(names.get(), i);
        if (!ea::XattrValue(fd, szSrc, name, &value)) {
            failed++;
        } else if (strcmp(name, kFinderInfo) == 0) {
            finder = value;
            apple = true;
        } else if (strcmp(name, TENV_EA_RESOURCE_FORK) == 0) {
            fork = value;
            apple = true;
        } else if (!stream.Write(name, value)) {
            return -1 - failed;
        }
    }
    if (!stream.Flush()) {
        return -1 - failed;
    }
    if (apple && !WriteResource(szDst, finder, fork)) {
        return -1 - failed;
    }
    return -failed;
}
