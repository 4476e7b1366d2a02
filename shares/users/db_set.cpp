#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/err.h"
#include "qvx/raii.h"
#include "users_internal.h"

namespace qvx::shares {

namespace {

// Below this a cache file holds no more than its bookkeeping: rebuild.
constexpr off_t kMinFileSize = 8192;

TLIBBDB*& Slot(const DbSetSpec& spec, void* handle, int i)
{
    return *reinterpret_cast<TLIBBDB**>(static_cast<char*>(handle) + spec.files[i].slot);
}

std::string PathOf(const char* prefix, const DbSetSpec::File& f) { return std::string(prefix) + f.suffix; }

// A file of a new set is made from nothing, at its own mode: a leftover of
// the same name is never taken for a built file.
TLIBBDB* CreateFresh(const std::string& path, const DbSetSpec::File& f)
{
    Fd fd(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, f.mode));
    if (!fd) {
        TLIBC_LOG_ERR("open(%s) failed. errno=%d/%m", path.c_str(), errno);
        TLIBC_ERR_SET(errno == EACCES ? TLIBC_ERR_PERM : TLIBC_ERR_OPEN);
        return nullptr;
    }
    if (fchmod(fd.get(), f.mode) != 0) {
        TLIBC_LOG_ERR("errno=%d/%m, chmod(%s) failed.", errno, path.c_str());
    }
    fd.reset();
    TLIBBDB* db = TLIBCBdbOpen(path.c_str(), O_RDWR, f.dup);
    if (db != nullptr && TLIBCBdbDeprecatedSet(db, 0) != 0) {
        TLIBCBdbClose(db);
        return nullptr;
    }
    return db;
}

bool IsLive(const DbSetSpec& spec, const char* prefix) { return strcmp(prefix, spec.livePrefix) == 0; }

void RemoveSet(const DbSetSpec& spec, const char* prefix)
{
    for (int i = 0; i < spec.nFile; i++) {
        unlink(PathOf(prefix, spec.files[i]).c_str());
    }
}

int StatCode(int err)
{
    switch (err) {
    case EACCES:
        return TLIBC_ERR_PERM;
    case ENOMEM:
        return TLIBC_ERR_NOMEM;
    case ENOENT:
        return TENV_ERR_SOURCE_MISSING;
    default:
        return TLIBC_ERR_STAT;
    }
}

}  // namespace

EuidRoot::EuidRoot()
{
    if (!root_.Enter()) {
        TLIBC_LOG_ERR("Fail to seteuid(0).");
        ok_ = false;
    }
}

EuidRoot::~EuidRoot()
{
    if (!root_.Restore()) {
        TLIBC_LOG_ERR("Fail to seteuid(%u).", static_cast<unsigned>(root_.saved()));
    }
}

void DbSetClose(const DbSetSpec& spec, void* handle)
{
    if (handle == nullptr) {
        return;
    }
    for (int i = 0; i < spec.nFile; i++) {
        if (Slot(spec, handle, i) != nullptr) {
            TLIBCBdbClose(Slot(spec, handle, i));
        }
    }
    free(handle);
}

int DbSetFilesOpen(const DbSetSpec& spec, void** ppHandle, const char* prefix)
{
    void* fresh = calloc(1, spec.cbHandle);
    if (fresh == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return -1;
    }
    const bool live = IsLive(spec, prefix);
    int missing = 0;
    for (int i = 0; i < spec.nFile; i++) {
        const std::string path = PathOf(prefix, spec.files[i]);
        TLIBBDB* db = TLIBCBdbOpen(path.c_str(), O_RDWR, spec.files[i].dup);
        if (db == nullptr) {
            missing = 1;
            if (!live) {
                db = CreateFresh(path, spec.files[i]);
                if (db == nullptr) {
                    TLIBC_LOG_ERR("TLIBCBdbOpen [%s] failed. tenverr=0x%04X", path.c_str(), TLIBCErrGet());
                    DbSetClose(spec, fresh);
                    DbSetClose(spec, *ppHandle);
                    *ppHandle = nullptr;
                    return -1;
                }
            }
        }
        Slot(spec, fresh, i) = db;
    }
    DbSetClose(spec, *ppHandle);
    *ppHandle = fresh;
    return missing;
}

int DbSetOpenFile(const DbSetSpec& spec, void** ppHandle, const char* prefix)
{
    void* fresh = nullptr;
    const int opened = DbSetFilesOpen(spec, &fresh, prefix);
    if (opened < 0) {
        return -1;
    }
    if (opened == 1) {
        if (spec.build(fresh) != 0) {
            DbSetClose(spec, fresh);
            return -1;
        }
        // Closed and opened again so that everything built is on disk.
        for (int i = 0; i < spec.nFile; i++) {
            TLIBBDB*& db = Slot(spec, fresh, i);
            const int closed = TLIBCBdbClose(db);
            db = nullptr;
            const std::string path = PathOf(prefix, spec.files[i]);
            if (closed == 0) {
                db = TLIBCBdbOpen(path.c_str(), O_RDWR, spec.files[i].dup);
            }
            if (db == nullptr) {
                TLIBC_LOG_ERR("TLIBCBdbOpen [%s] failed. tenverr=0x%04X", path.c_str(), TLIBCErrGet());
                DbSetClose(spec, fresh);
                return -1;
            }
        }
    }
    DbSetClose(spec, *ppHandle);
    *ppHandle = fresh;
    return opened;
}

