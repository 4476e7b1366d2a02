#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/err.h"
#include "qvx/held_file.h"
#include "qvx/le.h"
#include "qvx/raii.h"
#include "qvx/source_proof.h"
#include "users_internal.h"

namespace qvx::shares {

namespace {

// Below this a cache file holds no more than its bookkeeping: rebuild.
constexpr off_t kMinFileSize = 8192;

TLIBBDB*& Slot(const DbSetSpec& spec, void* handle, int i)
{
    return *reinterpret_cast<TLIBBDB**>(static_cast<char*>(handle) + spec.files[i].slot);
}

TLIBBDB* SourceTable(const DbSetSpec& spec, void* handle, int i)
{
    return *reinterpret_cast<TLIBBDB**>(static_cast<char*>(handle) + spec.sources[i].slot);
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

// A rebuild's set is "<stem>.<pid>" followed by each file's suffix, guarded
// by "<stem>.<pid>.lock" (held_file.h) for as long as the rebuild lives.
constexpr std::string_view kGuardSuffix = ".lock";

// Removes the sets that rebuilds killed before they finished left in the
// stem's folder; rebuilds made before there were lock files left none.
void RemoveUnheldSets(const DbSetSpec& spec, const std::string& stem)
{
    const size_t slash = stem.rfind('/');
    const std::string folder = slash == 0 ? "/" : stem.substr(0, slash);
    Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        return;
    }
    std::vector<std::string_view> suffixes;
    for (int i = 0; i < spec.nFile; i++) {
        suffixes.emplace_back(spec.files[i].suffix);
    }
    const int dfd = dir.get();
    RemoveUnheldWork(
        dfd, std::string_view(stem).substr(slash + 1), suffixes,
        [&](const std::string& prefix) {
            for (int i = 0; i < spec.nFile; i++) {
                unlinkat(dfd, (prefix + spec.files[i].suffix).c_str(), 0);
            }
        },
        "the set of a rebuild that did not finish");
}

// Every file of a set carries the stamp of the build that made it. The files
// are renamed into place one at a time, so a rebuild killed between two
// renames leaves a live set from two builds, and its source proofs alone may
// pass it: a file whose source has no proof in the set (smbpasswd's) or
// whose proof still holds keeps the old build's content.
constexpr char kStampKey[] = "#QVX@SET@STAMP";
constexpr size_t kStampSize = 16;
using Stamp = unsigned char[kStampSize];

// Random where the kernel has the entropy at hand; else this process and the
// clocks, which no other build shares either.
void StampNew(Stamp out)
{
    if (getrandom(out, kStampSize, GRND_NONBLOCK) == static_cast<ssize_t>(kStampSize)) {
        return;
    }
    struct timespec real {};
    struct timespec mono {};
    clock_gettime(CLOCK_REALTIME, &real);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    const uint32_t words[4] = {static_cast<uint32_t>(getpid()), static_cast<uint32_t>(real.tv_sec),
                               static_cast<uint32_t>(real.tv_nsec),
                               static_cast<uint32_t>(mono.tv_sec * 1000000000LL + mono.tv_nsec)};
    for (int i = 0; i < 4; i++) {
        le::Put32(out + 4 * i, words[i]);
    }
}

// Whether every file of the set holds one build's stamp; a stamp that is
// missing or cannot be read is no proof of it.
bool OneBuild(const DbSetSpec& spec, void* handle)
{
    Stamp first{};
    for (int i = 0; i < spec.nFile; i++) {
        void* data = nullptr;
        size_t cb = 0;
        const bool read =
            TLIBCBdbGet(Slot(spec, handle, i), kStampKey, static_cast<int>(sizeof(kStampKey)), &data, &cb) == 0;
        const bool same = read && cb == kStampSize && (i == 0 || memcmp(first, data, kStampSize) == 0);
        if (same && i == 0) {
            memcpy(first, data, kStampSize);
        }
        TLIBCBdbFree(data);
        if (!same) {
            return false;
        }
    }
    return true;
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
        // Taken before the build reads the sources: a change made while it
        // reads them shows as a proof that no longer holds.
        constexpr size_t kSources = std::extent_v<decltype(DbSetSpec::sources)>;
        bdb::SourceProof proofs[kSources];
        bool taken[kSources] = {};
        for (int i = 0; i < spec.nSource; i++) {
            taken[i] = bdb::SourceProofTake(spec.sources[i].path, -1, &proofs[i]);
        }
        if (spec.build(fresh) != 0) {
            DbSetClose(spec, fresh);
            return -1;
        }
        for (int i = 0; i < spec.nSource; i++) {
            if (taken[i] && bdb::SourceProofSet(SourceTable(spec, fresh, i), spec.sources[i].path, proofs[i]) != 0) {
                TLIBC_LOG_ERR("recording the state of %s failed. tenverr=0x%04X", spec.sources[i].path, TLIBCErrGet());
                DbSetClose(spec, fresh);
                return -1;
            }
        }
        Stamp stamp;
        StampNew(stamp);
        for (int i = 0; i < spec.nFile; i++) {
            if (TLIBCBdbSet(Slot(spec, fresh, i), kStampKey, static_cast<int>(sizeof(kStampKey)), stamp, kStampSize) !=
                0) {
                TLIBC_LOG_ERR("stamping %s%s failed. tenverr=0x%04X", prefix, spec.files[i].suffix, TLIBCErrGet());
                DbSetClose(spec, fresh);
                return -1;
            }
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

void* DbSetOpen(const DbSetSpec& spec, bool current)
{
    void* handle = nullptr;
    const int opened = DbSetOpenLive(spec, &handle);
    if (opened == 0 && DbSetCheckAndRebuild(spec, &handle) < 0 && current) {
        DbSetClose(spec, handle);
        return nullptr;
    }
    return handle;
}

namespace {

// Builds a new set under this process's temporary names and renames it over
// the live one. 0, with the set's handle (its files now the live ones) in
// *pBuilt when pBuilt is given; -1.
int RebuildInto(const DbSetSpec& spec, void** pBuilt)
{
    const std::string stem =
        spec.tmpStem != nullptr ? std::string(spec.tmpStem) : std::string(spec.livePrefix) + ".tmp";
    RemoveUnheldSets(spec, stem);
    const std::string tmpPrefix = stem + "." + std::to_string(getpid());
    const std::string guardPath = tmpPrefix + std::string(kGuardSuffix);
    Fd guard = HoldGuard(AT_FDCWD, guardPath.c_str());
    if (!guard) {
        TLIBC_LOG_ERR("open(%s) failed. errno=%d/%m", guardPath.c_str(), errno);
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    // A dead process of the same pid may have left a set of this name.
    RemoveSet(spec, tmpPrefix.c_str());
    void* tmp = nullptr;
    int rc = 0;
    if (DbSetOpenFile(spec, &tmp, tmpPrefix.c_str()) < 0) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        rc = -1;
    } else {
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
    if (rc == 0 && pBuilt != nullptr) {
        *pBuilt = tmp;
        tmp = nullptr;
    }
    DbSetClose(spec, tmp);
    if (rc != 0) {
        RemoveSet(spec, tmpPrefix.c_str());
    }
    unlink(guardPath.c_str());
    return rc;
}

// One look at the set: 0 fresh; 1 replaced by another process's rebuild and
// reopened; 2 rebuilt by this one, which keeps its own new set: current as of
// this call, whatever another process renames in meanwhile; -1.
int CheckOnce(const DbSetSpec& spec, void** ppHandle)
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
            // A mark that cannot be read is no proof of freshness: rebuild.
            const int dep = TLIBCBdbDeprecatedGet(Slot(spec, *ppHandle, spec.deprecatedOf[i]));
            if (dep < 0) {
                TLIBC_LOG_ERR("the deprecated mark of %s cannot be read, so rebuild db.", path.c_str());
                rebuild = true;
            }
            reopen = dep == 1;
        }
    }
    if (!rebuild && !reopen && !OneBuild(spec, *ppHandle)) {
        TLIBC_LOG_ERR("the files of the %s db come from more than one build, so rebuild db.", spec.what);
        rebuild = true;
    }
    for (int i = 0; i < spec.nSource && !rebuild && !reopen; i++) {
        struct stat st {};
        if (stat(spec.sources[i].path, &st) != 0) {
            const int err = errno;
            TLIBC_LOG_ERR("stat(%s) failed. errno=%d/%s", spec.sources[i].path, err, strerror(err));
            TLIBC_ERR_SET(StatCode(err));
            return -1;
        }
        TLIBBDB* table = SourceTable(spec, *ppHandle, i);
        // A time that cannot be read is no proof of freshness either; nor is
        // the whole second alone, which a change within it leaves as it was.
        rebuild = TLIBCBdbIsNeedToRebuild(table, static_cast<int>(st.st_mtime)) != 0 ||
                  !bdb::SourceProofHolds(table, spec.sources[i].path, st);
    }
    if (!rebuild && !reopen) {
        return 0;
    }
    if (rebuild) {
        void* built = nullptr;
        if (RebuildInto(spec, &built) != 0) {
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
        DbSetClose(spec, *ppHandle);
        *ppHandle = built;
        return 2;
    }
    if (DbSetOpenFile(spec, ppHandle, spec.livePrefix) < 0) {
        syslog(LOG_ERR, "%s:%d %sOpenFile() Error, TLIBError=(0x%04X)", __FILE_NAME__, __LINE__, spec.apiName,
               TLIBCErrGet());
        return -1;
    }
    return 1;
}

// Rounds of checks after which a set kept being replaced is taken as it is.
constexpr int kCheckRounds = 4;

}  // namespace

int DbSetCheckAndRebuild(const DbSetSpec& spec, void** ppHandle)
{
    // A set reopened because another process replaced it may have been built
    // from older sources than this call has seen: it is checked in its turn.
    int result = 0;
    for (int round = 0; round < kCheckRounds; round++) {
        const int rc = CheckOnce(spec, ppHandle);
        if (rc <= 0) {
            return rc < 0 ? -1 : result;
        }
        if (rc == 2) {
            return 1;
        }
        result = 1;
    }
    return result;
}

int DbSetRebuild(const DbSetSpec& spec) { return RebuildInto(spec, nullptr); }

}  // namespace qvx::shares