int DbSetOpenLive(const DbSetSpec& spec, void** ppHandle)
{
    void* handle = nullptr;
    int opened = DbSetFilesOpen(spec, &handle, spec.livePrefix);
    if (opened < 0) {
        return -1;
    }
    if (opened == 1) {
        DbSetClose(spec, handle);
        handle = nullptr;
        if (DbSetRebuild(spec) != 0) {
            return -1;
        }
        opened = DbSetFilesOpen(spec, &handle, spec.livePrefix);
        if (opened != 0) {
            if (opened == 1) {
                syslog(LOG_ERR, "%s:%d %s db is still not ready after rebuild", __FILE_NAME__, __LINE__, spec.what);
            }
            DbSetClose(spec, handle);
            return -1;
        }
        opened = 1;
    }
    DbSetClose(spec, *ppHandle);
    *ppHandle = handle;
    return opened;
}

void* DbSetOpen(const DbSetSpec& spec)
{
    void* handle = nullptr;
    const int opened = DbSetOpenLive(spec, &handle);
    if (opened == 0) {
        DbSetCheckAndRebuild(spec, &handle);
    }
    return handle;
}

int DbSetCheckAndRebuild(const DbSetSpec& spec, void** ppHandle)
{
    bool rebuild = false;
    bool reopen = false;
    for (int i = 0; i < spec.nFile && !rebuild && !reopen; i++) {
        const std::string path = PathOf(spec.livePrefix, spec.files[i]);
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) {
            TLIBC_LOG_ERR("stat(%s) failed, so rebuild db. (errno=%s)", path.c_str(), strerror(errno));
            rebuild = true;
        } else if (st.st_size < kMinFileSize) {
            TLIBC_LOG_ERR("st_size(%s)=%lld, so rebuild db.", path.c_str(), static_cast<long long>(st.st_size));
            rebuild = true;
        } else {
            const int dep = TLIBCBdbDeprecatedGet(Slot(spec, *ppHandle, spec.deprecatedOf[i]));
            if (dep < 0) {
                return -1;
            }
            reopen = dep == 1;
        }
    }
    for (int i = 0; i < spec.nSource && !rebuild && !reopen; i++) {
        struct stat st {};
        if (stat(spec.sources[i].path, &st) != 0) {
            const int err = errno;
            TLIBC_LOG_ERR("stat(%s) failed. errno=%d/%s", spec.sources[i].path, err, strerror(err));
            TLIBC_ERR_SET(StatCode(err));
            return -1;
        }
        auto* table = *reinterpret_cast<TLIBBDB**>(static_cast<char*>(*ppHandle) + spec.sources[i].slot);
        // A time that cannot be read is no proof of freshness either.
        rebuild = TLIBCBdbIsNeedToRebuild(table, static_cast<int>(st.st_mtime)) != 0;
    }
    if (!rebuild && !reopen) {
        return 0;
    }
    if (rebuild) {
        if (DbSetRebuild(spec) != 0) {
            syslog(LOG_ERR, "%s:%d %sRebuild failed, tenverr=0x%04X", __FILE_NAME__, __LINE__, spec.apiName,
                   TLIBCErrGet());
            return -1;
        }
        // Other processes may hold the replaced files: they reopen on this.
        for (int i = 0; i < spec.nFile; i++) {
            TLIBBDB* db = Slot(spec, *ppHandle, spec.deprecatedOf[i]);
            if (db != nullptr) {
                TLIBCBdbDeprecatedSet(db, 1);
            }
        }
    }
    if (DbSetOpenFile(spec, ppHandle, spec.livePrefix) < 0) {
        syslog(LOG_ERR, "%s:%d %sOpenFile() Error, TLIBError=(0x%04X)", __FILE_NAME__, __LINE__, spec.apiName,
               TLIBCErrGet());
        return -1;
    }
    return 1;
}

int DbSetRebuild(const DbSetSpec& spec)
{
    const std::string tmpPrefix =
        (spec.tmpStem != nullptr ? std::string(spec.tmpStem) : std::string(spec.livePrefix) + ".tmp") + "." +
        std::to_string(getpid());
    // A dead process of the same pid may have left a set of this name.
    RemoveSet(spec, tmpPrefix.c_str());
    void* tmp = nullptr;
    if (DbSetOpenFile(spec, &tmp, tmpPrefix.c_str()) < 0) {
        RemoveSet(spec, tmpPrefix.c_str());
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    int rc = 0;
    {
        std::optional<EuidRoot> root;
        if (spec.switchEuid) {
            root.emplace();
        }
        for (int k = 0; k < spec.nFile; k++) {
            const auto& f = spec.files[spec.renameOrder[k]];
            const std::string from = PathOf(tmpPrefix.c_str(), f);
            const std::string to = PathOf(spec.livePrefix, f);
            const int r = rename(from.c_str(), to.c_str());
            if (r != 0) {
                const int err = errno;
                TLIBC_LOG_ERR("rename(%s, %s) = (%d)/%m", from.c_str(), to.c_str(), r);
                TLIBC_ERR_SET(err == EACCES ? TLIBC_ERR_PERM : TLIBC_ERR_RENAME);
                rc = -1;
                break;
            }
        }
    }
    DbSetClose(spec, tmp);
    if (rc != 0) {
        RemoveSet(spec, tmpPrefix.c_str());
    }
    return rc;
}

}  // namespace qvx::shares
